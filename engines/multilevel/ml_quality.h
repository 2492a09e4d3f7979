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
// `cross`, when given, is Z'Z of run.observed_z as the estimation summed it:
// the indicator-component correlations (Z'F = Z'Z W), the HTMT ratios and,
// for data standardised as they are (no missing cell filled), the sample
// correlations come from it instead of from passes over the rows.
void ml_quality_measures(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                         MlIniRecord& ini, const DynArrayF64* cross = nullptr);

}  // namespace velmora::multilevel
