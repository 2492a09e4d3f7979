/*
 * Turns fitted weights and coefficients into the model's summary statistics. Out-of-bag error has
 * two routes to the same three means: one forms scores and product terms from the rows, the other
 * works from cross-products alone and returns false when the caller must fall back to the rows.
 * Both fill one squared-error sum per variable, indicators before structural columns, and hand
 * them to the same averaging helper. The remaining functions are independent of these: regressions
 * among the predictors of each equation, a table of product-term members, and a rescaling of the
 * data ahead of the shared fit routine. Matrices are column-major throughout, so element (r, c)
 * sits at r + c * rows.
 */
#include "lint_statistics.h"

#include <cmath>
#include <optional>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_als_core.h"
#include "lint_terms.h"
#include "mg_fit.h"
#include "mg_product_nonzero.h"

namespace velmora::interaction {

using runtime::ArrayHolder;
using runtime::cols;
using runtime::rows;
using Holder = ArrayHolder<double>;

namespace {

// The three mean squared errors of the variables' squared-error sums:
// J indicators, then Q structural columns.
void mean_errors(const std::vector<double>& errors, int64_t J, int64_t Q, double n, double* OPE, double* OPEs,
                 double* OPEm) {
  // OPE weighs every variable equally, so it is not the midpoint of the other two. With n = 10, J
  // = 2, Q = 1 and sums 10, 30, 50 the errors are 1, 3, 5: OPEm = 2, OPEs = 5, OPE = 3.
  double all = 0.0, structural = 0.0, measurement = 0.0;
  for (int64_t t = 0; t < J + Q; ++t) {
    const double e_t = errors[size_t(t)] / n;
    all += e_t;
    (t < J ? measurement : structural) += e_t;
  }
  *OPEm = measurement / double(J);
  *OPEs = structural / double(Q);
  *OPE = all / double(J + Q);
}

}  // namespace

void lint_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                            double Jd, const DynArrayF64* pairs, double n, double* OPE,
                            double* OPEs, double* OPEm, LintOobScratch* reused, bool rows_finite) {
  // Without a caller's scratch a local one is built; it lives to the end of the function, as the
  // column pointers gathered below point into its arrays.
  std::optional<LintOobScratch> own;
  LintOobScratch& scratch = reused != nullptr ? *reused : own.emplace();
  const int64_t J = int64_t(Jd), m = rows(Zoob);
  DynArrayF64 *F0 = scratch.F0, *F = scratch.F, *T = scratch.T;
  // Every variable's observed column: the indicators, then the scores.
  std::vector<const double*>& seen = scratch.columns;
  // A reused scratch still holds the last sample's pointers, so the list is emptied before it is
  // refilled. Its order, indicators, components, then terms, must match the columns of A.
  seen.clear();
  for (int64_t t = 0; t < J; ++t) seen.push_back(Zoob->data + t * m);
  // Whether the rows are finite, tested once for the scores' product over
  // the nonzero weights and for the errors' sparse products.
  const bool whole = cols(Zoob) == J;
  const bool z_finite = whole && (rows_finite || runtime::all_finite(Zoob->data, m * J));
  // Skipping zero weights gives the full product only for finite data, since 0 times NaN or
  // infinity is NaN. Rows with a nonfinite value therefore take the plain product, as do those the
  // column kernel declines.
  if (!whole) basic::matmul_nonzero_terms(Zoob, W, F0);
  else if (!z_finite || !basic::matmul_nonzero_terms_of_columns(seen, m, W, F0, true)) runtime::matmul(Zoob, W, F0);
  runtime::zscore_columns(F0, F);
  detail::term_scores(pairs, F, T);
  const int64_t P = cols(F), I = cols(T), Q = P + I;
  // Pointers into F and T are taken only now, after both have been resized and filled; resizing
  // either later could leave them dangling.
  for (int64_t q = 0; q < P; ++q) seen.push_back(F->data + q * m);
  for (int64_t k = 0; k < I; ++k) seen.push_back(T->data + k * m);
  std::vector<double>& errors = scratch.errors;
  errors.assign(size_t(J + Q), 0.0);
  const bool indicators_finite = whole ? z_finite : basic::columns_finite(seen.data(), J, m);
  // The sparse route needs A to have one row per structural column and a column for every
  // variable, and all observed values finite. Otherwise the dense product below is used, which
  // carries nonfinite values into the errors.
  if (rows(A) == Q && cols(A) >= J + Q && indicators_finite && basic::columns_finite(seen.data() + J, Q, m)) {
    // Every observed column against its prediction: the first factor is the
    // identity, so the columns are read as they are.
    runtime::squared_error_sums_of_columns(seen.data(), seen.data() + J, A->data, Q, Q, m, J + Q, errors.data());
  } else {
    DynArrayF64 *X = scratch.X, *pred = scratch.pred;
    // X = [F | T], the structural columns side by side in the row order of A.
    runtime::resize_2d(X, m, Q);
    for (int64_t k = 0; k < m * P; ++k) X->data[k] = F->data[k];
    for (int64_t k = 0; k < m * I; ++k) X->data[m * P + k] = T->data[k];
    runtime::matmul(X, A, pred);
    for (int64_t t = 0; t < J + Q; ++t) {
      const double* column = seen[size_t(t)];
      double ss = 0.0;
      for (int64_t i = 0; i < m; ++i) {
        const double e = column[i] - pred->data[i + t * m];
        ss += e * e;
      }
      errors[size_t(t)] = ss;
    }
  }
  mean_errors(errors, J, Q, n, OPE, OPEs, OPEm);
}

