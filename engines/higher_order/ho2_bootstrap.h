// The bootstrap samples b = 1..R of a vorn_mg_ho2 run on the sample runner:
// each sample drawn (or read back from stored samples), estimated by the
// two-level ALS from the observed estimates, its out-of-bag errors, fit and
// parameter values taken, and stored into row b of the series at its
// commit, in sample order. Results equal those of one thread.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "ho2_inputs.h"
#include "ho2_records.h"
#include "ho2_run_state.h"

namespace velmora::higher_order {

// What one bootstrap pass leaves for row b of the series.
struct Ho2SampleValues {
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  double OPE = 0, OPEs = 0, OPEm = 0;
  ArrayHolder<double> weights{1}, weights2{1}, loadings{1}, paths{1}, correlations{1};
  ArrayHolder<double> htmt{1};
  std::vector<int32_t> htmt_counts;
};

// Stores the values at position b and row b of the run's series (the
// sample runner's commit finds it by argument-dependent lookup).
void mg_store_sample_values(const Ho2SampleValues& v, int32_t b, Ho2Run& run);

// Copies into `pass` every set-up value and array a bootstrap pass reads
// from the run state.
void ho2_copy_pass_setup(const Ho2Run& run, Ho2Run& pass);

// One bootstrap pass: sample pass.b into pass's arrays (stored into the Etc
// record's pages in store mode), its estimation and its values.
void ho2_bootstrap_pass(const Ho2Inputs& in, Ho2Records& rec, const Ho2Run& run, Ho2Run& pass,
                        Ho2SampleValues& v);

}  // namespace velmora::higher_order
