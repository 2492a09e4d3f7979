// The sign test of a sample's component and the reflection of a block by
// row and column signs: zeros stay +0, a NaN sum reflects nothing, the row
// signs turn the products they name, and a block past the array is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmora/runtime.h"
#include "velmora/runtime/bootstrap/sample_signs.h"

using namespace velmora::runtime;

namespace {

void fill(DynArrayF64* a, int32_t m, int32_t n, const std::vector<double>& v) {
  resize_2d(a, m, n);
  for (int64_t k = 0; k < int64_t(v.size()); ++k) a->data[k] = v[size_t(k)];
}

TEST(SampleSigns, PointsAgainstSumsTheColumnsRowsAndTheirSigns) {
  ArrayHolder<double> est, ref;
  // Column 1 rows 0..3: products -0.5, +0.2, -0.1, +9 (row 3 outside the
  // block tested below).
  fill(est, 4, 2, {1, 1, 1, 1, -1, 2, 1, 3});
  fill(ref, 4, 2, {1, 1, 1, 1, 0.5, 0.1, -0.1, 3});
  EXPECT_FALSE(points_against(est, ref, 0, 0, 4));
  EXPECT_TRUE(points_against(est, ref, 1, 0, 3));
  EXPECT_FALSE(points_against(est, ref, 1, 0, 4));
  // A block reaching past the rows is cut to them.
  EXPECT_FALSE(points_against(est, ref, 1, 1, 10));
  // The second row's product turned: -0.5 - 0.2 - 0.1 over the first three.
  const int8_t signs[4] = {1, -1, 1, 1};
  EXPECT_TRUE(points_against(est, ref, 1, 0, 3, signs));
  const int8_t turn[2] = {-1, -1};
  EXPECT_FALSE(points_against(est, ref, 1, 0, 2, turn));
  // A NaN sum, a column outside either array or arrays of other rows: no reflection.
  est->data[5] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(points_against(est, ref, 1, 0, 3));
  EXPECT_FALSE(points_against(est, ref, 2, 0, 3));
  ArrayHolder<double> other;
  fill(other, 3, 2, {1, 1, 1, -1, -1, -1});
  EXPECT_FALSE(points_against(other, ref, 1, 0, 3));
}

TEST(SampleSigns, ReflectBlockNegatesByBothSignsAndKeepsZeros) {
  ArrayHolder<double> a;
  // 3 x 3, column-major, with a(2, 1) = 0.
  fill(a, 3, 3, {1, 11, 21, 2, 12, 0, 3, 13, 23});
  const int8_t rows[2] = {-1, 1}, cols[3] = {1, -1, -1};
  reflect_block(a, 1, 2, 0, 3, rows, cols);
  std::vector<double> want = {1, -11, 21, 2, 12, 0, 3, 13, -23};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(a->data[k], want[size_t(k)]) << k;
  EXPECT_FALSE(std::signbit(a->data[5]));
  // A block past the array is cut to it; null signs are all +1.
  reflect_block(a, 2, 5, 1, 5, nullptr, cols);
  want[8] = 23;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(a->data[k], want[size_t(k)]) << k;
  reflect_block(a, 0, 3, 0, 3, nullptr, nullptr);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(a->data[k], want[size_t(k)]) << k;
}

TEST(SampleSigns, ComponentSignsAndFixingCodes) {
  ComponentSigns s;
  s.reset(4);
  EXPECT_FALSE(s.any_reflected);
  s.reflect(2);
  EXPECT_TRUE(s.any_reflected);
  EXPECT_EQ(*s.at(2), -1);
  s.reset(4);
  EXPECT_FALSE(s.any_reflected);
  EXPECT_EQ(*s.at(2), 1);
  EXPECT_FALSE(sign_fixed_by(0, 5));
  EXPECT_TRUE(sign_fixed_by(1, 5));
  EXPECT_TRUE(sign_fixed_by(5.7, 5));
  EXPECT_FALSE(sign_fixed_by(6, 5));
  EXPECT_FALSE(sign_fixed_by(-2, 5));
  EXPECT_FALSE(sign_fixed_by(std::numeric_limits<double>::quiet_NaN(), 5));
}

}  // namespace
