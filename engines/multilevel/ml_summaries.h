// The bootstrap summaries of a run: the fit rows, the mean out-of-bag
// errors, the HTMT intervals and the parameter tables with their standard
// errors and percentile bounds, and the replicate matrices of the Etc
// record with their rows in the order of the matching tables.
//
// The between-group tables hold standard deviations: the observed one, the
// standard error of its bootstrap replicates and their percentile bounds,
// all from the square roots of the variance replicates.
#pragma once

#include "ml_records.h"
#include "ml_run_state.h"

namespace velmora::multilevel {

// Nothing without bootstrap samples (none drawn, or the observed sample
// did not converge): the tables keep the zeros of the set-up.
void ml_bootstrap_summaries(const MlRunState& run, MlRecords& rec);

}  // namespace velmora::multilevel
