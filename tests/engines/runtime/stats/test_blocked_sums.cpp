// The two summation orders: the blocked one adds each block of 1024 from its
// own first element and then the block sums in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/stats/reductions.h"

namespace velmora::runtime {
namespace {

// 1.0, zeros, and two halves of the last bit at positions p and p + 1.
std::vector<double> with_tail(int64_t n, int64_t p) {
  std::vector<double> x(size_t(n), 0.0);
  x[0] = 1.0;
  x[size_t(p)] = x[size_t(p) + 1] = 0x1p-53;
  return x;
}

TEST(BlockedSums, BlocksStartFromTheirOwnFirstElement) {
  struct Case {
    int64_t n, tail;
    double blocked, sequential;
  };
  for (const Case& c : {Case{1026, 1024, 1.0000000000000002, 1.0}, Case{1024, 1022, 1.0, 1.0},
                        Case{2048, 1024, 1.0000000000000002, 1.0},
                        Case{2500, 2048, 1.0000000000000002, 1.0}}) {
    SCOPED_TRACE(c.n);
    const std::vector<double> x = with_tail(c.n, c.tail);
    EXPECT_EQ(sum_run(x.data(), c.n, SumOrder::Blocked), c.blocked);
    EXPECT_EQ(sum_run(x.data(), c.n, SumOrder::Sequential), c.sequential);
  }
}

TEST(BlockedSums, EmptyRunsAndShapes) {
  ArrayHolder<double> X;
  resize_2d(X.get(), 0, 3);
  ArrayHolder<double> out;
  column_sums(X, out, SumOrder::Blocked);
  ASSERT_EQ(cols(out.get()), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out->data[k], 0.0);
  EXPECT_EQ(sum_first(X, 0), 0.0);
  EXPECT_EQ(sum_row(X), 0.0);

  resize_2d(X.get(), 1, 3);
  X->data[0] = 1; X->data[1] = 2; X->data[2] = 4;
  column_sums(X, out, SumOrder::Blocked);
  EXPECT_EQ(std::vector<double>(out->data, out->data + 3), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(sum_row(X), 7.0);
  EXPECT_EQ(sum_first(X, 2), 3.0);
}

// Columns summed side by side keep every column's own order: the tail of
// the last bit survives in the blocked order only, in each of six columns.
TEST(BlockedSums, ColumnSumsEqualTheRunSumOfEveryColumn) {
  for (int64_t m : {int64_t(1), int64_t(1026), int64_t(2500)}) {
    SCOPED_TRACE(m);
    ArrayHolder<double> X, out;
    resize_2d(X.get(), m, 6);
    for (int64_t j = 0; j < 6; ++j) {
      const std::vector<double> x = m > 1 ? with_tail(m, 1024 - 2 + 2 * (j % 2)) : std::vector<double>{1.0};
      for (int64_t i = 0; i < m; ++i) X->data[j * m + i] = x[size_t(i)] * double(j + 1);
    }
    for (SumOrder order : {SumOrder::Blocked, SumOrder::Sequential}) {
      column_sums(X, out, order);
      for (int64_t j = 0; j < 6; ++j) EXPECT_EQ(out->data[j], sum_run(X->data + j * m, m, order)) << j;
    }
  }
}

// The order argument reaches the mean: the blocks run over the values that
// take part, so a NaN before the tail moves the block border.
TEST(BlockedSums, MeanOmittingNaNInEitherOrder) {
  ArrayHolder<double> x(1);
  const std::vector<double> v = with_tail(1026, 1024);
  resize_1d(x.get(), 1026);
  std::copy(v.begin(), v.end(), x->data);
  EXPECT_EQ(mean_omit_nan(x, SumOrder::Blocked), 1.0000000000000002 / 1026);
  EXPECT_EQ(mean_omit_nan(x), 1.0 / 1026);
  x->data[5] = std::numeric_limits<double>::quiet_NaN();
  // 1025 values: the tail is split between the blocks and each half is lost.
  EXPECT_EQ(mean_omit_nan(x, SumOrder::Blocked), 1.0 / 1025);
}

}  // namespace
}  // namespace velmora::runtime
