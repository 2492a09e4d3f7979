// Entry rules and model set-up of vorn_multilevel: the engine state, the
// scalar settings, listwise deletion, the groups, the multilevel layout, the
// free-parameter lists and their count, the label tables, the start values,
// the series and stored-sample buffers, and the three records at their final
// shapes. Nothing is estimated here.
#pragma once

#include "ml_inputs.h"
#include "ml_records.h"
#include "ml_run_state.h"

namespace velmora::multilevel {

// A pattern value that makes an entry free: 99 or an equality label.
inline bool ml_is_free(double v) { return v >= 1.0; }

// The inputs are those the entry check passed: every pattern fits the data
// and Loadtype.
void ml_setup_run(MlInputs& in, MlRecords& rec, MlRunState& run);

}  // namespace velmora::multilevel
