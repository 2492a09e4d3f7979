// The interleaved column correlations give the runtime's bit for bit.
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

#include "mg_column_correlations.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_same_bits(const DynArrayF64* X) {
  ArrayHolder<double> a, b, work;
  column_correlations(X, a);
  vb::column_correlations_interleaved(X, b, work);
  ASSERT_EQ(rows(b.get()), rows(a.get()));
  ASSERT_EQ(cols(b.get()), cols(a.get()));
  for (int64_t k = 0; k < element_count(a.get()); ++k) {
    uint64_t x, y;
    std::memcpy(&x, a->data + k, 8);
    std::memcpy(&y, b->data + k, 8);
    EXPECT_EQ(x, y) << "element " << k << ": " << a->data[k] << " vs " << b->data[k];
  }
}

TEST(ColumnCorrelationsInterleaved, EqualsTheRuntimeBitForBit) {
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
