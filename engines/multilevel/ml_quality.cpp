#include "ml_quality.h"

#include "ml_arrays.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <velmora/runtime/blocked_sums.h>
#include <velmora/runtime/builders.h>
#include <velmora/runtime/convex_weights.h>
#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/htmt.h>
#include <velmora/runtime/products.h>
#include <velmora/runtime/reductions.h>
#include <velmora/runtime/svd.h>
#include <velmora/runtime/vif.h>

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// The columns `keep` (1-based) of a; with `square` the same rows as well.
void submatrix(const DynArrayF64* a, const std::vector<int32_t>& keep, bool square, DynArrayF64* out) {
  const int64_t n = int64_t(keep.size()), m = square ? n : rows(a);
  resize_2d(out, m, n);
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < m; ++r)
      out->data[c * m + r] = elem(a, square ? keep[size_t(r)] : r + 1, keep[size_t(c)]);
}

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

struct Reliability {
  double ave, alpha, rho, dimension;
};

// AVE, alpha and rho of component p (1-based) when its members load on it
// alone, and the count of its members' correlation eigenvalues above 1.
Reliability reliability(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                        const DynArrayF64* R, int32_t p) {
  const double nan = nan_value();
  Reliability out{nan, nan, nan, 0};
  const DynArrayF64* Cpat = run.C_pattern;
  std::vector<int32_t> m;
  for (int32_t j = 1; j <= run.J; ++j)
    if (elem(Cpat, p, j) != 0) m.push_back(j);
  if (m.empty()) return out;
  const double n = double(m.size());

  bool unique = true;
  for (int32_t j : m)
    for (int32_t q = 1; q <= run.P && unique; ++q) unique = q == p || elem(Cpat, q, j) == 0;
  if (unique) {
    std::vector<double> r2, l, u;
    for (int32_t j : m) {
      const double lj = elem(fit.C_avg.get(), p, j);
      r2.push_back(stats.R2m->data[j - 1]);
      l.push_back(lj);
      u.push_back(1 - lj * lj);
    }
    out.ave = sum_run(r2.data(), int64_t(r2.size()), SumOrder::Blocked) / n;
    const double s = sum_run(l.data(), int64_t(l.size()), SumOrder::Blocked);
    const double us = sum_run(u.data(), int64_t(u.size()), SumOrder::Blocked);
    out.rho = s * s / (us + s * s);
    ArrayHolder<double> Xm, Q, sums;
    submatrix(run.data_sorted, m, false, Xm);
    column_correlations(Xm, Q);
    keep_strict_upper(Q);
    column_sums(Q, sums, SumOrder::Blocked);
    const double S = sum_run(sums->data, element_count(sums.get()), SumOrder::Blocked);
    out.alpha = (S * n) / (n * 0.5 * (n - 1) + S * (n - 1));
  }

  ArrayHolder<double> Rm, U, S, V, s(1);
  submatrix(R, m, true, Rm);
  svd_checked(Rm, U, S, V);
  diagonal_of(S, s);
  for (int64_t k = 0; k < element_count(s.get()); ++k) out.dimension += s->data[k] > 1.0;
  return out;
}

}  // namespace

void ml_quality_measures(const MlRunState& run, const MlSampleFit& fit, const MlSampleStats& stats,
                         MlIniRecord& ini) {
  const int32_t J = run.J, P = run.P, C = run.C, N = run.N;
  const DynArrayF64* X = run.data_sorted;  // the completed data, group order
  const DynArrayF64* Z = run.observed_z;   // the estimator's standardised sample

  restore_row_order(X, run.row_order, ini.Z_imp);
  matmul_tn(Z, fit.F, ini.corZr);

  // Sample correlations below the diagonal, residual correlations above.
  ArrayHolder<double> R;
  column_correlations(X, R);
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
    const Reliability r = reliability(run, fit, stats, R, p);
    ini.AVE->data[p - 1] = r.ave;
    ini.Alpha->data[p - 1] = r.alpha;
    ini.rho->data[p - 1] = r.rho;
    ini.Dimension->data[p - 1] = r.dimension;
  }

  htmt_table_and_matrix(Z, run.W_pattern, ini.HTMT, ini.Matrix_HTMT);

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
  for (int32_t j = 1; j <= P; ++j)
    for (int32_t i = 1; i <= P; ++i)
      elem(ini.FLC.get(), i, j) = i == j  ? std::sqrt(ini.AVE->data[i - 1])
                                  : i > j ? elem(stats.L.get(), j, i)
                                          : 0.0;

  // f-squared of the path into component i from component j.
  resize_2d(ini.fsquared.get(), P, P);
  for (int32_t j = 1; j <= P; ++j)
    for (int32_t i = 1; i <= P; ++i) {
      const double b = elem(fit.B_avg.get(), j, i), t = b * b;
      elem(ini.fsquared.get(), i, j) = t / (1 - t);
    }
}

}  // namespace velmora::multilevel
