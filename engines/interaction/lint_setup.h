// Run set-up of vorn_lint: settles the options, removes incomplete rows,
// checks that the model can be estimated, lays out the patterns of the
// components and product terms, draws the start values, counts the
// parameters and gives every result and work array its final size. Nothing
// is estimated here.
#pragma once

#include "lint_inputs.h"
#include "lint_records.h"
#include "lint_run_state.h"

namespace velmora::interaction {

// Refuses (prints one line, leaves the record head NaN and fills no array,
// run.refused) a run of several groups or of inputs that fail
// lint_input_shapes_fit; a run without rows is left with run.no_rows.
void lint_setup_run(LintInputs& in, LintRecords& rec, LintRunState& run);

}  // namespace velmora::interaction