bool lint_prediction_errors_from_products(const double* gram, const double* column_sums, const DynArrayF64* W,
                                          const DynArrayF64* A, double n, double* OPE, double* OPEs,
                                          double* OPEm, LintOobScratch& scratch) {
  const int64_t J = rows(W), P = cols(W), JP = J + P;
  // Written as !(n >= 1.0) so that a NaN row count is refused too.
  if (J < 1 || P < 1 || rows(A) != P || cols(A) < JP || !(n >= 1.0)) return false;
  // Indicator v's observed column is Z e_v, a component's none beyond its
  // score; each score's coefficient on a variable is its own (1 on the
  // component's) less the prediction's.
  scratch.observed.assign(size_t(J * JP), 0.0);
  for (int64_t v = 0; v < J; ++v) scratch.observed[size_t(v * J + v)] = 1.0;
  scratch.scores.resize(size_t(P * JP));
  // Example with J = 3, P = 2: variable 4 is the second component, so its coefficients are 0 -
  // A(0, 4) and 1 - A(1, 4). For an indicator v - J is negative and never equals p, leaving just
  // the negated prediction.
  for (int64_t v = 0; v < JP; ++v)
    for (int64_t p = 0; p < P; ++p)
      scratch.scores[size_t(v * P + p)] = (v - J == p ? 1.0 : 0.0) - A->data[v * P + p];
  runtime::OobProductBlock block;
  block.gram = gram;
  block.ld_gram = J;
  block.column_sums = column_sums;
  block.rows = n;
  block.weights = W->data;
  block.ld_weights = J;
  block.observed = scratch.observed.data();
  block.ld_observed = J;
  block.scores = scratch.scores.data();
  block.ld_scores = P;
  scratch.errors.resize(size_t(JP));
  // The rows' scores are z-scored over the out-of-bag rows.
  const runtime::OobScoreScaling scaling{true, false};
  // The outputs are written only after this succeeds, so a false return leaves them untouched for
  // the caller's second attempt.
  if (!runtime::oob_product_errors(&block, 1, J, P, JP, scaling, scratch.errors.data(), scratch.products))
    return false;
  mean_errors(scratch.errors, J, P, n, OPE, OPEs, OPEm);
  return true;
}

