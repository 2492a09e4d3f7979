// Per-group standardisation into the group block layout, for continuous
// samples and for samples with nominal or ordinal indicators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <velmora/runtime/run/engine_state.h>

#include "mg_sample_fixture.h"
#include "mg_standardize.h"

namespace velmora::basic {
namespace {

using runtime::elem;
using testing::ArrayHolder;
using testing::block_layout_fault;
using testing::column_of;
using testing::elements_of;
using testing::matrix;
using testing::RowTable;
using testing::sizes_of;

// Half the square root of 2: what two rows d apart standardise to. Their deviations are -d/2 and
// d/2, and the column is divided by the root of its sum of squares, not by a standard deviation.
constexpr double kHalfRoot2 = 0.7071067811865475;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal to within 4 units in the last place, element by element.
void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  // A fatal assertion leaves only this helper, before the loop can index past the shorter vector;
  // the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << "element " << k;
}

// A sample of uneven values: three groups of 4, 6 and 5 rows, J = 3.
struct ThreeGroups {
  // Each pair is a group's first and last row, 1-based and inclusive. The table stores all the
  // first rows ahead of all the last rows.
  RowTable table{{1, 4}, {5, 10}, {11, 15}};
  ArrayHolder<double> Z;
  ThreeGroups() {
    runtime::resize_2d(Z.get(), 15, 3);
    // The fixed seed gives every instance the same sample. The unsigned product wraps modulo 2^32,
    // s >> 8 stays below 2^24, and so the values lie from -100 up to, but not including, 156.
    uint32_t s = 12345;
    for (int k = 0; k < 45; ++k) {
      s = s * 1103515245u + 12345u;
      Z->data[k] = double(s >> 8) / 65536.0 - 100.0;
    }
  }
};

TEST(StandardizeGroups, TwoGroupsFillOnlyTheirBlocks) {
  RowTable table{{1, 3}, {4, 5}};
  auto Z = matrix(5, 2, {1, 2, 4, 10, 20, 3, 3.5, -1, 7, 7.25});
  ArrayHolder<double> out;
  // The three counts are columns, groups and rows, in that order. The result has a row per sample
  // row and a block of columns per group, here 5 by 2 * 2.
  mg_standardize_groups(Z, table.elements.data(), table.size, 2, 2, 5, out);
  ASSERT_EQ(sizes_of(out), (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(block_layout_fault(out, table, 2), "");
  // Rows 4 and 5 of column 1 hold 10 and 20, and group 2's block starts at column 3. Mean 15
  // leaves -5 and 5, whose length is the root of 50, hence -0.7071 and 0.7071.
  EXPECT_DOUBLE_EQ(elem(out.get(), 4, 3), -kHalfRoot2);
  EXPECT_DOUBLE_EQ(elem(out.get(), 5, 3), kHalfRoot2);
}

TEST(StandardizeGroups, EveryBlockColumnHasMeanZeroAndUnitLength) {
  ThreeGroups s;
  ArrayHolder<double> out;
  mg_standardize_groups(s.Z, s.table.elements.data(), s.table.size, 3, 3, 15, out);
  ASSERT_EQ(sizes_of(out), (std::vector<int32_t>{15, 9}));
  EXPECT_EQ(block_layout_fault(out, s.table, 3), "");
}

TEST(StandardizeGroups, OneGroupDegenerateColumnsAndRows) {
  // Columns {1, 2, 3} and the constant {5, 5, 5}; the deviation of the
  // constant column is 0 and taken as 1.
  RowTable one{{1, 3}};
  auto Z = matrix(3, 2, {1, 2, 3, 5, 5, 5});
  ArrayHolder<double> out;
  mg_standardize_groups(Z, one.elements.data(), one.size, 2, 1, 3, out);
  expect_values(column_of(out, 1), {-kHalfRoot2, 0, kHalfRoot2});
  EXPECT_EQ(column_of(out, 2), (std::vector<double>{0, 0, 0}));

  // A group of one row gives a row of zeros, NaN for a non-finite value.
  RowTable split{{1, 2}, {3, 3}};
  // The values run column by column, so row 3, alone in the second group, holds 8 and infinity.
  // Less their own means they become 0 and NaN.
  auto W = matrix(3, 2, {1, 2, 8, 4, 6, kInf});
  mg_standardize_groups(W, split.elements.data(), split.size, 2, 2, 3, out);
  EXPECT_EQ(elem(out.get(), 3, 3), 0.0);
  EXPECT_TRUE(std::isnan(elem(out.get(), 3, 4)));
  // Row 3 lies outside group 1's block. The reused array held 0.7071 here after the first call, so
  // the old value must be cleared.
  EXPECT_EQ(elem(out.get(), 3, 1), 0.0);
  EXPECT_DOUBLE_EQ(elem(out.get(), 1, 1), -kHalfRoot2);
}

TEST(StandardizeGroupsNonmetric, DeliversTheSampleInTheShapesOfADraw) {
  ThreeGroups s;
  // Column 2 of group 1 holds category codes.
  for (int i = 0; i < 4; ++i) s.Z->data[15 + i] = 1 + i % 3;
  ArrayHolder<double> plain, standardized, data_scale, oob;
  double oob_total = -1;
  // The outputs start at values the call should not leave behind. The fourth count lies beyond the
  // three groups and must keep its 7.
  double counts[4] = {7, 7, 7, 7};
  int32_t group_count = -1;
  // Restarts the random stream ahead of both calls, so that the draw at the end shows whether
  // either consumed a number.
  runtime::initialize_engine();
  mg_standardize_groups(s.Z, s.table.elements.data(), s.table.size, 3, 3, 15, plain);
  mg_standardize_groups_nonmetric(s.Z, s.table.elements.data(), s.table.size, 3, 3, 15,
                                  standardized, data_scale, oob, &oob_total, counts,
                                  &group_count);

  EXPECT_EQ(elements_of(standardized), elements_of(plain));
  EXPECT_EQ(block_layout_fault(standardized, s.table, 3), "");
  ASSERT_EQ(sizes_of(data_scale), (std::vector<int32_t>{15, 9}));
  EXPECT_EQ(block_layout_fault(data_scale, s.table, 3, false), "");
  // The unstandardised values are moved, not changed: g counts from 0 while i and j count from 1,
  // so indicator 2 of the second group is found in column 1 * 3 + 2 = 5.
  for (int64_t g = 0; g < 3; ++g)
    for (int64_t j = 1; j <= 3; ++j)
      for (int64_t i = int64_t(s.table.elements[g]); i <= int64_t(s.table.elements[3 + g]); ++i)
        EXPECT_EQ(elem(data_scale.get(), i, g * 3 + j), elem(s.Z.get(), i, j));
  // The codes of group 1 run 1, 2, 3, 1, so its third row keeps the code 3.
  EXPECT_EQ(column_of(data_scale, 2)[2], 3.0);

  // With no out-of-bag rows the array still has its full width, one column per indicator and
  // group.
  EXPECT_EQ(sizes_of(oob), (std::vector<int32_t>{0, 9}));
  EXPECT_EQ(oob_total, 0.0);
  EXPECT_EQ(std::vector<double>(counts, counts + 4), (std::vector<double>{0, 0, 0, 7}));
  EXPECT_EQ(group_count, 3);
  // Nothing is drawn: the stream is where a fresh one starts.
  EXPECT_EQ(runtime::uniform_draw(), 0.8147236863931789);
}

TEST(StandardizeGroupsNonmetric, OneGroupWithConstantColumn) {
  RowTable one{{1, 3}};
  auto Z = matrix(3, 2, {1, 2, 3, 4, 4, 4});
  ArrayHolder<double> standardized, data_scale, oob;
  double oob_total = -1, counts[1] = {9};
  int32_t group_count = 0;
  mg_standardize_groups_nonmetric(Z, one.elements.data(), one.size, 2, 1, 3, standardized,
                                  data_scale, oob, &oob_total, counts, &group_count);
  expect_values(elements_of(standardized), {-kHalfRoot2, 0, kHalfRoot2, 0, 0, 0});
  // With a single group the block layout is that of the sample itself, so the arrays match element
  // by element.
  EXPECT_EQ(elements_of(data_scale), elements_of(Z));
  EXPECT_EQ(sizes_of(oob), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(counts[0], 0.0);
  EXPECT_EQ(group_count, 1);
}

}  // namespace
}  // namespace velmora::basic
