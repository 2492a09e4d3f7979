// Quality measures of the observed sample, for all groups together: the
// indicator-component, sample, residual and component correlations, the
// variance inflation factors of both models, AVE, alpha, composite
// reliability and dimensionality of every component, the HTMT ratios, the
// standardised and convex scores, the Fornell-Larcker matrix and f-squared.
#pragma once

#include "ml_records.h"
#include "ml_run_state.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel {

// Fills the quality fields of `ini` once the observed sample's ALS and
// statistics are done and run.data_sorted holds the completed data.
// Scores and the completed data come back in the caller's row order; the
// factors fill only the first group slice of vifm and VIFs.
void ml_quality_measures(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                         MlIniRecord& ini);

}  // namespace velmora::multilevel
