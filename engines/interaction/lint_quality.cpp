#include "lint_quality.h"

#include <cmath>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/stats/component_quality.h>

#include "lint_statistics.h"
#include "mg_als_common.h"
#include "mg_fit.h"
#include "mg_observed.h"
#include "mg_quality.h"
#include "mg_series.h"

namespace velmora::interaction {

using namespace velmora::runtime;
using basic::als::copy_block;

namespace {

void divided(const DynArrayF64* X, double d, DynArrayF64* out) {
  resize_2d(out, rows(X), cols(X));
  for (int64_t k = 0; k < element_count(X); ++k) out->data[k] = X->data[k] / d;
}

}  // namespace

void lint_store_observed_results(LintRunState& run, LintIniRecord& ini) {
  basic::mg_store_observed_results(run, ini);
  // The loadings of the components and the paths among all structural variables.
  copy_block(run.Ab, 0, 0, run.P, run.J, ini.C);
  copy_block(run.Ab, 0, run.J, run.NP, run.NP, ini.B);
}

void lint_observed_quality(const LintInputs& in, LintRunState& run, LintIniRecord& ini) {
  const int32_t N = run.N, J = run.J, P = run.P, NP = run.NP;
  const double root = std::sqrt(double(N));
  ArrayHolder<double> U, Fu, B_components, vifs, scores;
  divided(run.est_data, root, U);
  divided(run.F, root, Fu);
  // The measurement model reads the components' own paths only; the
  // structural measures over the product terms follow below.
  copy_block(in.B, 0, 0, P, P, B_components);
  basic::MgQualityInput q;
  q.J = J;
  q.P = q.NP = P;
  q.C = run.C;
  q.N = N;
  q.grouped_data = run.grouped_data;
  q.unit_data = U;
  q.unit_scores = Fu;
  q.W = run.Wb;
  q.A = run.Ab;
  q.latent_corr = run.FtF;
  q.W_pattern = in.W;
  q.B_pattern = B_components;
  q.C_pattern = run.C_pattern;
  q.Loadtype = in.Loadtype;
  q.row_ranges = run.row_ranges;
  q.row_order = run.row_order;
  q.residual_corr = run.residual_corr;
  q.centred = run.scratch.fit.E;  // the fit's residual block, free again
  // The components' scores Z W of the z-scores: Z'Z / N gives U'U and U'F_u.
  ArrayHolder<double> UtU;
  const bool cross = run.moption <= 1 && run.scores_match_weights &&
                     basic::mg_unit_cross_of_z_scores(run.scratch.fit, run.b, J, run.C, N, UtU);
  q.unit_cross = cross ? UtU.get() : nullptr;
  q.unit_data_standardise_grouped = cross;
  q.fornell_larcker = true;
  q.convex_variance = basic::MgVarianceDivisor::sample;
  basic::mg_quality_measures(q, ini);

  lint_vif_structural(run.F, in.B, double(NP), double(NP), vifs);
  resize_3d(ini.VIFs, NP, NP, 1);
  for (int64_t k = 0; k < element_count(vifs.get()) && k < element_count(ini.VIFs); ++k)
    ini.VIFs->data[k] = vifs->data[k];
  // f-squared of the path r -> k at (k, r): laid out as the transpose of B.
  f_squared_transposed(run.Ab, J, NP, NP, ini.fsquared);
  // The standardised scores are the component columns of the fit itself.
  copy_block(run.F, 0, 0, N, P, scores);
  runtime::restore_row_order(scores, run.row_order, ini.LV_score_std);
  basic::mg_parameter_values(run, run.Wb, run.Ab, run.FtF, run.est_W, run.est_C, run.est_B, run.est_CORF);
}

}  // namespace velmora::interaction
