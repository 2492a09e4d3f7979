// Results and quality measures of the observed sample of an interaction run.
#pragma once

#include "lint_inputs.h"
#include "lint_records.h"
#include "lint_run_state.h"

namespace velmora::interaction {

// After the fit of the observed pass: the R2 of variables without a model
// set to 0, the data completed (mean substitution or imputed cells) into
// run.grouped_data and Z_imp, and the head of the record with the
// estimates (C P x J, B over the structural variables), fit values and R2.
void lint_store_observed_results(LintRunState& run, LintIniRecord& ini);

// engine_basic's quality measures over the P components, on the observed
// z-scores and scores divided by sqrt(N), with the Fornell-Larcker matrix
// and the convex-score variances over N - 1; the structural VIFs, f-squared
// and latentcorr over the P + I structural variables; then the observed
// values that head the bootstrap tables (run.est_W .. run.est_CORF).
void lint_observed_quality(const LintInputs& in, LintRunState& run, LintIniRecord& ini);

}  // namespace velmora::interaction
