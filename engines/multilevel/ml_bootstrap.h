// The bootstrap samples 1..EST of a run after its converged observed
// sample, on the runtime's sample runner: each sample drawn from the
// completed data (or read back from stored samples), fitted from the
// observed estimates, its out-of-bag errors and its row of every series.
#pragma once

#include <velmora/runtime/run/progress.h>

#include "ml_inputs.h"
#include "ml_records.h"
#include "ml_run_state.h"

namespace velmora::multilevel {

// In store mode every drawn sample goes into its slice of the Etc record.
// progress may be null.
void ml_run_bootstrap(const MlInputs& in, MlRunState& run, MlRecords& rec,
                      runtime::Progress* progress);

}  // namespace velmora::multilevel
