#include "lint_quality.h"

#include <cmath>

#include <velmora/runtime/builders.h>

#include "lint_statistics.h"
#include "mg_fit.h"
#include "mg_observed.h"
#include "mg_quality.h"
#include "mg_series.h"

namespace velmora::interaction {

using namespace velmora::runtime;

namespace {

void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  for (int64_t k = 0; k < element_count(src); ++k) dst->data[k] = src->data[k];
}

// Columns c1..c2 (1-based) of rows 1..m of src.
void copy_block(const DynArrayF64* src, int32_t m, int32_t c1, int32_t c2, DynArrayF64* dst) {
  resize_2d(dst, m, c2 >= c1 ? c2 - c1 + 1 : 0);
  for (int32_t c = c1; c <= c2; ++c)
    for (int32_t r = 1; r <= m; ++r) elem(dst, r, c - c1 + 1) = elem(src, r, c);
}

void divided(const DynArrayF64* X, double d, DynArrayF64* out) {
  resize_2d(out, rows(X), cols(X));
  for (int64_t k = 0; k < element_count(X); ++k) out->data[k] = X->data[k] / d;
}

}  // namespace

void lint_store_observed_results(LintRunState& run, LintIniRecord& ini) {
  const int32_t J = run.J, P = run.P, C = run.C;
  basic::mg_zero_unexplained_r2(run.R2m, run.R2s, run.no_loading, run.no_incoming);
  // Every indicator is continuous.
  basic::mg_complete_observed_data(0, run.moption, run.missing_value, run.substituted, run.imputation,
                                   run.est_data, run.row_ranges, run.row_order, J, C, run.grouped_data,
                                   ini.Z_imp);
  ini.converged = basic::mg_converged(run.iterations, run.itmax, run.last_improvement, run.ceps);
  ini.iterations = run.iterations;
  ini.tolerance = run.ceps;
  ini.bootstrap_count = run.est;
  copy_into(run.Wb, ini.W);
  copy_block(run.Ab, P, 1, J, ini.C);
  copy_block(run.Ab, run.NP, J + 1, run.T, ini.B);
  ini.group_count = run.group_size_count;
  for (int32_t g = 0; g < basic::kMaxGroups; ++g) ini.group_sizes[g] = run.group_sizes[g];
  ini.parameter_count = run.parameter_count;
  ini.FIT = run.FIT;
  ini.FITm = run.FITm;
  ini.FITs = run.FITs;
  ini.AFIT = run.AFIT;
  ini.GFI = run.GFI;
  ini.SRMR = run.SRMR;
  copy_into(run.R2m, ini.R2M);
  copy_into(run.R2s, ini.R2_s);
  copy_into(run.pass_residual_corr, run.residual_corr);
}

void lint_observed_quality(const LintInputs& in, LintRunState& run, LintIniRecord& ini) {
  const int32_t N = run.N, J = run.J, P = run.P, NP = run.NP;
  const double root = std::sqrt(double(N));
  ArrayHolder<double> U, Fu, B_components, vifs, scores;
  divided(run.est_data, root, U);
  divided(run.F, root, Fu);
  // The measurement model reads the components' own paths only; the
  // structural measures over the product terms follow below.
  copy_block(in.B, P, 1, P, B_components);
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
  q.fornell_larcker = true;
  q.convex_variance = basic::MgVarianceDivisor::sample;
  basic::mg_quality_measures(q, ini);

  lint_vif_structural(run.F, in.B, double(NP), double(NP), vifs);
  resize_3d(ini.VIFs, NP, NP, 1);
  for (int64_t k = 0; k < element_count(vifs.get()) && k < element_count(ini.VIFs); ++k)
    ini.VIFs->data[k] = vifs->data[k];
  // f-squared of the path r -> k at (k, r): laid out as the transpose of B.
  resize_2d(ini.fsquared, NP, NP);
  for (int32_t r = 1; r <= NP; ++r)
    for (int32_t k = 1; k <= NP; ++k) {
      const double b = elem(run.Ab.get(), r, J + k);
      elem(ini.fsquared, k, r) = b * b / (1.0 - b * b);
    }
  // The standardised scores are the component columns of the fit itself.
  copy_block(run.F, N, 1, P, scores);
  basic::mg_restore_row_order(scores, run.row_order, ini.LV_score_std);
  basic::mg_parameter_values(J, NP, run.pos_W, run.pos_C, run.pos_B, run.pos_CORF, run.Wb, run.Ab, run.FtF,
                             run.est_W, run.est_C, run.est_B, run.est_CORF);
}

}  // namespace velmora::interaction
