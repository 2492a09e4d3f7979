// The interleaved column z-scores give the runtime's bit for bit.
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

#include "mg_zscores.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

// Feeds each test matrix to the runtime's zscore_columns and to zscore_columns_interleaved, then
// compares the two results byte by byte. The interleaved routine runs twice, once into a separate
// array and once with one array as both input and output. Each case starts from random values, and
// its edit then plants the awkward ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ZscoresInterleaved, EqualsTheRuntimeBitForBit) {
  struct Case {
    const char* name;
    int m, n;
    void (*edit)(DynArrayF64* X);
  };
  const Case cases[] = {
      {"random", 37, 9, [](DynArrayF64*) {}},  // a run of four columns twice, then one
      {"no row", 0, 5, [](DynArrayF64*) {}},
      {"one row", 1, 5, [](DynArrayF64* X) { elem(X, 1, 2) = kNaN, elem(X, 1, 4) = kInf; }},
      {"constant and signed-zero columns", 6, 5,
       [](DynArrayF64* X) {
         // Column 5 holds 0.0 in the odd rows and -0.0 in the even ones: equal values whose bits
         // differ.
         for (int r = 1; r <= 6; ++r) elem(X, r, 1) = 0.7, elem(X, r, 3) = -0.0, elem(X, r, 5) = r % 2 ? 0.0 : -0.0;
       }},
      {"NaN and infinity", 12, 6, [](DynArrayF64* X) { elem(X, 5, 2) = kNaN, elem(X, 9, 6) = -kInf; }},
      // Near the overflow and underflow ranges the sum of squares rescales.
      {"huge and tiny values", 10, 4,
       [](DynArrayF64* X) {
         for (int r = 1; r <= 10; ++r) elem(X, r, 1) *= 1e306, elem(X, r, 3) *= 1e-300;
       }},
  };
  // One generator serves the cases in turn, so a new case or a changed shape alters the random
  // input of the cases after it.
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> X, expected, got, in_place;
    resize_2d(X.get(), c.m, c.n);
    for (int64_t k = 0; k < element_count(X.get()); ++k) X->data[k] = u(gen);
    c.edit(X);
    zscore_columns(X, expected);
    vb::zscore_columns_interleaved(X, got);
    resize_2d(in_place.get(), c.m, c.n);
    for (int64_t k = 0; k < element_count(X.get()); ++k) in_place->data[k] = X->data[k];
    vb::zscore_columns_interleaved(in_place, in_place);
    for (const DynArrayF64* z : {got.get(), in_place.get()}) {
      ASSERT_EQ(rows(z), rows(expected.get()));
      ASSERT_EQ(cols(z), cols(expected.get()));
      // Bytes are compared because == would call a NaN unequal to itself and 0.0 equal to -0.0.
      for (int64_t k = 0; k < element_count(z); ++k)
        EXPECT_EQ(0, std::memcmp(z->data + k, expected->data + k, sizeof(double)))
            << k << ": " << z->data[k] << " vs " << expected->data[k];
    }
  }
}

}  // namespace
