// The observed sample of a run: its data (standardised, or prepared from
// the missing cells), the multilevel ALS from the start values, the
// bootstrap's start values, its statistics, the completed data and the
// observed-sample fields of the INI record.
#pragma once

#include "ml_records.h"
#include "ml_run_state.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel {

// Returns whether the fit converged (settled within itmax iterations): only
// then do the bootstrap samples run. Afterwards run.data_sorted
// holds the completed data every draw reads.
bool ml_run_observed(MlRunState& run, MlRecords& rec, MlSampleFit& fit, MlSampleStats& stats);

}  // namespace velmora::multilevel
