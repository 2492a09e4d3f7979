// The shared stages on this engine's scale: the worked group coding, the
// per-group z-scores and the missing-data preparation, and the equality
// matrix over the labels that occur.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mg_sample_fixture.h"
#include "reg_stages.h"
#include <velmora/runtime/linalg/products.h>

namespace velmora::regularized {
namespace {

using basic::testing::column_of;
using basic::testing::elements_of;
using basic::testing::matrix;
using basic::testing::RowTable;
using basic::testing::sizes_of;
using runtime::ArrayHolder;
using runtime::elem;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kCode = -9999;

TEST(RegStages, GroupCodingWorkedExample) {
  auto G = matrix(4, 1, {3, 1, 3, 2});
  double codes[100], sizes[100], C = 0, ranges[200];
  int32_t code_count = 0, size_count = 0, range_size[2] = {7, 7};
  ArrayHolder<double> sorted, order, indicator;
  reg_code_groups(G, 2, codes, &code_count, sizes, &size_count, &C, sorted, order, ranges, range_size,
                  indicator);
  EXPECT_EQ(C, 3);
  EXPECT_EQ(code_count, 3);
  EXPECT_EQ(std::vector<double>(codes, codes + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(sizes, sizes + 3), (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(elements_of(order), (std::vector<double>{2, 4, 1, 3}));
  EXPECT_EQ(std::vector<double>(ranges, ranges + 6), (std::vector<double>{1, 2, 3, 1, 2, 4}));
  EXPECT_EQ(range_size[0], 3);
  EXPECT_EQ(range_size[1], 2);
  EXPECT_EQ(sizes_of(indicator), (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(elem(indicator.get(), 4, 5), 1.0);
  EXPECT_EQ(elem(indicator.get(), 4, 1), 0.0);
}

// Groups of 3 and 2 rows, J = 2: z-scores with the population deviation in
// each block, zeros elsewhere; a constant column becomes zeros.
TEST(RegStages, StandardiseTwoGroups) {
  auto Z = matrix(5, 2, {1, 2, 3, 10, 20, 4, 4, 4, 7, 9});
  RowTable table{{1, 3}, {4, 5}};
  ArrayHolder<double> out;
  reg_standardize_groups(Z, table.elements.data(), table.size, 2, 2, 5, out);
  EXPECT_EQ(sizes_of(out), (std::vector<int32_t>{5, 4}));
  const double a = std::sqrt(1.5);  // 1 / population sd of 1, 2, 3
  EXPECT_EQ(column_of(out, 1), (std::vector<double>{-1 * (1 / std::sqrt(2.0 / 3)), 0, 1 / std::sqrt(2.0 / 3), 0, 0}));
  EXPECT_NEAR(elem(out.get(), 3, 1), a, 1e-15);
  EXPECT_EQ(column_of(out, 2), (std::vector<double>{0, 0, 0, 0, 0}));
  EXPECT_EQ(column_of(out, 3), (std::vector<double>{0, 0, 0, -1, 1}));
  EXPECT_EQ(column_of(out, 4), (std::vector<double>{0, 0, 0, -1, 1}));
  for (int j = 1; j <= 4; ++j) {
    const int g = (j - 1) / 2, f = g == 0 ? 1 : 4, n = g == 0 ? 3 : 2;
    double ss = 0;
    for (int i = f; i < f + n; ++i) ss += elem(out.get(), i, j) * elem(out.get(), i, j);
    if (j != 2) EXPECT_NEAR(ss, n, 1e-13) << j;
  }
}

TEST(RegStages, PrepareMissingWorkedExample) {
  // Observed 1, 2, 3 and one missing cell in a group of 4; a second,
  // constant column.
  auto Z = matrix(4, 2, {1, kCode, 2, 3, 5, 5, 5, 5});
  RowTable one{{1, 4}};
  const std::vector<double> sizes{4};
  for (double moption : {2.0, 3.0}) {
    ArrayHolder<double> block, filled, raw;
    reg_prepare_missing(Z, one.elements.data(), one.size, 2, sizes.data(), 1, 4, moption, kCode, block,
                        filled, raw);
    EXPECT_EQ(column_of(filled, 1), (std::vector<double>{1, 2, 2, 3}));
    const double sd = std::sqrt(2.0 / 4);
    EXPECT_EQ(column_of(block, 1), (std::vector<double>{(-1) * (1 / sd), 0, 0, 1 * (1 / sd)}));
    EXPECT_EQ(column_of(block, 2), (std::vector<double>{0, 0, 0, 0}));
    if (moption == 2) {
      EXPECT_EQ(sizes_of(raw), (std::vector<int32_t>{0, 0}));
    } else {
      EXPECT_EQ(elements_of(raw), elements_of(Z));
    }
  }
  // Under a NaN code the NaN cells are the missing ones.
  auto N = matrix(4, 1, {1, kNan, 2, 3});
  ArrayHolder<double> block, filled, raw;
  reg_prepare_missing(N, one.elements.data(), one.size, 1, sizes.data(), 1, 4, 2, kNan, block, filled,
                      raw);
  EXPECT_EQ(column_of(filled, 1), (std::vector<double>{1, 2, 2, 3}));
}

TEST(RegStages, EqualityMatrixVisitsOnlyLabelsThatOccur) {
  // Labels 1 and 3, a huge label, and free cells; column-major free list
  // 1, 99, 3, 1, 1e9, 3.
  auto pattern = matrix(2, 4, {1, 99, 0, 3, 1, 1e9, 0.5, 3});
  ArrayHolder<double> T;
  double labelled = -1, largest = -1;
  reg_list_free_parameters(pattern, T, &labelled, &largest);
  ASSERT_EQ(sizes_of(T), (std::vector<int32_t>{6, 6}));
  EXPECT_EQ(labelled, 5);
  EXPECT_EQ(largest, 1e9);
  auto a = matrix(6, 1, {2, 7, 4, 6, 5, 8});
  ArrayHolder<double> merged;
  runtime::matvec(T, a, merged);
  EXPECT_EQ(elements_of(merged), (std::vector<double>{4, 7, 6, 4, 5, 6}));
}

}  // namespace
}  // namespace velmora::regularized
