// Least-squares imputation inside the multilevel ALS against the literal
// row-wise estimator, its edge cases, and the missing-data preparation and
// the map of imputed cells back to the data scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ml_als_fixture.h"
#include "ml_standardize.h"

namespace velmora::multilevel::testing {
namespace {

// Runs fit_impute beside the literal estimator on damaged models and checks the helpers around it
// on small columns worked out by hand. The layout test asks for equal iteration counts and close
// results, while the edge cases cover data without gaps, a loop that never starts and a NaN code.
// The last two tests call the preparation and the mapping back directly, without a fit.
constexpr double kCode = -99.0;

TEST(ImputeAls, MatchesTheRowWiseEstimatorOverLayouts) {
  const std::vector<Layout> layouts = {
      {"one group", {120}},
      {"three groups", {40, 60, 80}},
      {"ten groups", {20, 25, 30, 35, 40, 22, 28, 33, 37, 45}},
      {"cross-loading", {40, 60, 80}, true},
      {"fixed loading", {40, 60, 80}, false, true},
      {"label pair", {40, 60, 80}, false, false, true},
      {"sign fixing", {40, 60, 80}, false, false, false, false, true},
  };
  for (const Layout& L : layouts) {
    SCOPED_TRACE(L.name);
    reference::Model m = build(L);
    // Columns of Z have unit length, so real values lie between -1 and 1 and cannot be mistaken
    // for -99.
    with_missing_cells(m, kCode);
    // Neither run nor fit_impute changes m, so both start from the same values and m.Z still holds
    // the starting cells for the checks at the end.
    const reference::Result r = reference::run(m);
    const Fit f = fit_impute(m, L.itmax, L.ceps);
    EXPECT_EQ(f.iterations, r.iterations);
    EXPECT_GE(f.iterations, 3);
    // The reference can count to itmax + 1, so a count within itmax shows that the tolerance ended
    // the loop.
    EXPECT_LE(f.iterations, L.itmax);
    EXPECT_NEAR(f.criterion, r.criterion, 1e-10 * r.criterion);
    expect_close(f.Z, r.Z, 1e-10, "Z");
    expect_close(f.W, r.W, 1e-10, "W");
    expect_close(f.A, r.A, 1e-10, "A");
    expect_close(f.D, r.D, 1e-10, "D");
    expect_close(f.F, r.F, 1e-10, "F");
    expect_close(f.residual_ss, r.residual_ss, 1e-10, "residual_ss");
    expect_close(f.residual_cross, r.residual_cross, 1e-10, "residual_cross");
    // The two cells of row 5 moved away from their group means.
    EXPECT_GT(std::abs(f.Z(5, 1) - m.Z(5, 1)), 1e-4);
    EXPECT_GT(std::abs(f.Z(5, 4) - m.Z(5, 4)), 1e-4);
  }
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits match. Shapes are compared
// first, so memcmp reads equally many bytes from both.
bool same_bits(const MatrixXd& a, const MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * size_t(a.size())) == 0;
}

TEST(ImputeAls, EdgeCases) {
  const Layout L{"three groups", {40, 60, 80}};
  {
    SCOPED_TRACE("no missing cell: the plain estimator");
    reference::Model m = build(L);
    // The raw copy has no cell equal to the code, so nothing is re-estimated.
    m.z_raw = m.Z;
    m.missing_value = kCode;
    const Fit a = fit_impute(m, 300, 1e-10), b = fit(m, 300, 1e-10);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_NEAR(a.criterion, b.criterion, 1e-10 * b.criterion);
    expect_close(a.W, b.W, 1e-10, "W");
    expect_close(a.A, b.A, 1e-10, "A");
    expect_close(a.D, b.D, 1e-10, "D");
    expect_close(a.F, b.F, 1e-10, "F");
    expect_close(a.residual_ss, b.residual_ss, 1e-10, "residual_ss");
  }
  {
    SCOPED_TRACE("a tolerance of 1e5 runs no iteration and leaves Z");
    reference::Model m = build(L);
    with_missing_cells(m, kCode);
    // The improvement starts at 100000, which does not exceed a tolerance of 1e5, so the loop is
    // never entered and the criterion keeps its initial 0.
    const Fit f = fit_impute(m, 300, 1e5);
    EXPECT_EQ(f.iterations, 0);
    EXPECT_EQ(f.improvement, 100000.0);
    EXPECT_EQ(f.criterion, 0);
    EXPECT_TRUE(same_bits(f.Z, m.Z));
  }
  {
    SCOPED_TRACE("a NaN code re-estimates its cells as any other code does");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Same layout and seed, and the same cells are knocked out, so the two models differ only in
    // the code. NaN never equals itself, so a plain == would find none of its cells.
    reference::Model withNaN = build(L), withCode = build(L);
    with_missing_cells(withNaN, nan);
    with_missing_cells(withCode, kCode);
    const Fit f = fit_impute(withNaN, 300, 1e-10), g = fit_impute(withCode, 300, 1e-10);
    EXPECT_TRUE(same_bits(f.Z, g.Z));
    EXPECT_TRUE(same_bits(f.W, g.W));
    EXPECT_EQ(f.criterion, g.criterion);
    // The equalities above would also hold if neither run touched its cells.
    EXPECT_GT(std::abs(f.Z(5, 1) - withNaN.Z(5, 1)), 1e-4);  // moved from its group mean
  }
}

void column(DynArrayF64* a, std::initializer_list<double> v) {
  runtime::resize_2d(a, int64_t(v.size()), 1);
  int64_t i = 0;
  for (double x : v) a->data[i++] = x;
}

TEST(PrepareMissing, GroupMeansStandardisationAndTheRawCopy) {
  const double code = -9;
  // First rows 1 and 4, then last rows 3 and 6: two groups of three.
  const double table[4] = {1, 4, 3, 6};
  const int32_t size[2] = {2, 2};
  ArrayHolder<double> Z, std_, sub, raw, X, Zs, Xraw;
  column(Z, {1, code, 3, 10, code, 30});
  ml_prepare_missing(Z, table, size, 2, 3, code, std_, sub, raw);
  // The gaps take their group's mean: (1 + 3) / 2 = 2 and (10 + 30) / 2 = 20, not the mean of the
  // whole column.
  const double filled[6] = {1, 2, 3, 10, 20, 30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sub->data[i], filled[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(raw->data[i], Z->data[i]) << i;
  // z_std is the whole-sample standardisation of the filled column.
  column(X, {1, 2, 3, 10, 20, 30});
  ml_standardize_data(X, 6, Zs, Xraw);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(std_->data[i], Zs->data[i], 1e-15) << i;

  // With option 2 instead of 3 the raw copy comes back empty, even though the holder was filled by
  // the call before.
  ml_prepare_missing(Z, table, size, 2, 2, code, std_, sub, raw);
  EXPECT_EQ(runtime::rows(raw.get()), 0);
  EXPECT_EQ(runtime::cols(raw.get()), 0);

  // A group without an observed cell has no mean: NaN, as a constant column.
  column(Z, {1, 2, 3, code, code, code});
  ml_prepare_missing(Z, table, size, 2, 2, code, std_, sub, raw);
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(sub->data[i])) << i;
  // The gap is filled with 4, so the column has no spread and standardising divides zero by zero.
  column(Z, {4, 4, code, 4, 4, 4});
  ml_prepare_missing(Z, table, size, 2, 2, code, std_, sub, raw);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(std_->data[i])) << i;
}

TEST(ImputeMissingCells, TheLineThroughTheObservedExtremes) {
  const double code = -9, span[2] = {1, 4};
  ArrayHolder<double> Z, std_, raw;
  column(raw, {2, code, 6, 4});
  column(std_, {-0.5, 0.1, 0.5, 0});
  column(Z, {2, code, 6, 4});
  ml_impute_missing_cells(Z, std_, raw, span, 1, code);
  // The line runs from (-0.5, 2) to (0.5, 6), a slope of 4, so 0.1 maps to 2 + 0.6 * 4 = 4.4.
  // Observed cells keep their values.
  const double expected[4] = {2, 4.4, 6, 4};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Z->data[i], expected[i]) << i;
  EXPECT_EQ(Z->data[0], 2);
  EXPECT_EQ(Z->data[2], 6);

  // Ties: the first of the equal extremes anchors the line.
  column(raw, {6, code, 2, 6, 2});
  column(std_, {0.5, 0.1, -0.5, 0.9, -0.9});
  column(Z, {6, code, 2, 6, 2});
  const double five[2] = {1, 5};
  // Anchored at the later extremes, 0.9 and -0.9, the line would give about 4.22 instead.
  ml_impute_missing_cells(Z, std_, raw, five, 1, code);
  EXPECT_DOUBLE_EQ(Z->data[1], 4.4);
}

}  // namespace
}  // namespace velmora::multilevel::testing
