// The penalty values of a regularized run, chosen once at the observed
// sample and used by its fit and every bootstrap refit.
#pragma once

#include "reg_inputs.h"
#include "reg_records.h"
#include "reg_run_state.h"

namespace velmora::regularized {

// With one value in each grid: those values, the choice {w, c, b, NaN, NaN},
// a one-row table ending in NaN and averages of one row {NaN, NaN}.
// Otherwise the K-fold cross-validation over the whole grid on the prepared
// observed sample (run.est_data), from copies of the start values, then the
// elapsed-time line; a choice without a finite error falls back to
// {0, 0, 0, NaN, NaN}. Sets run.lambda_W, run.lambda_C, run.lambda_B and
// the cross-validation fields of ini.
void reg_select_penalties(const RegInputs& in, RegRunState& run, RegIniRecord& ini);

// "Elapsed time is %f seconds\n" since the engine's last timer start, on
// standard output, flushed.
void reg_print_elapsed();

}  // namespace velmora::regularized
