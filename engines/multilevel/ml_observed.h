// The observed sample of a run: its data (standardised, or prepared from
// the missing cells), the multilevel ALS from the start values, the
// bootstrap's start values, its statistics, the completed data and the
// observed-sample fields of the INI record.
#pragma once

#include "ml_records.h"
#include "ml_run_state.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel {

// Returns whether the fit converged (settled within itmax iterations, and
// every component's scores vary within every group): only then do the
// bootstrap samples run. Afterwards run.data_sorted holds the completed data
// every draw reads.
bool ml_run_observed(MlRunState& run, MlRecords& rec, MlSampleFit& fit, MlSampleStats& stats);

// The first component (1-based) whose scores F (N x P, rows in group order,
// `sizes` rows per group) take one value within one of the C groups, and
// that group (0-based) in *group; 0 when every component varies within
// every group. A group-wise step then has nothing to fit for that group.
int32_t ml_component_constant_within_group(const DynArrayF64* F, const double* sizes, int32_t C,
                                           int32_t* group);

}  // namespace velmora::multilevel
