/*
 * Checks the array builders against small matrices worked by hand. A test fills an input record,
 * runs a builder and reads the result back through contents and dims, so both the values and the
 * shape are compared. Elements are listed down the columns, and the positions that go in or come
 * out count from 1. Most tests pass the same output record to several calls in turn, so a builder
 * must also replace the shape and values an earlier call left there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmora/runtime.h"

using namespace velmora::runtime;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();

template <class T>
std::vector<T> contents(const DynArray<T>* a) {
  return std::vector<T>(a->data, a->data + element_count(a));
}
// The number of dimensions is compared too: an empty row {1, 0} and an empty vector {0} hold the
// same elements but do not match.
template <class T>
std::vector<int32_t> dims(const DynArray<T>* a) {
  return {a->size, a->size + a->num_dimensions};
}

// An m x n matrix from its elements in column-major order.
template <class T>
void fill(DynArray<T>* a, int64_t m, int64_t n, const std::vector<T>& v) {
  // Resize first, since it sets the room the copy writes into; v must hold exactly m * n elements.
  resize_2d(a, m, n);
  std::copy(v.begin(), v.end(), a->data);
}
} // namespace

TEST(Builders, FloatRange) {
  // The step is 1 and the last value does not pass b, so 1 : 4.6 stops at 4. With b =
  // 2.9999999999999996 the upper half is counted back from b, giving b - 1 and b rather than 2 and
  // 3. A NaN end gives an empty row.
  struct { double a, b; std::vector<double> want; } cases[] = {
      {1, 5, {1, 2, 3, 4, 5}},
      {1, 4.6, {1, 2, 3, 4}},
      {1, 4.4, {1, 2, 3, 4}},
      {1, 1.4, {1}},
      {3, 1, {}},
      {1, 0, {}},
      {2, 2, {2}},
      {0.5, 3, {0.5, 1.5, 2.5}},
      {0, 2.9999999999999996, {0, 1, 1.9999999999999996, 2.9999999999999996}},
      {-2, 3, {-2, -1, 0, 1, 2, 3}},
      {0, kNan, {}},
  };
  ArrayHolder<double> out(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " : " << c.b);
    float_range(c.a, c.b, out.get());
    EXPECT_EQ(dims(out.get()), (std::vector<int32_t>{1, int32_t(c.want.size())}));
    EXPECT_EQ(contents(out.get()), c.want);
  }
}

TEST(Builders, IdentityDiagAndDiagonal) {
  ArrayHolder<double> out(2);
  identity_matrix(-2, out.get());
  EXPECT_EQ(dims(out.get()), (std::vector<int32_t>{0, 0}));
  // A fractional size is cut down, not rounded: 2.9 gives a 2 x 2 matrix.
  identity_matrix(2.9, out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{1, 0, 0, 1}));

  ArrayHolder<double> v(2);
  fill(v.get(), 1, 3, {4, 5, 6});
  diag_matrix(v.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{4, 0, 0, 0, 5, 0, 0, 0, 6}));

  // Elements are numbered 1, 2, 3 and on down the columns, so the diagonal steps by m + 1: 1, 5, 9
  // for m = 3 and 1, 7, 13 for m = 5.
  struct { int m, n; std::vector<double> want; } cases[] = {
      {3, 5, {1, 5, 9}}, {5, 3, {1, 7, 13}}, {4, 0, {}}, {1, 1, {1}}};
  ArrayHolder<double> A(2), d(1);
  for (const auto& c : cases) {
    std::vector<double> e(c.m * c.n);
    for (size_t k = 0; k < e.size(); ++k) e[k] = double(k + 1);
    fill(A.get(), c.m, c.n, e);
    diagonal_of(A.get(), d.get());
    EXPECT_EQ(d->num_dimensions, 1);
    EXPECT_EQ(contents(d.get()), c.want) << c.m << "x" << c.n;
  }
}

TEST(Builders, RepeatAndStack) {
  ArrayHolder<double> x(2), out(2);
  fill(x.get(), 1, 2, {7, 8});
  double count = 0;
  repeat_rows(x.get(), &count, out.get());
  // Zero repeats still keep the column count.
  EXPECT_EQ(dims(out.get()), (std::vector<int32_t>{0, 2}));
  count = 3;
  repeat_rows(x.get(), &count, out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{7, 7, 7, 8, 8, 8}));

  fill(x.get(), 3, 2, {1, 2, 3, 4, 5, 6});
  count = 2;
  stack_two_columns(x.get(), &count, out.get());
  EXPECT_EQ(dims(out.get()), (std::vector<int32_t>{6, 2}));
  EXPECT_EQ(contents(out.get()), (std::vector<double>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
}

TEST(Builders, FindFamily) {
  ArrayHolder<double> X(2), values(1);
  ArrayHolder<int32_t> pos(1);
  // NaN differs from zero, so it is found at position 3, whereas -0.0 below equals zero and is
  // not.
  fill(X.get(), 2, 2, {0, 2, kNan, 0}); // [0 NaN; 2 0]
  find_nonzero_matrix(X.get(), pos.get());
  EXPECT_EQ(contents(pos.get()), (std::vector<int32_t>{2, 3}));
  fill(X.get(), 2, 3, {0, -0.0, 0, 0, 0, 0});
  find_nonzero_matrix(X.get(), pos.get());
  EXPECT_EQ(dims(pos.get()), (std::vector<int32_t>{0}));

  ArrayHolder<uint8_t> mask(2);
  fill(mask.get(), 1, 5, std::vector<uint8_t>(5, 0));
  find_true_row(mask.get(), pos.get());
  EXPECT_EQ(dims(pos.get()), (std::vector<int32_t>{1, 0}));
  fill(mask.get(), 1, 5, {0, 7, 0, 1, 1}); // any nonzero byte is true
  find_true_row(mask.get(), pos.get());
  EXPECT_EQ(contents(pos.get()), (std::vector<int32_t>{2, 4, 5}));
  find_true_matrix(mask.get(), pos.get());
  EXPECT_EQ(dims(pos.get()), (std::vector<int32_t>{3}));

  ArrayHolder<double> v(1);
  resize_1d(v.get(), 4);
  const double vals[] = {0, -0.0, kNan, 3};
  std::copy(vals, vals + 4, v->data);
  find_nonzero_vector(v.get(), pos.get());
  EXPECT_EQ(contents(pos.get()), (std::vector<int32_t>{3, 4}));
  nonzero_values(v.get(), values.get());
  ASSERT_EQ(element_count(values.get()), 2);
  // NaN is unequal to itself, so comparing whole vectors would fail here even on a right result.
  EXPECT_TRUE(std::isnan(values->data[0]));
  EXPECT_EQ(values->data[1], 3);
}

TEST(Builders, ElementOperations) {
  ArrayHolder<double> A(2), out(2);
  fill(A.get(), 2, 2, {1, -2, 3, 0.5});
  square_elements(A.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{1, 4, 9, 0.25}));

  fill(A.get(), 2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  // Works in place and clears the diagonal as well: of column 2, {3, 4}, only the 3 in row 1
  // stays.
  keep_strict_upper(A.get());
  EXPECT_EQ(contents(A.get()), (std::vector<double>{0, 0, 3, 0, 5, 6, 7, 8}));
  fill(A.get(), 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  keep_strict_lower(A.get());
  EXPECT_EQ(contents(A.get()), (std::vector<double>{0, 2, 3, 4, 0, 0, 7, 8}));
}

TEST(Builders, DeleteRows) {
  // Row numbers may come unsorted and repeated: {4, 1, 4} removes two rows, not three. Removing
  // every row leaves 0 x 3.
  struct { std::vector<int32_t> rows; std::vector<double> want; int32_t m; } cases[] = {
      {{2}, {1, 3, 4, 5, 7, 8, 9, 11, 12}, 3},
      {{4, 1, 4}, {2, 3, 6, 7, 10, 11}, 2},
      {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4},
      {{1, 2, 3, 4}, {}, 0},
  };
  ArrayHolder<double> X(2);
  ArrayHolder<int32_t> r(2);
  for (const auto& c : cases) {
    // delete_rows changes X itself, so it is filled again for each case.
    fill(X.get(), 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    fill(r.get(), 1, int64_t(c.rows.size()), c.rows);
    delete_rows(X.get(), r.get());
    EXPECT_EQ(dims(X.get()), (std::vector<int32_t>{c.m, 3}));
    EXPECT_EQ(contents(X.get()), c.want);
  }
}

// resize_zeroed leaves the fill out only where the growth gives a fresh
// block: whatever a record held before, every element comes back zero.
TEST(Builders, ResizeZeroedAfterAnyPastContents) {
  struct Case {
    const char* name;
    // Rows left by the resize between the fill with 5.0 and resize_zeroed; 0 empties the record.
    int64_t before_m, before_n, emptied_m, m, n;
  };
  const Case cases[] = {
      {"fresh record", 0, 0, 0, 7, 9},
      {"emptied, then grown past its block", 3, 3, 0, 10, 10},
      {"emptied, block large enough", 10, 10, 0, 5, 5},
      {"shrunk without emptying", 6, 6, 2, 4, 4},
      {"grown while holding values", 4, 4, 4, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> a;
    resize_2d(a.get(), c.before_m, c.before_n);
    // A nonzero value makes any element that is not cleared show up. In the 6 x 6 case the record
    // shrinks to 12 elements and then grows to 16, so the last four lie beyond its current count
    // but where a 5.0 was once written.
    for (int64_t k = 0; k < element_count(a.get()); ++k) a->data[k] = 5.0;
    resize_2d(a.get(), c.emptied_m, c.before_n);
    resize_zeroed(a.get(), c.m, c.n);
    EXPECT_EQ(dims(a.get()), (std::vector<int32_t>{int32_t(c.m), int32_t(c.n)}));
    EXPECT_EQ(contents(a.get()), std::vector<double>(size_t(c.m * c.n), 0.0));
  }
}
