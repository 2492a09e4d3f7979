// Run set-up of vorn_mg: settles the options that depend on one another,
// removes incomplete rows, codes the groups, lays the patterns and start
// values out per group, counts the parameters and gives every result and
// work array its final size. Nothing is estimated here.
#pragma once

#include <cstdint>
#include <string>

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

#include <velmora/runtime/run_rules.h>

namespace velmora::basic {

// Missing-data option 2 or 3 becomes 1 when any Vartype entry is not 0.
double mg_nonmetric_moption(double moption, const DynArrayF64* vartype);
// What an engine that runs this set-up for its own loop reads of the shared
// bootstrap arrays: a reused run is checked only against the arrays it reads.
struct MgSetupRules {
  bool reads_raw_samples = true;        // SharedBootstrap array 2
  bool reads_oob_group_counts = true;   // SharedBootstrap array 5
};

// The initial record's fit values before anything is estimated: no
// convergence, every index missing.
void mg_clear_ini_fit(MgIniRecord& ini);
// Sizes and clears the initial record's quality, score and group arrays for
// P components with indicators among NP components in all, over C groups.
void mg_init_ini_arrays(MgIniRecord& ini, int32_t N, int32_t J, int32_t P, int32_t NP, int32_t C,
                        int32_t group_count, const double* group_sizes);

// The whole set-up, in the order the run needs it. Reads the inputs, fills
// `run` and gives the three records their set-up contents.
void mg_setup_run(MgInputs& in, MgRecords& rec, MgRunState& run, const MgSetupRules& rules = {});

}  // namespace velmora::basic
