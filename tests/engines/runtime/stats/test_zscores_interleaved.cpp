// Column z-scores with their sums run several columns at a time equal, bit
// for bit, the plain column-by-column sums below.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

using namespace velmora::runtime;

namespace {

// One column at a time: the mean from the first value down, the deviation's
// sum of squares rescaled as it goes.
void plain_zscores(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, m, n);
  for (int64_t j = 0; j < n; ++j) {
    const double* v = X->data + j * m;
    double s = m > 0 ? v[0] : 0.0;
    for (int64_t k = 1; k < m; ++k) s += v[k];
    const double mean = s / static_cast<double>(m);
    double sd;
    if (m == 0) {
      sd = nan_value();
    } else if (m == 1) {
      sd = std::isfinite(v[0]) ? 0.0 : nan_value();
    } else {
      double scale = 3.312168642111238e-170, ssq = 0.0;
      for (int64_t k = 0; k < m; ++k) {
        const double d = std::fabs(v[k] - mean);
        if (d > scale) {
          const double t = scale / d;
          ssq = (t * ssq) * t + 1.0;
          scale = d;
        } else {
          const double t = d / scale;
          ssq = ssq + t * t;
        }
      }
      sd = std::sqrt(ssq) * scale / std::sqrt(static_cast<double>(m));
    }
    if (sd == 0.0) sd = 1.0;
    for (int64_t i = 0; i < m; ++i) out->data[i + j * m] = (v[i] - mean) / sd;
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ZscoresInterleaved, EqualThePlainColumnSumsBitForBit) {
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
         for (int r = 1; r <= 6; ++r) elem(X, r, 1) = 0.7, elem(X, r, 3) = -0.0, elem(X, r, 5) = r % 2 ? 0.0 : -0.0;
       }},
      {"NaN and infinity", 12, 6, [](DynArrayF64* X) { elem(X, 5, 2) = kNaN, elem(X, 9, 6) = -kInf; }},
      // Near the overflow and underflow ranges the sum of squares rescales.
      {"huge and tiny values", 10, 4,
       [](DynArrayF64* X) {
         for (int r = 1; r <= 10; ++r) elem(X, r, 1) *= 1e306, elem(X, r, 3) *= 1e-300;
       }},
  };
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> X, expected, got, in_place;
    resize_2d(X.get(), c.m, c.n);
    for (int64_t k = 0; k < element_count(X.get()); ++k) X->data[k] = u(gen);
    c.edit(X);
    plain_zscores(X, expected);
    zscore_columns(X, got);
    resize_2d(in_place.get(), c.m, c.n);
    for (int64_t k = 0; k < element_count(X.get()); ++k) in_place->data[k] = X->data[k];
    zscore_columns(in_place, in_place);
    for (const DynArrayF64* z : {got.get(), in_place.get()}) {
      ASSERT_EQ(rows(z), rows(expected.get()));
      ASSERT_EQ(cols(z), cols(expected.get()));
      for (int64_t k = 0; k < element_count(z); ++k)
        EXPECT_EQ(0, std::memcmp(z->data + k, expected->data + k, sizeof(double)))
            << k << ": " << z->data[k] << " vs " << expected->data[k];
    }
    // The same values as a block two rows down and one column in of a
    // larger matrix, formed in place with a divisor, the undivided ones in
    // a matrix of another stride: each cell is the plain z-score, then the
    // quotient by the divisor.
    for (double divisor : {1.0, 3.0}) {
      SCOPED_TRACE(divisor);
      const int64_t ld = c.m + 3, ldp = c.m + 5;
      std::vector<double> big(size_t(ld * (c.n + 2)), 0.25), plain(size_t(ldp * (c.n + 1)), 0.5);
      for (int64_t j = 0; j < c.n; ++j)
        for (int64_t i = 0; i < c.m; ++i) big[size_t((j + 1) * ld + 2 + i)] = X->data[j * c.m + i];
      double* block = big.data() + ld + 2;
      zscore_block_into(block, ld, c.m, c.n, block, ld, divisor, plain.data() + ldp + 1, ldp);
      for (int64_t j = 0; j < c.n; ++j)
        for (int64_t i = 0; i < c.m; ++i) {
          const double z = expected->data[j * c.m + i], divided = divisor == 1.0 ? z : z / divisor;
          EXPECT_EQ(0, std::memcmp(&block[j * ld + i], &divided, sizeof(double))) << i << ", " << j;
          EXPECT_EQ(0, std::memcmp(&plain[size_t((j + 1) * ldp + 1 + i)], &z, sizeof(double)));
        }
      // Nothing outside the blocks is written.
      EXPECT_EQ(big[1], 0.25);
      EXPECT_EQ(big[size_t(ld * (c.n + 1))], 0.25);
      EXPECT_EQ(plain[0], 0.5);
    }
  }
}

}  // namespace
