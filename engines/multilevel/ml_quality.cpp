#include "ml_quality.h"

#include "ml_arrays.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/stats/component_quality.h>
#include <velmora/runtime/stats/convex_weights.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/stats/htmt.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/stats/vif.h>

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// The largest sum of term magnitudes of (Z'Z) W, over columns of unit
// length, that the measures take from the moments.
constexpr double kMomentTermBound = 64;

// The first slice of a NaN-filled rows x cols x C array holds `first`.
void first_slice(const DynArrayF64* first, int32_t C, DynArrayF64* out) {
  const int64_t m = rows(first), n = cols(first);
  resize_3d(out, m, n, std::max(C, 1));
  const double nan = nan_value();
  std::fill(out->data, out->data + element_count(out), nan);
  std::copy(first->data, first->data + m * n, out->data);
}

// Residual correlations from the cross-products of the residuals.
double residual_correlation(const DynArrayF64* cross, int32_t i, int32_t j) {
  const double r = elem(cross, i, j) / std::sqrt(elem(cross, i, i) * elem(cross, j, j));
  return r > 1 ? 1.0 : r < -1 ? -1.0 : r;
}

// The measures of component p (1-based) from its loading block.
BlockQuality reliability(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                         const DynArrayF64* R, int32_t p) {
  const LoadingMembers m = loading_members(run.C_pattern, p);
  std::vector<double> r2, loading;
  for (int32_t j : m.members) {
    r2.push_back(stats.R2m->data[j - 1]);
    loading.push_back(elem(fit.C_avg.get(), p, j));
  }
  return block_quality(m, r2.data(), loading.data(), R, SumOrder::Blocked);
}

}  // namespace

void ml_quality_measures(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                         MlIniRecord& ini, const DynArrayF64* cross) {
  const int32_t J = run.J, P = run.P, C = run.C, N = run.N;
  const DynArrayF64* X = run.data_sorted;  // the completed data, group order
  const DynArrayF64* Z = run.observed_z;   // the estimator's standardised sample
  // The scores are Z W (signs fixed in both): Z'F = (Z'Z) W.
  // Weights of cancelling terms (indicators all but collinear) leave it to
  // the rows, which keep the digits the product of moments would lose.
  const bool from_cross = cross != nullptr && rows(cross) == J && cols(cross) == J && rows(fit.W.get()) == J &&
                          cols(fit.W.get()) == P && cols(fit.F.get()) == P && rows(fit.F.get()) == N &&
                          product_terms_within(cross, fit.W, kMomentTermBound);
  // Z is X centred and scaled: their correlations are Z'Z's.
  const bool correlations_from_cross = from_cross && run.moption <= 1 && rows(Z) == N && rows(X) == N;

  restore_row_order(X, run.row_order, ini.Z_imp);
  if (from_cross) matmul_nonzero_terms(cross, fit.W, ini.corZr);
  else matmul_tn(Z, fit.F, ini.corZr);

  // Sample correlations below the diagonal, residual correlations above.
  ArrayHolder<double> R;
  if (correlations_from_cross) correlations_from_cross_products(cross, nullptr, N, R);
  else column_correlations(X, R);
  resize_2d(ini.corr_corres.get(), J, J);
  for (int32_t j = 1; j <= J; ++j)
    for (int32_t i = 1; i <= J; ++i)
      elem(ini.corr_corres.get(), i, j) = i > j   ? elem(R.get(), i, j)
                                          : i < j ? residual_correlation(fit.residual_cross, i, j)
                                                  : 0.0;
  copy_array(stats.L, ini.latentcorr);

  ArrayHolder<double> vif, flags;
  vif_by_block(Z, run.W_pattern, run.Loadtype, J, P, vif, SumOrder::Blocked);
  first_slice(vif, C, ini.vifm);
  filled_2d(flags, 1, P, 0.0);
  vif_by_block(fit.F, run.B_pattern, flags, P, P, vif, SumOrder::Blocked);
  first_slice(vif, C, ini.VIFs);

  const double nan = nan_value();
  for (DynArrayF64* a : {ini.AVE.get(), ini.Alpha.get(), ini.rho.get(), ini.Dimension.get()})
    filled_2d(a, 1, P, nan);
  for (int32_t p = 1; p <= P; ++p) {
    const BlockQuality r = reliability(run, fit, stats, R, p);
    ini.AVE->data[p - 1] = r.ave;
    ini.Alpha->data[p - 1] = r.alpha;
    ini.rho->data[p - 1] = r.rho;
    ini.Dimension->data[p - 1] = r.dimension;
  }

  if (from_cross) htmt_table_and_matrix_of_cross_products(cross, run.W_pattern, ini.HTMT, ini.Matrix_HTMT);
  else htmt_table_and_matrix(Z, run.W_pattern, ini.HTMT, ini.Matrix_HTMT);

  // Scores of unit variance and convex scores, in the caller's row order;
  // the convex means and variances read them in group order.
  ArrayHolder<double> scaled, cvx, sums;
  copy_array(fit.F, scaled);
  const double root_n = std::sqrt(double(N));
  for (int64_t e = 0; e < element_count(scaled.get()); ++e) scaled->data[e] *= root_n;
  restore_row_order(scaled, run.row_order, ini.LV_score_std);
  convex_weights(X, fit.W, cvx, SumOrder::Blocked);
  restore_row_order(cvx, run.row_order, ini.LV_score_cvx);
  column_sums(cvx, sums, SumOrder::Blocked);
  resize_2d(ini.LV_MEAN_cvx.get(), 1, P);
  for (int32_t p = 0; p < P; ++p) ini.LV_MEAN_cvx->data[p] = sums->data[p] / double(N);
  column_var_pop(cvx, ini.LV_VAR_cvx, SumOrder::Blocked);

  // Fornell-Larcker: root AVE on the diagonal, component correlations below.
  resize_2d(ini.FLC.get(), P, P);
  fornell_larcker_block(ini.AVE->data, 1, stats.L, 0, P, ini.FLC, 0);

  // f-squared of the path into component i from component j at (i, j).
  f_squared_transposed(fit.B_avg, 0, P, P, ini.fsquared);
}

}  // namespace velmora::multilevel
