// A few columns combined in registers: every entry is the plain loop's sum
// from +0.0 in column order, bit for bit, at every length the register
// blocks of 8, 4, 2 and 1 entries split differently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "velmora/runtime/linalg/column_combination.h"

namespace velmora::runtime {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ColumnCombination, EveryLengthGivesThePlainSumsBitForBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int32_t m : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17}) {
    for (int32_t k : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "m " << m << ", k " << k);
      const int64_t ld = m + 3;
      std::vector<double> cols(size_t(ld) * 5), coefs(5);
      // Values 1e16 apart make any other order of the terms show.
      for (size_t e = 0; e < cols.size(); ++e) cols[e] = unit(rng) * (e % 3 == 0 ? 1e16 : 1.0);
      for (double& c : coefs) c = unit(rng) * 1e3;
      std::vector<double> expected(static_cast<size_t>(m)), by_pointer(static_cast<size_t>(m) + 1, 99.0),
          by_call(static_cast<size_t>(m) + 1, 99.0);
      for (int32_t i = 0; i < m; ++i) {
        double s = 0.0;
        for (int32_t l = 0; l < k; ++l) s = s + cols[size_t(l * ld + i)] * coefs[size_t(l)];
        expected[size_t(i)] = s;
      }
      const auto column = [&](int32_t l) { return cols.data() + l * ld; };
      combine_columns(column, coefs.data(), k, m, by_pointer.data());
      combine_columns(column, [&](int32_t l) { return coefs[size_t(l)]; }, k, m, by_call.data());
      for (int32_t i = 0; i < m; ++i) {
        EXPECT_TRUE(same_bits(by_pointer[size_t(i)], expected[size_t(i)])) << i;
        EXPECT_TRUE(same_bits(by_call[size_t(i)], expected[size_t(i)])) << i;
      }
      EXPECT_EQ(by_pointer[size_t(m)], 99.0);  // nothing past m written
      EXPECT_EQ(by_call[size_t(m)], 99.0);
    }
  }
}

// Coefficients of -0.0 on finite columns give +0.0, the sum's start, as the
// plain loop does; a NaN in a column stays in its entry's sum.
TEST(ColumnCombination, SignedZerosAndNaNKeepThePlainLoopsValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> cols = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 2, nan, 4, -5, 6, 7, 8, 9, 1, 2};
  const auto column = [&](int32_t l) { return cols.data() + l * 10; };
  const double zeros[2] = {-0.0, -0.0};
  std::vector<double> out(10, 99.0);
  combine_columns(column, zeros, 2, 10, out.data());
  for (int32_t i = 0; i < 10; ++i)
    if (i == 1) EXPECT_TRUE(std::isnan(out[size_t(i)]));
    else EXPECT_TRUE(same_bits(out[size_t(i)], 0.0)) << i;
}

}  // namespace
}  // namespace velmora::runtime
