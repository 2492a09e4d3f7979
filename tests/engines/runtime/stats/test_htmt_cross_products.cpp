// HTMT ratios from a ready cross-product matrix give the runtime's table bit
// for bit.
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

using namespace velmora::runtime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(HtmtOfCrossProducts, EqualsTheRuntimeTableBitForBit) {
  struct Case {
    const char* name;
    int n, j, rows_of_pattern;
    // The initialiser must hold exactly rows_of_pattern * 3 values, since the copy below runs over
    // its size and not the matrix's. The row count may exceed j: with j = 4 and 6 rows, rows 5 and
    // 6 have no data column.
    std::vector<double> pattern;  // rows_of_pattern x 3, column-major
    bool nan_cell;
  };
  const Case cases[] = {
      {"two indicators each", 30, 6, 6, {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}, false},
      // One indicator: no monotrait correlation (0 / 0); none at all; a NaN
      // cell counts as membership.
      {"single, empty and NaN members", 25, 5, 5, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNaN, 1, 1, 1}, false},
      {"pattern beyond the data's columns", 20, 4, 6, {1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1}, false},
      {"NaN in the data", 20, 6, 6, {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}, true},
  };
  // One generator feeds the cases in turn, so adding, resizing or moving a case changes the data
  // of those after it.
  std::mt19937 gen(3);
  std::normal_distribution<double> normal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> z, pattern, R, expected, got;
    resize_2d(z.get(), c.n, c.j);
    for (int64_t k = 0; k < element_count(z.get()); ++k) z->data[k] = normal(gen) / 5;
    // Set after the fill, which would overwrite it. Indices count from 1: with 20 rows this is
    // data[22].
    if (c.nan_cell) elem(z.get(), 3, 2) = kNaN;
    resize_2d(pattern.get(), c.rows_of_pattern, 3);
    for (size_t k = 0; k < c.pattern.size(); ++k) pattern->data[k] = c.pattern[k];
    htmt_table(z, pattern, expected);
    matmul_tn(z, z, R);
    htmt_table_of_cross_products(R, pattern, got);
    // The shapes must agree first, because the loop indexes both tables by the expected count.
    ASSERT_EQ(rows(got.get()), rows(expected.get()));
    ASSERT_EQ(cols(got.get()), cols(expected.get()));
    // Bytes are compared because a NaN never equals itself, while 0.0 == -0.0 would hide a changed
    // sign.
    for (int64_t k = 0; k < element_count(expected.get()); ++k)
      EXPECT_EQ(0, std::memcmp(got->data + k, expected->data + k, sizeof(double))) << k;
  }
}

}  // namespace
