#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lint_als_core.h"
#include "lint_fixture.h"

namespace velmora::testing {
namespace {

constexpr double kCode = -999.0;

// The raw data with the listed cells set to `code`, and the standardised data
// with those cells mean-substituted (0) as the driver leaves them.
void mark_cells(LintCase& m, const std::vector<std::pair<int32_t, int32_t>>& cells, double code,
                Holder& raw) {
  copy(m.Z, raw);
  for (const auto& [i, j] : cells) {
    cell(raw, i, j) = code;
    cell(m.Z, i, j) = 0.0;
  }
}

LintCase base_case() {
  LintOptions o;
  o.J = 9;
  LintCase m;
  make_lint_model(o, m);
  return m;
}

TEST(LintAlsImpute, WithoutMissingCellsEqualsTheCompleteDataFit) {
  LintCase m = base_case();
  Holder raw;
  mark_cells(m, {}, kCode, raw);
  const LintFit plain = fit_lint(m, 300, 1e-9);
  const LintFit imputed = fit_lint_impute(m, raw, kCode, 300, 1e-9);
  EXPECT_LT(max_abs_diff(plain.W, imputed.W), 1e-10);
  EXPECT_LT(max_abs_diff(plain.A, imputed.A), 1e-10);
  EXPECT_EQ(max_abs_diff(m.Z, imputed.Z), 0.0);
}

TEST(LintAlsImpute, OnlyColumnsWithAMissingCellChange) {
  const std::vector<std::pair<int32_t, int32_t>> cells{{3, 1}, {10, 1}, {4, 5}};
  struct Code { const char* name; double code; };
  const Code codes[] = {{"numeric code", kCode},
                        {"NaN code", std::numeric_limits<double>::quiet_NaN()}};
  Holder first_z;
  for (const Code& c : codes) {
    SCOPED_TRACE(c.name);
    LintCase m = base_case();
    Holder raw;
    mark_cells(m, cells, c.code, raw);
    const LintFit fit = fit_lint_impute(m, raw, c.code, 300, 1e-9);
    for (int32_t j = 0; j < m.J; ++j) {
      const bool touched = j == 1 || j == 5;
      double diff = 0.0;
      for (int32_t i = 0; i < m.N; ++i) diff = std::max(diff, std::fabs(cell(fit.Z, i, j) - cell(m.Z, i, j)));
      if (touched) EXPECT_GT(diff, 0.0) << "column " << j;
      else EXPECT_EQ(diff, 0.0) << "column " << j;
    }
    for (const auto& [i, j] : cells) EXPECT_NE(cell(fit.Z, i, j), 0.0);
    if (first_z.get()->data == nullptr) copy(fit.Z, first_z);
    else EXPECT_EQ(max_abs_diff(first_z, fit.Z), 0.0);  // a NaN code marks the same cells
  }
}

TEST(LintAlsImpute, LaterColumnSeesTheEarlierColumnsNewValue) {
  // Two indicators, no product term: H (2 x M), the rows of Z and A given.
  const int32_t N = 3, M = 4, P = 1;
  Holder Z, H, A, scores, hv(1), hh(1), ah(1);
  zeros(Z, N, 2);
  const double z[] = {0.5, -1.0, 0.5, 1.0, 0.0, -1.0};
  for (int k = 0; k < 6; ++k) Z->data[k] = z[k];
  zeros(H, 2, M);
  const double h[] = {0.4, -0.2, 0.1, 0.7, 0.3, 0.5, 0.0, 0.0};
  for (int k = 0; k < 8; ++k) H->data[k] = h[k];
  zeros(A, 2, M);
  zeros(scores, N, P);
  const std::vector<std::vector<int32_t>> missing{{1}, {1}};

  Holder expected;
  copy(Z, expected);
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t other = 1 - j;
    double d = 0.0, hh_other = 0.0;
    for (int32_t i = 0; i < M; ++i) {
      d += cell(H, j, i) * cell(H, j, i);
      hh_other += cell(H, other, i) * cell(H, j, i);
    }
    cell(expected, 1, j) = -(cell(expected, 1, other) * hh_other) / d;
    double ss = 0.0;
    for (int32_t i = 0; i < N; ++i) ss += cell(expected, i, j) * cell(expected, i, j);
    const double s = std::sqrt(ss / N);
    for (int32_t i = 0; i < N; ++i) cell(expected, i, j) /= s;
  }
  interaction::lint_impute_cells(Z, H, A, scores, P, missing, hv, hh, ah);
  EXPECT_LT(max_abs_diff(Z, expected), 1e-15);
}

// The product-term part of the imputation, pinned by hand. Two indicators,
// two components and one product term (M = 5); cell (1, 0) is missing.
// With h = row 0 of H: d = h'h = 0.66; A h = (0.46, 0.12, 0.28), so the
// term's part is scores(1, 2) (0.28 - h_5) = -1.2 (0.28 - 0.4) = 0.144; the
// other indicator's part is Z(1, 1) (H h)_1 = -0.5 * 0.05 = -0.025. The cell
// becomes (0.144 + 0.025) / 0.66 and the column is divided by its root mean
// square. Without the product term it would be 0.025 / 0.66.
TEST(LintAlsImpute, ProductTermPartOfTheImputedCell) {
  const int32_t N = 3, M = 5, P = 2;
  Holder Z, H, A, scores, hv(1), hh(1), ah(1);
  zeros(Z, N, 2);
  const double z[] = {0.5, 0.0, -0.5, 1.0, -0.5, 0.25};
  for (int k = 0; k < 6; ++k) Z->data[k] = z[k];
  zeros(H, 2, M);
  const double h_rows[2][5] = {{0.6, -0.1, 0.2, 0.3, 0.4}, {0.1, 0.5, -0.3, 0.2, 0.1}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < M; ++c) cell(H, r, c) = h_rows[r][c];
  zeros(A, 3, M);
  const double a_rows[3][5] = {{0.7, 0.8, 0, 0.4, 0}, {0, 0, 0, 0, 0.3}, {0.2, -0.1, 0, 0.5, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < M; ++c) cell(A, r, c) = a_rows[r][c];
  zeros(scores, N, P + 1);
  const double term[] = {0.9, -1.2, 0.3};
  for (int i = 0; i < N; ++i) {
    cell(scores, i, 0) = 0.1 * (i + 1);  // the components' own scores play no part
    cell(scores, i, 1) = -0.2 * i;
    cell(scores, i, 2) = term[i];
  }
  interaction::lint_impute_cells(Z, H, A, scores, P, {{1}, {}}, hv, hh, ah);
  EXPECT_NEAR(cell(Z, 0, 0), 1.151565348407576, 1e-15);
  EXPECT_NEAR(cell(Z, 1, 0), 0.5897410420632737, 1e-15);
  EXPECT_NEAR(cell(Z, 2, 0), -1.151565348407576, 1e-15);
  for (int i = 0; i < N; ++i) EXPECT_EQ(cell(Z, i, 1), z[3 + i]);  // no missing cell
}

}  // namespace
}  // namespace velmora::testing
