// Masked residual cross-products give the masked full product bit for bit.
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

#include "mg_masked_cross_products.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

// Checks two ways of forming cross-products against matmul_tn: one that keeps only the cells a
// mask selects, and one that reads columns through pointers into a larger array. The reference
// comes from the same data in both tests, with unselected cells set to zero where a mask applies.
// Comparison is by memory, so signed zeros count as different and a NaN can match itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Indicator blocks {0, 3, 4, 7}, {1, 2} and {5, 6, 8}: every pair inside a block.
std::vector<uint8_t> block_mask(int p) {
  const int block_of[9] = {0, 1, 1, 0, 0, 2, 2, 0, 2};
  std::vector<uint8_t> m(size_t(p) * p, 0);
  // The mask is column-major, cell (a, b) at a + b * p, and block_of limits p to 9.
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) m[size_t(a + b * p)] = block_of[a] == block_of[b];
  return m;
}

TEST(MaskedCrossProducts, EqualTheMaskedFullProductBitForBit) {
  struct Case {
    const char* name;
    int n;
    void (*edit)(DynArrayF64* E, std::vector<uint8_t>& mask);
  };
  const Case cases[] = {
      {"blocks over more rows than one pass of the product", 150, [](DynArrayF64*, std::vector<uint8_t>&) {}},
      {"no row", 0, [](DynArrayF64*, std::vector<uint8_t>&) {}},
      // (-0.0)(+1) is the only term of a cell: the sum from +0.0 is +0.0.
      {"negative zero terms", 1,
       [](DynArrayF64* E, std::vector<uint8_t>&) { E->data[0] = -0.0, E->data[3] = 1.0, E->data[4] = -0.0; }},
      {"NaN", 20, [](DynArrayF64* E, std::vector<uint8_t>&) { elem(E, 7, 3) = kNaN; }},
      {"a cell kept without its mirror", 12, [](DynArrayF64*, std::vector<uint8_t>& m) { m[1 + 4 * 9] = 1; }},
  };
  std::mt19937 gen(13);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder<double> E, full, got;
    resize_2d(E.get(), c.n, 9);
    for (int64_t k = 0; k < element_count(E.get()); ++k) E->data[k] = u(gen);
    std::vector<uint8_t> mask = block_mask(9);
    c.edit(E, mask);
    matmul_tn(E, E, full);
    // Dropped cells are expected to be +0.0 even where the full product holds NaN. The mask is
    // read cell by cell because it need not be symmetric: the last case keeps (1, 4) at index 37
    // but not (4, 1) at index 13.
    for (int64_t k = 0; k < 81; ++k)
      if (!mask[size_t(k)]) full->data[k] = 0;
    vb::masked_cross_products(E, mask, got);
    ASSERT_EQ(rows(got.get()), 9);
    ASSERT_EQ(cols(got.get()), 9);
    for (int64_t k = 0; k < 81; ++k)
      EXPECT_EQ(0, std::memcmp(got->data + k, full->data + k, sizeof(double))) << k;
  }
}

// Columns read in place from inside a larger record, without a mask, give
// the full cross-product of the block they form.
TEST(MaskedCrossProducts, ColumnsInPlaceWithoutMaskGiveTheFullProduct) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  ArrayHolder<double> Z, block, full, got;
  resize_2d(Z.get(), 40, 12);
  for (int64_t k = 0; k < element_count(Z.get()); ++k) Z->data[k] = u(gen);
  // This row falls outside the window for n = 0 and n = 1 and inside it for n = 25, so only the
  // last size meets the NaN.
  elem(Z.get(), 20, 9) = kNaN;
  for (int n : {0, 1, 25}) {
    SCOPED_TRACE(n);
    // Rows 7 .. 6 + n of columns 4 .. 12.
    resize_2d(block.get(), n, 9);
    std::vector<const double*> columns;
    for (int c = 0; c < 9; ++c) {
      // Z has 40 rows, so c = 2 starts at 5 * 40 + 6 = 206.
      columns.push_back(Z->data + (3 + c) * 40 + 6);
      for (int r = 0; r < n; ++r) block->data[c * n + r] = Z->data[(3 + c) * 40 + 6 + r];
    }
    matmul_tn(block, block, full);
    // The holder got is reused for each n, so a result must fully replace the one before.
    vb::masked_cross_products_of_columns(columns.data(), 9, n, nullptr, got);
    ASSERT_EQ(element_count(got.get()), 81);
    EXPECT_EQ(0, std::memcmp(got->data, full->data, sizeof(double) * 81));
  }
}

}  // namespace
