// The kernels of the observed-sample quality block, in the blocked summation
// order engine_multilevel uses, on the worked numbers of its measures; and
// the restoring of the caller's row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "velmora/runtime.h"

namespace velmora::runtime {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

void column(DynArrayF64* a, int64_t m, int64_t n, const std::vector<double>& v) {
  resize_2d(a, m, n);
  for (int64_t e = 0; e < m * n; ++e) a->data[e] = v[size_t(e)];
}

TEST(QualityKernels, WorkedNumbersInTheBlockedOrder) {
  const std::vector<double> eight = {2, 4, 4, 4, 5, 5, 7, 9};
  struct Case {
    const char* name;
    std::function<double()> value;
    double want;
  };
  const Case cases[] = {
      {"vector_std", [&] {
         ArrayHolder<double> x(1);
         resize_1d(x.get(), 8);
         for (int k = 0; k < 8; ++k) x->data[k] = eight[size_t(k)];
         return vector_std(x, 8, SumOrder::Blocked);
       }, 2.138089935299395},
      {"column_var_pop", [&] {
         ArrayHolder<double> X, out;
         column(X, 8, 1, eight);
         column_var_pop(X, out, SumOrder::Blocked);
         return out->data[0];
       }, 4},
      {"mean_omit_nan", [] {
         ArrayHolder<double> x(1);
         resize_1d(x.get(), 3);
         x->data[0] = 1, x->data[1] = kNan, x->data[2] = 3;
         return mean_omit_nan(x, SumOrder::Blocked);
       }, 2},
      {"vif_by_block", [] {
         // Two centred unit-length columns of correlation 0.6.
         const double a = std::sqrt(0.5), s = std::sqrt(1 - 0.36);
         ArrayHolder<double> Z, pattern, flags, out;
         column(Z, 4, 2, {a, -a, 0, 0, 0.6 * a, -0.6 * a, s * a, -s * a});
         column(pattern, 2, 1, {1, 1});
         column(flags, 1, 1, {0});
         vif_by_block(Z, pattern, flags, 2, 1, out, SumOrder::Blocked);
         return out->data[0];
       }, 1.5625},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.value(), c.want, 1e-14) << c.name;
}

// Rows sorted by column 2, then column 1: the 1-3-2 sort of [0 | X].
TEST(QualityKernels, SortByTheSecondThenTheFirstColumn) {
  ArrayHolder<double> X;
  column(X, 4, 3, {0, 0, 0, 0, 1, 0, 5, 7, 2, 2, 1, kNan});
  sort_rows_lexical_132(X);
  const double want[4][2] = {{5, 1}, {0, 2}, {1, 2}, {7, kNan}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(elem(X.get(), r + 1, 2), want[r][0]);
    const double second = elem(X.get(), r + 1, 3);
    if (std::isnan(want[r][1])) EXPECT_TRUE(std::isnan(second));
    else EXPECT_EQ(second, want[r][1]);
  }
}

TEST(QualityKernels, RowsGoBackToTheCallersOrder) {
  ArrayHolder<double> grouped, order, out;
  column(grouped, 3, 2, {10, 20, 30, 1, 2, 3});
  column(order, 3, 1, {3, 1, 2});
  restore_row_order(grouped, order, out);
  const std::vector<double> want = {20, 30, 10, 2, 3, 1};
  for (int e = 0; e < 6; ++e) EXPECT_EQ(out->data[e], want[size_t(e)]);
  // A row number outside the rows is dropped, not written past the result.
  order->data[0] = 4;
  restore_row_order(grouped, order, out);
  EXPECT_EQ(out->data[0], 20);
  EXPECT_EQ(out->data[1], 30);
}

// Orders in place (copied whole) and out of place give what the plain
// loop gives, row by row: the result's rows that no entry names keep what
// they held, a row named twice takes its last entry, and a number outside
// the rows (or not a number) writes nothing; rows_in_place counts the
// leading rows such an order leaves where they are.
TEST(QualityKernels, RowOrdersInPlaceAndNotAsThePlainLoop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<double> order;
    int64_t in_place;
  } cases[] = {
      {"in place", {1, 2, 3, 4, 5}, 5},
      {"in place, shorter list", {1, 2, 3}, 3},
      {"in place, longer list", {1, 2, 3, 4, 5, 6, 7}, 5},
      {"reversed", {5, 4, 3, 2, 1}, 0},
      {"in place but the last", {1, 2, 3, 4, 4}, 4},
      {"a row named twice", {2, 2, 3, 1, 5}, 0},
      {"outside and not a number", {0, 6, nan, -1, 2.5}, 0},
      {"no entry", {}, 0},
  };
  ArrayHolder<double> grouped;
  column(grouped, 5, 3, {1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 100, 200, 300, 400, 500});
  for (const auto& c : cases) {
    ArrayHolder<double> order, out;
    column(order, int(c.order.size()), 1, c.order);
    EXPECT_EQ(rows_in_place(order, 5), c.in_place) << c.name;
    resize_2d(out.get(), 5, 3);
    std::vector<double> want(15, -7);
    for (int e = 0; e < 15; ++e) out->data[e] = -7;
    const int64_t listed = std::min<int64_t>(5, int64_t(c.order.size()));
    for (int col = 0; col < 3; ++col)
      for (int64_t i = 0; i < listed; ++i) {
        const double to = c.order[size_t(i)];
        if (to >= 1 && to <= 5) want[size_t(col * 5 + int64_t(to) - 1)] = grouped->data[col * 5 + i];
      }
    restore_row_order(grouped, order, out);
    ASSERT_EQ(rows(out.get()), 5) << c.name;
    ASSERT_EQ(cols(out.get()), 3) << c.name;
    for (int e = 0; e < 15; ++e) EXPECT_EQ(out->data[e], want[size_t(e)]) << c.name << " element " << e;
  }
}

}  // namespace
}  // namespace velmora::runtime
