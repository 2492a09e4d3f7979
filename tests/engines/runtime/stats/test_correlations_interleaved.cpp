// Column correlations with their sums run side by side equal, bit for bit,
// the plain one-sum-at-a-time computation below, whether centred in a copy
// or in place, and whatever columns stand beside a pair.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

using namespace velmora::runtime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Centre every column, then each cross-product started from the first rows'
// product; scaled by the roots of the diagonal and clamped to [-1, 1].
void plain_correlations(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t n = rows(X), p = cols(X);
  std::vector<double> c(X->data, X->data + n * p);
  resize_2d(out, p, p);
  double* R = out->data;
  for (int64_t k = 0; k < p * p; ++k) R[k] = 0.0;
  if (n >= 2) {
    for (int64_t j = 0; j < p; ++j) {
      double* col = c.data() + j * n;
      double s = col[0];
      for (int64_t i = 1; i < n; ++i) s += col[i];
      const double mean = s / static_cast<double>(n);
      for (int64_t i = 0; i < n; ++i) col[i] -= mean;
    }
    const double divisor = static_cast<double>(n - 1);
    for (int64_t j = 0; j < p; ++j)
      for (int64_t i = j; i < p; ++i) {
        const double *ci = c.data() + i * n, *cj = c.data() + j * n;
        double t = ci[0] * cj[0];
        for (int64_t r = 1; r < n; ++r) t += ci[r] * cj[r];
        R[i + j * p] = t / divisor;
      }
  } else {
    for (int64_t k = 0; k < p * p; ++k) R[k] = nan_value();
  }
  std::vector<double> d(static_cast<std::size_t>(p));
  for (int64_t j = 0; j < p; ++j) d[std::size_t(j)] = std::sqrt(R[j + j * p]);
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = j + 1; i < p; ++i) {
      double v = (R[i + j * p] / d[std::size_t(i)]) / d[std::size_t(j)];
      if (std::fabs(v) > 1.0) v = v / std::fabs(v);
      R[i + j * p] = v;
      R[j + i * p] = v;
    }
    R[j + j * p] = R[j + j * p] > 0.0 ? 1.0 : nan_value();
  }
}

void expect_same_bits(const DynArrayF64* X) {
  ArrayHolder<double> a, b, c, work;
  plain_correlations(X, a);
  column_correlations(X, b, work);
  column_correlations(X, c);
  for (int64_t k = 0; k < element_count(c.get()); ++k) EXPECT_EQ(0, std::memcmp(c->data + k, b->data + k, 8));
  // Centred where it lies, a copy gives the same bits.
  ArrayHolder<double> own, d;
  resize_2d(own.get(), rows(X), cols(X));
  std::copy(X->data, X->data + element_count(X), own->data);
  column_correlations_in_place(own, d);
  ASSERT_EQ(element_count(d.get()), element_count(b.get()));
  for (int64_t k = 0; k < element_count(d.get()); ++k) EXPECT_EQ(0, std::memcmp(d->data + k, b->data + k, 8));
  // A pair does not depend on the columns beside it: every other column's
  // own correlations are their block of the whole matrix.
  const int64_t n = rows(X), p = cols(X), q = (p + 1) / 2;
  ArrayHolder<double> some, e;
  resize_2d(some.get(), n, q);
  for (int64_t j = 0; j < q; ++j) std::copy(X->data + 2 * j * n, X->data + (2 * j + 1) * n, some->data + j * n);
  column_correlations(some, e);
  for (int64_t j = 0; j < q; ++j)
    for (int64_t i = 0; i < q; ++i)
      EXPECT_EQ(0, std::memcmp(&elem(e.get(), i + 1, j + 1), &elem(b.get(), 2 * i + 1, 2 * j + 1), 8)) << i << " " << j;
  ASSERT_EQ(rows(b.get()), rows(a.get()));
  ASSERT_EQ(cols(b.get()), cols(a.get()));
  for (int64_t k = 0; k < element_count(a.get()); ++k) {
    uint64_t x, y;
    std::memcpy(&x, a->data + k, 8);
    std::memcpy(&y, b->data + k, 8);
    EXPECT_EQ(x, y) << "element " << k << ": " << a->data[k] << " vs " << b->data[k];
  }
}

TEST(ColumnCorrelationsInterleaved, EqualThePlainSumsBitForBit) {
  struct Case {
    const char* name;
    int n, p;
    void (*edit)(DynArrayF64* X);
  };
  const Case cases[] = {
      // 13 columns: runs of eight, two and one below every diagonal.
      {"random", 37, 13, [](DynArrayF64*) {}},
      {"one column", 5, 1, [](DynArrayF64*) {}},
      {"two rows", 2, 6, [](DynArrayF64*) {}},
      {"one row", 1, 4, [](DynArrayF64*) {}},
      {"no row", 0, 3, [](DynArrayF64*) {}},
      // A constant column has no spread: its correlations are NaN.
      {"constant column",  9, 5, [](DynArrayF64* X) { for (int r = 1; r <= 9; ++r) elem(X, r, 2) = 0.3; }},
      // Centred columns (+0, -0, 2, -2) and (-1, 1, -0, +0): every product is
      // -0.0, so the cross-product started from the first one is -0.0.
      {"signed zeros", 4, 3,
       [](DynArrayF64* X) {
         const double a[4] = {0.0, -0.0, 2, -2}, b[4] = {-1, 1, -0.0, 0.0};
         for (int r = 1; r <= 4; ++r) elem(X, r, 1) = a[r - 1], elem(X, r, 2) = b[r - 1];
       }},
      {"NaN and infinity", 11, 10, [](DynArrayF64* X) { elem(X, 4, 3) = kNaN, elem(X, 7, 9) = -kInf; }},
      {"perfect correlation", 8, 3,
       [](DynArrayF64* X) { for (int r = 1; r <= 8; ++r) elem(X, r, 3) = -3 * elem(X, r, 1); }},
  };
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-2, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> X;
    resize_2d(X.get(), c.n, c.p);
    for (int64_t k = 0; k < element_count(X.get()); ++k) X->data[k] = u(gen);
    c.edit(X);
    expect_same_bits(X);
  }
}

}  // namespace
