// Quality measures of the observed sample of a regularized run.
#pragma once

#include "reg_inputs.h"
#include "reg_records.h"
#include "reg_run_state.h"

namespace velmora::regularized {

// engine_basic's quality measures on the observed sample's z-scores and
// scores brought to unit length (divided by sqrt(N_g), formed once), with
// the Fornell-Larcker matrix left at 0 and the convex-score variances over
// N_g - 1; then the observed values that head the bootstrap tables
// (run.est_W .. run.est_CORF). ini.R2M holds the sample's R2 already.
void reg_observed_quality(const RegInputs& in, RegRunState& run, RegIniRecord& ini);

}  // namespace velmora::regularized
