// test_dif through the loaded module: pair order, moments and percentile
// bounds of the difference series, NaN replicates, and no write past the table.
#include "velmora/api/comparison.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

test_dif_fn load() {
  void* h = ::dlopen(ENGINE_COMPARISON_SO, RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  return reinterpret_cast<test_dif_fn>(::dlsym(h, TEST_DIF_SYMBOL));
}

constexpr double kCanary = 12345.5;

// Calls test_dif with one canary after the table; returns the table.
std::vector<double> call(const std::vector<double>& x, int32_t est, int32_t models) {
  test_dif_fn f = load();
  EXPECT_NE(f, nullptr);
  const int64_t n = comparison_table_count(models);
  std::vector<double> t(static_cast<size_t>(n) + 1, 0.0);
  t[n] = kCanary;
  const int32_t size[2] = {est, models};
  f(x.data(), size, t.data());
  EXPECT_EQ(t[n], kCanary);
  t.pop_back();
  return t;
}

TEST(TestDif, PairsInOrderWithMeanSdAndBounds) {
  // 40 replicates of three models: model 1 = r, model 2 = 2r, model 3 = 0.
  const int est = 40;
  std::vector<double> x(3 * est);
  for (int r = 0; r < est; ++r) {
    x[r] = r + 1;
    x[est + r] = 2 * (r + 1);
    x[2 * est + r] = 0;
  }
  const std::vector<double> t = call(x, est, 3);
  const int D = 3;
  auto cell = [&](int row, int col) { return t[col * D + row]; };
  const double pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  // differences: -(r), r, 2r for r = 1..40; mean 20.5 times the factor.
  const double factor[3] = {-1, 1, 2};
  const double sd = std::sqrt(est * (est + 1) / 12.0);  // of 1..40, divisor n - 1
  for (int j = 0; j < D; ++j) {
    EXPECT_EQ(cell(j, 0), pairs[j][0]);
    EXPECT_EQ(cell(j, 1), pairs[j][1]);
    EXPECT_DOUBLE_EQ(cell(j, 2), 20.5 * factor[j]);
    EXPECT_NEAR(cell(j, 3), sd * std::fabs(factor[j]), 1e-12);
    EXPECT_EQ(cell(j, 4), 0.0);
  }
  // positions: round(0.025 * 40) = 1, round(0.975 * 40) = 39.
  EXPECT_EQ(cell(0, 5), -40.0);
  EXPECT_EQ(cell(0, 6), -2.0);
  EXPECT_EQ(cell(1, 5), 1.0);
  EXPECT_EQ(cell(1, 6), 39.0);
  EXPECT_EQ(cell(2, 5), 2.0);
  EXPECT_EQ(cell(2, 6), 78.0);
}

TEST(TestDif, NanReplicateSortsLastAndSpoilsTheMoments) {
  std::vector<double> x = {1, 2, NAN, 0, 0, 0};
  const std::vector<double> t = call(x, 3, 2);
  EXPECT_TRUE(std::isnan(t[2]));
  EXPECT_TRUE(std::isnan(t[3]));
  EXPECT_EQ(t[5], 1.0);  // position max(1, round(0.075)) = 1
  EXPECT_TRUE(std::isnan(t[6]));  // position round(2.925) = 3 holds the NaN
}

TEST(TestDif, SingleModelOrEmptySeriesWritesNothing) {
  for (auto [est, m] : {std::pair{5, 1}, std::pair{0, 3}}) {
    test_dif_fn f = load();
    ASSERT_NE(f, nullptr);
    std::vector<double> x(10, 1.0), t(21, kCanary);
    const int32_t size[2] = {est, m};
    f(x.data(), size, t.data());
    for (double v : t) EXPECT_EQ(v, kCanary);
  }
}

}  // namespace
