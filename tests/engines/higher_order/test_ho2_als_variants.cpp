// The imputing and the optimal-scaling routines against the continuous one,
// and what they leave in the data.
#include <gtest/gtest.h>

#include <cmath>

#include "ho2_als_fixture.h"

namespace velmora::testing {
namespace {

// Checks the imputing and optimal-scaling routines in two ways. On data that gives them nothing to
// impute or rescale, they must reproduce the continuous fit within 1e-10 and leave Z untouched. On
// data with missing cells or categorical indicators, the Z held by the start object is examined
// column by column after the fit. Models come from one helper that sets group sizes and indicator
// types; holes are punched afterwards, before the start object is built.
Ho2Model model_of(std::vector<int32_t> rows, std::vector<int32_t> vartype = {}) {
  Ho2Options o = ho2_defaults();
  o.base.group_rows = std::move(rows);
  o.base.vartype = std::move(vartype);
  Ho2Model m;
  make_ho2_model(o, m);
  return m;
}

// NaN compares unequal to everything, itself included, so a NaN code needs isnan where other codes
// use plain equality.
bool is_code(double x, double code) { return std::isnan(code) ? std::isnan(x) : x == code; }

void expect_close_fits(const Ho2Start& s, const Ho2Fit& a, const Ho2Start& t, const Ho2Fit& b) {
  EXPECT_EQ(a.it, b.it);
  EXPECT_LT(max_abs_diff(s.W1, t.W1), 1e-10);
  EXPECT_LT(max_abs_diff(s.V2, t.V2), 1e-10);
  EXPECT_LT(max_abs_diff(s.A, t.A), 1e-10);
  EXPECT_LT(max_abs_diff(a.W_full, b.W_full), 1e-10);
  EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-10);
  EXPECT_NEAR(a.f, b.f, 1e-10);
}

TEST(Ho2Impute, WithoutMissingCellsItIsTheContinuousFit) {
  const Ho2Model m = model_of({50, 65});
  Ho2Start s(m), t(m);
  Ho2Fit a, b;
  // Both calls get the same limit and the same negative tolerance, which lets expect_close_fits
  // demand equal iteration counts.
  ho2_call(Routine::impute, m, s, 60, -1, a);
  ho2_call(Routine::multigroup, m, t, 60, -1, b);
  expect_close_fits(s, a, t, b);
  EXPECT_TRUE(same_bits(s.Z, m.base.Z));
  EXPECT_EQ(runtime::rows(a.Gamma.get()), m.base.N);
}

class Ho2ImputeCodes : public ::testing::TestWithParam<double> {};

TEST_P(Ho2ImputeCodes, OnlyColumnsWithMissingCellsChangeAndKeepUnitLength) {
  const double code = GetParam();
  Ho2Model m = model_of({50, 65});
  knock_out(m.base, 0.05, code, 11);
  Ho2Start s(m);
  Ho2Fit fit;
  ho2_call(Routine::impute, m, s, 200, 1e-10, fit, code);
  EXPECT_TRUE(std::isfinite(fit.f));
  const Model& b = m.base;
  int32_t changed = 0, kept = 0;
  for (int32_t g = 0; g < m.C; ++g) {
    for (int32_t j = 0; j < m.J; ++j) {
      // Each group has its own run of J columns: with J = 8, indicator 2 of group 1 is column 10.
      const int32_t c = g * m.J + j;
      bool missing = false;
      double ss = 0.0;
      for (int32_t i = b.first_row(g); i < b.first_row(g) + b.rows_of(g); ++i) {
        // Only the group's own rows are searched. With the code 0.0, a zero in another group's
        // rows would otherwise pass for a missing cell.
        missing |= is_code(cell(b.Xb, i, c), code);
        ss += cell(s.Z, i, c) * cell(s.Z, i, c);
      }
      bool same = true;
      // Exact comparison over all N rows: a column without missing cells may not move even by
      // rounding.
      for (int32_t i = 0; i < b.N; ++i) same &= cell(s.Z, i, c) == cell(b.Z, i, c);
      if (missing) {
        ++changed;
        EXPECT_FALSE(same) << "column " << c;
        EXPECT_NEAR(ss, 1.0, 1e-12) << "column " << c;
      } else {
        ++kept;
        EXPECT_TRUE(same) << "column " << c;
      }
      // Rows of the other groups stay zero, whatever the code.
      for (int32_t i = 0; i < b.N; ++i)
        if (i < b.first_row(g) || i >= b.first_row(g) + b.rows_of(g)) EXPECT_EQ(cell(s.Z, i, c), 0.0);
    }
  }
  // Without this the test could pass with no cell knocked out and the imputed branch never
  // entered.
  EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, Ho2ImputeCodes, ::testing::Values(-999.0, NAN, 0.0),
                         [](const auto& info) { return std::string(info.index == 0 ? "code" : info.index == 1 ? "nan" : "zero"); });

TEST(Ho2Nonmetric, ContinuousIndicatorsGiveTheContinuousFit) {
  const Ho2Model m = model_of({50, 65});
  Ho2Start s(m), t(m);
  Ho2Fit a, b;
  ho2_call(Routine::nonmetric, m, s, 60, -1, a);
  ho2_call(Routine::multigroup, m, t, 60, -1, b);
  expect_close_fits(s, a, t, b);
  EXPECT_TRUE(same_bits(s.Z, m.base.Z));
}

TEST(Ho2Nonmetric, OrdinalColumnsAreMonotoneCentredAndOfUnitLength) {
  // Indexed by indicator and shared by both groups. Columns of type 0 are skipped below; types 1
  // and 2 must be centred with unit sum of squares.
  const std::vector<int32_t> types{2, 0, 2, 1, 0, 2, 0, 2};
  const Ho2Model m = model_of({60, 75}, types);
  Ho2Start s(m);
  Ho2Fit fit;
  ho2_call(Routine::nonmetric, m, s, 100, 1e-9, fit);
  ASSERT_GE(fit.it, 1);
  EXPECT_TRUE(std::isfinite(fit.f));
  const Model& b = m.base;
  for (int32_t g = 0; g < m.C; ++g) {
    const int32_t f = b.first_row(g), n = b.rows_of(g);
    for (int32_t j = 0; j < m.J; ++j) {
      if (types[size_t(j)] == 0) continue;
      const int32_t c = g * m.J + j;
      double sum = 0.0, ss = 0.0;
      for (int32_t i = f; i < f + n; ++i) {
        sum += cell(s.Z, i, c);
        ss += cell(s.Z, i, c) * cell(s.Z, i, c);
      }
      EXPECT_NEAR(sum, 0.0, 1e-12) << "column " << c;
      EXPECT_NEAR(ss, 1.0, 1e-12) << "column " << c;
      // Visits each pair in both orders, so testing only xi < xk still covers every unequal pair.
      for (int32_t i = f; i < f + n; ++i)
        for (int32_t k = f; k < f + n; ++k) {
          const double xi = cell(b.Xb, i, c), xk = cell(b.Xb, k, c);
          // Type 2 must keep the order of the raw values, with 1e-12 of slack for rounding; tied
          // raw values may be scaled apart.
          if (types[size_t(j)] == 2 && xi < xk) EXPECT_LE(cell(s.Z, i, c), cell(s.Z, k, c) + 1e-12);
          // Type 1 asks for no order, only that equal raw values receive exactly the same scaled
          // value.
          if (types[size_t(j)] == 1 && xi == xk) EXPECT_EQ(cell(s.Z, i, c), cell(s.Z, k, c));
        }
    }
  }
  EXPECT_EQ(runtime::rows(fit.Gamma.get()), b.N);
}

}  // namespace
}  // namespace velmora::testing