void lint_vif_structural(const DynArrayF64* X, const DynArrayF64* path_pattern, double rows_d,
                         double cols_d, DynArrayF64* out) {
  const int32_t R = int32_t(rows_d), C = int32_t(cols_d), n = rows(X);
  // The pattern may have more rows than out. Predictors from row R on still act as regressors but
  // get no cell of their own.
  const int32_t K = rows(path_pattern);
  runtime::resize_2d(out, R, C);
  const double nan = runtime::nan_value();
  for (int64_t k = 0; k < int64_t(R) * C; ++k) out->data[k] = nan;
  Holder Xo, xp, cross, rhs(1), fit;
  std::vector<int32_t> predictors;
  for (int32_t c = 0; c < C; ++c) {
    predictors.clear();
    for (int32_t r = 0; r < K; ++r)
      if (path_pattern->data[r + int64_t(c) * K] != 0.0) predictors.push_back(r);
    const int32_t m = int32_t(predictors.size());
    if (m < 2) continue;
    // Each predictor in turn becomes the response: predictors 0, 2, 3 give three regressions, each
    // on the two remaining columns.
    for (int32_t p : predictors) {
      runtime::resize_2d(Xo.get(), n, m - 1);
      runtime::resize_2d(xp.get(), n, 1);
      int32_t o = 0;
      for (int32_t q : predictors) {
        if (q == p) continue;
        for (int32_t i = 0; i < n; ++i) Xo->data[i + int64_t(o) * n] = X->data[i + int64_t(q) * n];
        ++o;
      }
      for (int32_t i = 0; i < n; ++i) xp->data[i] = X->data[i + int64_t(p) * n];
      runtime::matmul_tn(Xo, Xo, cross);
      runtime::matmul_tn(Xo, xp, rhs);
      // The cross-product arrives as an (m - 1) x 1 matrix and is reshaped to a vector; the solve
      // then replaces it with the coefficients that matvec reads.
      runtime::resize_1d(rhs.get(), m - 1);
      runtime::solve_left(cross, rhs);
      runtime::matvec(Xo, rhs, fit);
      double sum = 0.0;
      for (int32_t i = 0; i < n; ++i) sum += xp->data[i];
      // TSS is taken about the mean although the regression has no intercept, so the ratio can
      // fall below 1 when the column is not centred.
      const double mean = sum / double(n);
      double rss = 0.0, tss = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const double e = xp->data[i] - fit->data[i], d = xp->data[i] - mean;
        rss += e * e;
        tss += d * d;
      }
      if (p < R) out->data[p + int64_t(c) * R] = tss / rss;
    }
  }
}

void lint_interaction_incidence(const DynArrayF64* pairs, double Pd, DynArrayF64* out) {
  const int64_t P = int64_t(Pd), I = runtime::element_count(pairs) == 0 ? 0 : rows(pairs);
  runtime::resize_2d(out, P, P + I);
  for (int64_t k = 0; k < P * (P + I); ++k) out->data[k] = 0.0;
  for (int64_t p = 0; p < P; ++p) out->data[p + p * P] = 1.0;
  // Pair members are numbered from 1. With P = 3 and first pair (1, 2), column 3 gets 2 in row 0
  // and 1 in row 1; for a square (2, 2) both tests hit row 1 and write the same 2.
  for (int64_t p = 1; p <= P; ++p)
    for (int64_t k = 0; k < I; ++k) {
      const double a = pairs->data[k], b = pairs->data[k + I];
      double& cell = out->data[(p - 1) + (P + k) * P];
      if (a == double(p)) cell = b;
      if (b == double(p)) cell = a;
    }
}

void lint_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double J,
                       double P, double G, const double* group_table,
                       const int32_t* group_table_size, double* GFI, double* SRMR,
                       DynArrayF64* residual_corr) {
  // engine_basic works on unit-length columns, so its sample matrices are
  // plain cross-products; rows divided by sqrt(n) make them Z'Z / n.
  Holder scaled;
  // The group table holds first rows in its first column and last rows in its second, both counted
  // from 1 and inclusive; table_rows is the stride between them.
  const int64_t N = rows(Z), width = cols(Z), groups = int64_t(G), table_rows = group_table_size[0];
  runtime::resize_2d(scaled.get(), N, width);
  for (int64_t k = 0; k < N * width; ++k) scaled->data[k] = Z->data[k];
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t first = int64_t(group_table[g]), last = int64_t(group_table[table_rows + g]);
    // Rows 1 to 100 make 100 rows, so each value is divided by 10 and the cross-products come out
    // divided by 100.
    const double root = std::sqrt(group_table[table_rows + g] - group_table[g] + 1.0);
    for (int64_t c = 0; c < width; ++c)
      for (int64_t i = first; i <= last && i <= N; ++i)
        if (i >= 1) scaled->data[(i - 1) + c * N] /= root;
  }
  basic::mg_fit_gfi_srmr(scaled, W, A, J, P, G, group_table, group_table_size, GFI, SRMR,
                         residual_corr);
}

}  // namespace velmora::interaction
