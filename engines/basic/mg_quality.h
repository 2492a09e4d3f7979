// Quality measures of the observed sample, group by group: VIFs of the
// measurement and structural models, AVE, composite reliability, alpha,
// dimensionality, HTMT, the Fornell-Larcker matrix, f-squared, indicator-
// component correlations, standardised and convex scores, component
// correlations and the matrix of sample and residual correlations; and the
// observed parameter values that head the bootstrap tables.
#pragma once

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

namespace velmora::basic {

// How the per-group variance of the convex scores is divided: by N_g or by N_g - 1.
enum class MgVarianceDivisor { population, sample };

// What the quality measures of an observed sample read. Group g owns rows
// row_ranges(g, 1)..row_ranges(g, 2) of every N-row input (rows in group
// order) and its J (NP) block of every J*C (NP*C) dimension. The measurement
// model counts P components (those that may have indicators: reliabilities,
// Fornell-Larcker, HTMT, measurement VIFs), the structural model NP
// constructs (scores, structural VIFs, f-squared, correlations); NP = 0
// means NP = P, as in engine_basic.
struct MgQualityInput {
  int32_t J = 0, P = 0, NP = 0, C = 0, N = 0;
  const DynArrayF64* grouped_data = nullptr;   // N x J on the data scale
  const DynArrayF64* unit_data = nullptr;      // N x J*C, every group column of length 1
  const DynArrayF64* unit_scores = nullptr;    // N x NP*C, the scores of unit_data
  const DynArrayF64* W = nullptr;              // J*C x NP*C weight estimates
  const DynArrayF64* A = nullptr;              // NP*C x (J+NP) [loadings | paths]
  const DynArrayF64* latent_corr = nullptr;    // NP*C x NP*C component correlations
  const DynArrayF64* W_pattern = nullptr;      // J x P
  const DynArrayF64* B_pattern = nullptr;      // NP x NP
  const DynArrayF64* C_pattern = nullptr;      // P x J, rows of canonical components cleared
  const DynArrayF64* Loadtype = nullptr;       // 1 x P
  const DynArrayF64* row_ranges = nullptr;     // C x 2
  const DynArrayF64* row_order = nullptr;      // N: data row of every grouped row
  const DynArrayF64* residual_corr = nullptr;  // J*C x J
  DynArrayF64* centred = nullptr;              // N x J scratch of the correlations; null: a block of its own
  // One group: matmul_tn(unit_data, unit_data) if formed already; several:
  // J*C x J, group g's Z_g'Z_g over its rows in rows (g-1)J+1..gJ.
  const DynArrayF64* unit_cross = nullptr;
  // unit_data are grouped_data centred and scaled, nothing imputed or
  // quantified, and unit_scores = unit_data W: unit_cross then gives the
  // indicators' correlations and their correlations with the scores.
  bool unit_data_standardise_grouped = false;
  // 1 x J (0 continuous, 1 nominal, 2 ordinal) in a nonlinear analysis:
  // the sample correlations, Alpha, rho, Dimension and the convex scores
  // then read each nominal and ordinal indicator as its quantified column
  // of unit_data, not as its codes, which a relabelling would move.
  const DynArrayF64* vartype = nullptr;
  bool fornell_larcker = true;                 // false: FLC is left as it is
  MgVarianceDivisor convex_variance = MgVarianceDivisor::population;
};

// Every quality field of `ini` from plain inputs; ini.R2M must hold the
// sample's R2 already (AVE averages it).
void mg_quality_measures(const MgQualityInput& q, MgIniRecord& ini);

// The inputs as engine_basic's run holds them: its grouped data, estimation
// data (unit-length columns), scores, estimates, F'F and residual
// correlations, and the patterns of `in`.
MgQualityInput mg_quality_input(const MgInputs& in, const MgRunState& run);

// For an engine whose estimation data are z-scores (Z'Z over N rows is
// U'U of the unit-length columns U = Z / sqrt(N)): U'U of one group into
// `out` from the pass's kept Z'Z, so that its quality measures take their
// correlations and U'F_u = (U'U) W from it. False (out untouched) when the
// fit kept no Z'Z of that pass and group.
bool mg_unit_cross_of_z_scores(const MgFitScratch& fit, int32_t pass, int32_t J, int32_t C, int64_t N,
                               DynArrayF64* out);

// engine_basic's observed sample: the quality fields of `ini` from `run`
// and `in`, then run.est_W .. run.est_CORF.
void mg_observed_quality(const MgInputs& in, MgRunState& run, MgIniRecord& ini);

}  // namespace velmora::basic
