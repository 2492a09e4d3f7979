/*
 * Checks the statistics computed around an interaction-model fit against references worked out
 * here: small tables for the kernels, closed formulas, and the same quantities written out through
 * whole matrix products. Most tests build a model with make_lint_model, fit it with fit_lint and
 * hand the fitted W and A to the statistic and to its reference. Two helpers,
 * formed_prediction_errors and literal_gfi_srmr, serve as those references. Comparisons are exact
 * where both routes should add in the same order, and within a tolerance where rounding may
 * differ.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <velmora/runtime/stats/convex_weights.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_fixture.h"
#include "lint_terms.h"

namespace velmora::testing {
namespace {

using namespace interaction;

// The values run down the columns: in a 2 x 2 matrix {1, 3, 5, 7} puts 1 and 3 in the first
// column. The list must hold no more than m * n values, as nothing checks the count.
void fill_matrix(DynArrayF64* a, int32_t m, int32_t n, std::initializer_list<double> v) {
  zeros(a, m, n);
  int64_t k = 0;
  for (double x : v) a->data[k++] = x;
}

TEST(LintKernels, ColumnDeviationsMeansAndKronecker) {
  Holder X, out, row;
  struct Case { const char* name; int32_t m; std::initializer_list<double> values; double expected; };
  // The divisor is the number of rows, not one less: the mean is 2.5, the squared deviations sum
  // to 5, and 5 / 4 = 1.25. That is also why one value gives 0 and not NaN.
  const Case cases[] = {{"1 2 3 4", 4, {1, 2, 3, 4}, std::sqrt(1.25)},
                        {"one finite value", 1, {7.5}, 0.0},
                        {"no rows", 0, {}, NAN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_matrix(X, c.m, 1, c.values);
    lint_column_std_pop(X, out);
    // NaN equals nothing, itself included, so the case without rows needs its own check.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(out->data[0]));
    else EXPECT_DOUBLE_EQ(out->data[0], c.expected);
  }
  fill_matrix(row, 1, 4, {1, 2, 3, 4});
  EXPECT_EQ(lint_mean_row(row), 2.5);
  // A row without entries has no mean; the kernel must answer NaN, not 0.
  fill_matrix(row, 1, 0, {});
  EXPECT_TRUE(std::isnan(lint_mean_row(row)));

  Holder v(1), B;
  runtime::resize_1d(v.get(), 2);
  v->data[0] = 2;
  v->data[1] = -1;
  fill_matrix(B, 2, 2, {1, 3, 5, 7});
  lint_kron_vector_matrix(v, B, out);
  ASSERT_EQ(out->size[0], 4);
  ASSERT_EQ(out->size[1], 2);
  // Each element of v scales a whole copy of B and the copies are stacked: the first column is 2 *
  // (1, 3) and then -1 * (1, 3), the second the same with (5, 7).
  const double expected[] = {2, 6, -1, -3, 10, 14, -5, -7};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out->data[k], expected[k]);
}

TEST(LintKernels, ProductTermsAndIncidence) {
  Holder F, pairs, T, incidence;
  fill_matrix(F, 4, 3, {1, -1, 2, 0, 0.5, 1, -1, 3, 2, 2, 1, 1});
  fill_matrix(pairs, 2, 2, {1, 2, 2, 2});  // (1, 2) and (2, 2)
  lint_interaction_terms(pairs, F, T);
  for (int32_t k = 0; k < 2; ++k) {
    // The pairs count components from 1, cells from 0. For the pair (1, 2) the products are 0.5,
    // -1, -2, 0 with mean -0.625, so the centred term is 1.125, -0.375, -1.375, 0.625.
    const int32_t a = int32_t(cell(pairs, k, 0)) - 1, b = int32_t(cell(pairs, k, 1)) - 1;
    double mean = 0.0;
    for (int32_t i = 0; i < 4; ++i) mean += cell(F, i, a) * cell(F, i, b);
    mean /= 4;
    for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(cell(T, i, k), cell(F, i, a) * cell(F, i, b) - mean);
  }
  lint_interaction_incidence(pairs, 3, incidence);
  // The first three columns are the identity, one for each component. In a term's column, a
  // member's row holds the number of its partner: term (1, 2) has 2 in row 1 and 1 in row 2, and
  // the square (2, 2) has 2 in row 2.
  const double table[3][5] = {{1, 0, 0, 2, 0}, {0, 1, 0, 1, 2}, {0, 0, 1, 0, 0}};
  for (int32_t p = 0; p < 3; ++p)
    for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(cell(incidence, p, c), table[p][c]) << p << "," << c;
  // With no pairs the result still takes its row count from F and has zero columns, which lets
  // code that reads T->size[1] as the number of terms work for a model without any.
  Holder empty;
  zeros(empty, 0, 0);
  lint_interaction_terms(empty, F, T);
  EXPECT_EQ(T->size[0], 4);
  EXPECT_EQ(T->size[1], 0);
}

TEST(LintStatistics, StructuralVifOfTwoPredictors) {
  const LintCase m = [] { LintOptions o; o.N = 80; LintCase c; make_lint_model(o, c); return c; }();
  Holder X, zs, pattern, vif;
  runtime::matmul(m.Z, m.W, X);
  runtime::zscore_columns(X, zs);
  // Rows of the pattern are predictors and columns the components they explain.
  zeros(pattern, 3, 3);
  cell(pattern, 0, 2) = cell(pattern, 1, 2) = 1;  // 1 and 2 explain 3
  cell(pattern, 0, 1) = 1;                        // one predictor only
  lint_vif_structural(zs, pattern, 3, 3, vif);
  // With z-scores the mean product is the correlation r. With two predictors, the R squared of
  // either one on the other is r * r, so both share the same factor; r = 0.5 would give 1 / 0.75 =
  // 1.33.
  double r = 0.0;
  for (int32_t i = 0; i < m.N; ++i) r += cell(zs, i, 0) * cell(zs, i, 1);
  r /= m.N;
  EXPECT_NEAR(cell(vif, 0, 2), 1.0 / (1.0 - r * r), 1e-12);
  EXPECT_NEAR(cell(vif, 1, 2), 1.0 / (1.0 - r * r), 1e-12);
  // Component 3 predicts nothing, so its whole row stays NaN. The same holds for a lone predictor,
  // which has no other to be collinear with, and for cells without a path.
  for (int32_t c = 0; c < 3; ++c) EXPECT_TRUE(std::isnan(cell(vif, 2, c)));
  EXPECT_TRUE(std::isnan(cell(vif, 0, 1)));
  EXPECT_TRUE(std::isnan(cell(vif, 0, 0)));
}

TEST(LintStatistics, PredictionErrors) {
  LintCase m;
  make_lint_model(LintOptions{}, m);
  const LintFit fit = fit_lint(m, 100, 1e-8);
  double ope = 0, opes = 0, opem = 0;
  lint_prediction_errors(m.Z, fit.W, fit.A, m.J, m.IA, m.N, &ope, &opes, &opem);
  // The overall error averages over all columns, so the two partial errors enter by their column
  // counts. With J = 12 and S = 4, errors of 0.5 and 0.9 would combine to (6 + 3.6) / 16 = 0.6.
  const double J = m.J, S = m.Q();
  EXPECT_NEAR(ope, (J * opem + S * opes) / (J + S), 1e-14);
  EXPECT_GT(opem, 0.0);
  // The three variables still hold finite values from the call above, so this also shows that a
  // sample without rows overwrites them.
  Holder none;
  zeros(none, 0, m.J);
  lint_prediction_errors(none, fit.W, fit.A, m.J, m.IA, 0, &ope, &opes, &opem);
  EXPECT_TRUE(std::isnan(ope) && std::isnan(opes) && std::isnan(opem));
}

// The errors as the formed products give them: X = [F | T] of the z-scored
// out-of-bag scores, X A, and each column's squared-error sum in row order.
void formed_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                              int32_t J, const DynArrayF64* pairs, double n, double out[3]) {
  Holder F0, F, T, X, pred;
  runtime::matmul(Zoob, W, F0);
  runtime::zscore_columns(F0, F);
  lint_interaction_terms(pairs, F, T);
  const int32_t m = F->size[0], P = F->size[1], I = T->size[1], Q = P + I;
  zeros(X, m, Q);
  // The terms follow the components, matching the rows of A: row q of A belongs to column q of X.
  for (int32_t q = 0; q < Q; ++q)
    for (int32_t i = 0; i < m; ++i) cell(X, i, q) = q < P ? cell(F, i, q) : cell(T, i, q - P);
  runtime::matmul(X, A, pred);
  double all = 0.0, structural = 0.0, measurement = 0.0;
  for (int32_t t = 0; t < J + Q; ++t) {
    double ss = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      // The first J columns of A predict the indicators, the remaining Q predict the components
      // and terms themselves, so the target comes from Zoob or from X.
      const double e = (t < J ? cell(Zoob, i, t) : cell(X, i, t - J)) - cell(pred, i, t);
      ss += e * e;
    }
    // Each column is divided by n before it is added. Dividing the grand total once would round
    // differently, and the caller compares for equality.
    all += ss / n;
    (t < J ? measurement : structural) += ss / n;
  }
  out[0] = all / double(J + Q);
  out[1] = structural / double(Q);
  out[2] = measurement / double(J);
}

// The errors read the out-of-bag rows in place a chunk at a time and keep
// their working arrays in a scratch that serves samples of every size; a
// cell that is not finite takes the formed products.
TEST(LintStatistics, PredictionErrorsEqualTheFormedProducts) {
  LintCase m;
  make_lint_model(LintOptions{}, m);
  const LintFit fit = fit_lint(m, 100, 1e-8);
  // One scratch serves all cases while the row count goes down and up, so values left over from a
  // larger sample would show in a smaller one.
  LintOobScratch scratch;
  struct Case { const char* name; int32_t rows; bool nan_cell; };
  const Case cases[] = {{"all rows", m.N, false}, {"a few rows", 37, false},
                        {"more than a chunk", 190, false}, {"a NaN cell", 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder Zoob;
    zeros(Zoob, c.rows, m.J);
    for (int32_t j = 0; j < m.J; ++j)
      for (int32_t i = 0; i < c.rows; ++i) cell(Zoob, i, j) = cell(m.Z, (7 * i + j) % m.N, j);
    // A single NaN must reach all three errors, the overall and both partial ones.
    if (c.nan_cell) cell(Zoob, 5, 2) = NAN;
    double expected[3], got[3];
    formed_prediction_errors(Zoob, fit.W, fit.A, m.J, m.IA, c.rows, expected);
    lint_prediction_errors(Zoob, fit.W, fit.A, m.J, m.IA, c.rows, &got[0], &got[1], &got[2], &scratch);
    for (int k = 0; k < 3; ++k) {
      if (c.nan_cell) EXPECT_TRUE(std::isnan(got[k])) << k;
      else EXPECT_EQ(got[k], expected[k]) << k;
    }
  }
}

// Without product terms the out-of-bag rows' products stand in for the
// rows: the formed products' errors within rounding, on rows near and far
// from their mean, few and many; a score without deviations or a value that
// is not finite leaves the errors to the rows.
TEST(LintStatistics, PredictionErrorsWithoutTermsFromTheRowsProducts) {
  LintOptions o;
  o.pairs.clear();
  LintCase m;
  make_lint_model(o, m);
  const LintFit fit = fit_lint(m, 100, 1e-8);
  // The route through the products needs an A with one row per component and none for terms.
  ASSERT_EQ(fit.A->size[0], m.P);
  LintOobScratch scratch;
  struct Case { const char* name; int32_t rows; double shift; };
  // A shift of 3 on 60 rows adds 60 * 9 = 540 to each product of two centred columns; the column
  // sums are what allows that part to be taken out again.
  const Case cases[] = {{"a few rows", 9, 0.0}, {"more than a chunk", 190, 0.0}, {"rows off their mean", 60, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder Zoob;
    zeros(Zoob, c.rows, m.J);
    for (int32_t j = 0; j < m.J; ++j)
      for (int32_t i = 0; i < c.rows; ++i) cell(Zoob, i, j) = cell(m.Z, (7 * i + j) % m.N, j) + c.shift;
    // The rows' Z'Z and column sums in long double.
    std::vector<double> gram(size_t(m.J * m.J)), sums(size_t(m.J));
    // Where long double is wider than double, the extra digits keep the rounding of these inputs
    // well below the tolerance of 1e-12. Both triangles are filled, column by column.
    for (int32_t a = 0; a < m.J; ++a) {
      long double sum = 0;
      for (int32_t i = 0; i < c.rows; ++i) sum += cell(Zoob, i, a);
      sums[size_t(a)] = double(sum);
      for (int32_t d = 0; d < m.J; ++d) {
        long double p = 0;
        for (int32_t i = 0; i < c.rows; ++i) p += (long double)cell(Zoob, i, a) * cell(Zoob, i, d);
        gram[size_t(d * m.J + a)] = double(p);
      }
    }
    double expected[3], got[3];
    formed_prediction_errors(Zoob, fit.W, fit.A, m.J, m.IA, c.rows, expected);
    ASSERT_TRUE(lint_prediction_errors_from_products(gram.data(), sums.data(), fit.W, fit.A, c.rows, &got[0],
                                                     &got[1], &got[2], scratch));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 1e-12 * expected[k]) << k;
    // Zero weights make the second component's score constant, so it cannot be standardised; the
    // function must return false and leave the work to the rows.
    Holder flat;
    zeros(flat, m.J, m.P);
    for (int32_t j = 0; j < m.J; ++j)
      for (int32_t p = 0; p < m.P; ++p) cell(flat, j, p) = p == 1 ? 0.0 : cell(fit.W, j, p);
    EXPECT_FALSE(lint_prediction_errors_from_products(gram.data(), sums.data(), flat, fit.A, c.rows, &got[0],
                                                      &got[1], &got[2], scratch));
    // This comes last because the calls above need finite products. The array is rebuilt for every
    // case, so the NaN does not carry over.
    gram[3] = NAN;
    EXPECT_FALSE(lint_prediction_errors_from_products(gram.data(), sums.data(), fit.W, fit.A, c.rows, &got[0],
                                                      &got[1], &got[2], scratch));
  }
}

TEST(LintStatistics, ConvexWeightsOfStandardisedData) {
  LintCase m;
  make_lint_model(LintOptions{}, m);
  const LintFit fit = fit_lint(m, 100, 1e-8);
  Holder scores, Wn, expected;
  runtime::convex_weights(m.Z, fit.W, scores);
  // Dividing a copy keeps fit.W as fitted. Weights 0.3 and 0.5 become 0.375 and 0.625, so that
  // each column sums to one.
  copy(fit.W, Wn);
  for (int32_t p = 0; p < m.P; ++p) {
    double s = 0.0;
    for (int32_t j = 0; j < m.J; ++j) s += cell(Wn, j, p);
    for (int32_t j = 0; j < m.J; ++j) cell(Wn, j, p) /= s;
  }
  runtime::matmul(m.Z, Wn, expected);
  EXPECT_LT(max_abs_diff(scores, expected), 1e-12);
}

// GFI and SRMR written out as the measurement model's sample and implied
// correlation matrices on the one group.
void literal_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, int32_t J,
                      int32_t P, double* gfi, double* srmr) {
  const int32_t N = Z->size[0];
  Holder S, F, C, FC, E, Phi, CtPhi, Sigma;
  runtime::matmul_tn(Z, Z, S);
  runtime::matmul(Z, W, F);
  // Only the loadings enter: the first P rows and J columns of A, without term rows or paths.
  zeros(C, P, J);
  for (int32_t j = 0; j < J; ++j)
    for (int32_t p = 0; p < P; ++p) cell(C, p, j) = cell(A, p, j);
  runtime::matmul(F, C, FC);
  zeros(E, N, J);
  for (int64_t k = 0; k < int64_t(N) * J; ++k) E->data[k] = Z->data[k] - FC->data[k];
  Holder EtE;
  runtime::matmul_tn(E, E, EtE);
  runtime::matmul_tn(F, F, Phi);
  runtime::matmul_tn(C, Phi, CtPhi);
  runtime::matmul(CtPhi, C, Sigma);
  double r_all = 0, s_all = 0, r_low = 0;
  for (int32_t b = 0; b < J; ++b)
    for (int32_t a = 0; a < J; ++a) {
      // One indicator per component: blocks are the components' indicators.
      bool same = false;
      for (int32_t p = 0; p < P; ++p) same = same || (cell(W, a, p) != 0 && cell(W, b, p) != 0);
      const double s = cell(S, a, b) / N;
      // The residual products are added only for two indicators of the same component. Across
      // components the model has to explain the correlation through Phi alone.
      const double sig = cell(Sigma, a, b) / N + (same ? cell(EtE, a, b) / N : 0.0);
      r_all += (s - sig) * (s - sig);
      s_all += s * s;
      // The lower triangle with its diagonal has J(J + 1) / 2 cells, 45 for J = 9, which is the
      // divisor in the SRMR. The GFI sums run over the full matrix.
      if (a >= b) r_low += (s - sig) * (s - sig);
    }
  *gfi = 1.0 - r_all / s_all;
  *srmr = std::sqrt(2.0 * r_low / ((J + 1.0) * J));
}

TEST(LintStatistics, GfiAndSrmrFollowTheMeasurementModelOnly) {
  LintCase m;
  make_lint_model(LintOptions{}, m);
  LintFit fit = fit_lint(m, 100, 1e-8);
  const double table[] = {1, double(m.N)};
  const int32_t table_size[] = {1, 2};
  double gfi = 0, srmr = 0, ref_gfi = 0, ref_srmr = 0;
  Holder corr, corr2;
  lint_fit_gfi_srmr(m.Z, fit.W, fit.A, m.J, m.P, 1, table, table_size, &gfi, &srmr, corr);
  literal_gfi_srmr(m.Z, fit.W, fit.A, m.J, m.P, &ref_gfi, &ref_srmr);
  EXPECT_NEAR(gfi, ref_gfi, 1e-12);
  EXPECT_NEAR(srmr, ref_srmr, 1e-12);
  EXPECT_GT(gfi, 0.5);
  EXPECT_EQ(corr->size[0], m.J);
  // Paths and the product-term rows play no part.
  for (int32_t c = m.J; c < m.M(); ++c)
    for (int32_t r = 0; r < m.Q(); ++r) cell(fit.A, r, c) += 0.3;
  // Row m.P is the first term's row, so the model must have at least one term. Equality is exact
  // below because the statistics should read none of the changed cells.
  for (int32_t c = 0; c < m.J; ++c) cell(fit.A, m.P, c) += 0.7;
  double gfi2 = 0, srmr2 = 0;
  lint_fit_gfi_srmr(m.Z, fit.W, fit.A, m.J, m.P, 1, table, table_size, &gfi2, &srmr2, corr2);
  EXPECT_EQ(gfi, gfi2);
  EXPECT_EQ(srmr, srmr2);
  EXPECT_EQ(max_abs_diff(corr, corr2), 0.0);
}

}  // namespace
}  // namespace velmora::testing
