// Scores and fit measures of one estimated sample of a regularized run.
#pragma once

#include "reg_run_state.h"

namespace velmora::regularized {

// run.F (N x P*C) = Z_g W_g in every group's rows and component block, 0
// elsewhere, from run.est_data and run.Wb; run.FtF (P*C x P*C) = F_g'F_g / N_g
// on every diagonal block, 0 elsewhere. With `scores_given` run.F is taken
// as it stands and only run.FtF is formed.
void reg_pass_scores(RegRunState& run, bool scores_given = false);

// R2 of every indicator and component, FIT, FITm, FITs, AFIT, and GFI with
// SRMR on moments divided by the group's rows, into run.FIT .. run.SRMR,
// run.R2m, run.R2s and, for the observed sample, run.pass_residual_corr.
void reg_fit_sample(RegRunState& run);

// The same for a bootstrap sample, with run.FtF: from the Z_g'Z_g its fit
// left in run.scratch.fit.given when they cover every group's rows (no
// product over the rows; the moments F_g'F_g / N_g = W_g'(Z_g'Z_g / N_g)W_g
// differ from the row form at rounding level), otherwise from the scores.
void reg_fit_bootstrap_sample(RegRunState& run);

}  // namespace velmora::regularized
