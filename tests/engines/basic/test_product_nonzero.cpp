// Products over the nonzero cells of their sparse operand give the runtime's
// matmul and matmul_tn bit for bit, signed zeros, NaNs and infinities
// included, at every vector width the processor has.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "mg_als_common.h"
#include "mg_product_nonzero.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A: m x 3g cells of group blocks (rows of group r % g fill its own three
// columns, +0.0 or -0.0 elsewhere); B: 3g x 2g group-diagonal weights with
// zeros of either sign off the diagonal blocks and some inside them.
void block_operands(int m, int g, DynArrayF64* A, DynArrayF64* B) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  resize_2d(A, m, 3 * g);
  for (int c = 0; c < 3 * g; ++c)
    for (int r = 0; r < m; ++r)
      A->data[c * m + r] = c / 3 == r % g ? u(gen) : (r + c) % 2 ? -0.0 : 0.0;
  resize_2d(B, 3 * g, 2 * g);
  for (int c = 0; c < 2 * g; ++c)
    for (int r = 0; r < 3 * g; ++r)
      B->data[c * 3 * g + r] = r / 3 == c / 2 && (r + c) % 4 != 0 ? u(gen) : (r % 2 ? -0.0 : 0.0);
}

void expect_equal_bits(const DynArrayF64* full, const DynArrayF64* kept) {
  ASSERT_EQ(rows(kept), rows(full));
  ASSERT_EQ(cols(kept), cols(full));
  for (int64_t k = 0; k < element_count(full); ++k) {
    uint64_t x, y;
    std::memcpy(&x, full->data + k, 8);
    std::memcpy(&y, kept->data + k, 8);
    EXPECT_EQ(x, y) << "element " << k << ": " << full->data[k] << " vs " << kept->data[k];
  }
}

// A B over B's nonzero cells, and B'A' over the nonzero cells of its left
// factor B, against the full products.
void expect_same_bits(const DynArrayF64* A, const DynArrayF64* B) {
  ArrayHolder<double> full, kept, At;
  matmul(A, B, full);
  vb::matmul_nonzero_terms(A, B, kept);
  expect_equal_bits(full, kept);
  transposed(A, At);
  matmul_tn(B, At, full);
  matmul_tn_nonzero_terms(B, At, kept);
  expect_equal_bits(full, kept);
}

TEST(ProductNonzeroTerms, EqualsTheFullProductBitForBit) {
  struct Case {
    const char* name;
    void (*edit)(DynArrayF64* A, DynArrayF64* B);
  };
  const Case cases[] = {
      {"block operands", [](DynArrayF64*, DynArrayF64*) {}},
      // Terms -0.0 * 1 and 0.0 * -1 only: the sum is +0.0 in both products.
      {"negative zero terms",
       [](DynArrayF64* A, DynArrayF64* B) {
         for (int c = 0; c < 3; ++c) elem(A, 1, c + 1) = -0.0;
         elem(B, 1, 1) = 1, elem(B, 2, 1) = -1;
       }},
      {"NaN and infinity in B",
       [](DynArrayF64*, DynArrayF64* B) { elem(B, 1, 1) = kNaN, elem(B, 4, 2) = kInf, elem(B, 7, 5) = -kInf; }},
      // A zero of A times an infinity of B is NaN in both.
      {"infinity of B off the row's block", [](DynArrayF64*, DynArrayF64* B) { elem(B, 2, 3) = kInf; }},
      // NaN times an off-block zero of B is NaN: the whole row turns NaN.
      {"NaN in A", [](DynArrayF64* A, DynArrayF64*) { elem(A, 4, 1) = kNaN; }},
      {"infinity in A", [](DynArrayF64* A, DynArrayF64*) { elem(A, 5, 6) = -kInf; }},
      // Nine terms in a column: more than one pass over the rows takes.
      {"a column of nonzero weights",
       [](DynArrayF64*, DynArrayF64* B) {
         for (int r = 1; r <= 9; ++r) elem(B, r, 1) = 0.25 * r - 1.3;
       }},
  };
  const SimdWidth was = simd_width();
  for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    if (static_cast<int>(w) > static_cast<int>(simd_width_available())) continue;
    set_simd_width(w);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + simd_width_name(w));
      ArrayHolder<double> A, B;
      block_operands(70, 3, A, B);  // rows past the product's 64-row chunks too
      c.edit(A, B);
      expect_same_bits(A, B);
    }
  }
  set_simd_width(was);
}

// Columns read in place give the same product; a column holding a NaN is
// left to the caller's full product.
TEST(ProductNonzeroTerms, ColumnsReadInPlace) {
  ArrayHolder<double> A, B, full, kept;
  block_operands(70, 3, A, B);
  std::vector<const double*> columns;
  for (int c = 0; c < cols(A.get()); ++c) columns.push_back(A->data + c * 70);
  ASSERT_TRUE(vb::matmul_nonzero_terms_of_columns(columns, 70, B, kept));
  matmul(A, B, full);
  ASSERT_EQ(element_count(kept.get()), element_count(full.get()));
  EXPECT_EQ(0, std::memcmp(kept->data, full->data, sizeof(double) * size_t(element_count(full.get()))));
  elem(A.get(), 3, 2) = kNaN;
  EXPECT_FALSE(vb::matmul_nonzero_terms_of_columns(columns, 70, B, kept));
}

TEST(ProductNonzeroTerms, EmptyOperands) {
  ArrayHolder<double> A, B;
  resize_2d(A.get(), 4, 0);
  resize_2d(B.get(), 0, 3);
  expect_same_bits(A, B);  // every sum is +0.0
  resize_2d(A.get(), 0, 2);
  resize_2d(B.get(), 2, 3);
  expect_same_bits(A, B);
}

// A column taken a few rows at a time gives the product's own sums, and
// the finiteness check sees a NaN or an infinity in any column.
TEST(ProductNonzeroTerms, ColumnRowsAtATime) {
  ArrayHolder<double> A, B, full;
  block_operands(70, 3, A, B);
  matmul(A, B, full);
  std::vector<const double*> columns;
  for (int c = 0; c < cols(A.get()); ++c) columns.push_back(A->data + c * 70);
  const int64_t k = int64_t(columns.size());
  std::vector<double> got(70);
  for (int64_t j = 0; j < cols(B.get()); ++j) {
    for (int64_t r0 = 0; r0 < 70; r0 += 17)
      vb::nonzero_terms_of_rows(columns.data(), B->data + j * k, k, r0, std::min<int64_t>(17, 70 - r0),
                                got.data() + r0);
    EXPECT_EQ(0, std::memcmp(got.data(), full->data + j * 70, sizeof(double) * 70)) << "column " << j;
  }
  EXPECT_TRUE(vb::columns_finite(columns.data(), k, 70));
  elem(A.get(), 70, 9) = -kInf;
  EXPECT_FALSE(vb::columns_finite(columns.data(), k, 70));
  EXPECT_TRUE(vb::columns_finite(columns.data(), k, 69));  // the row is not read
}

// The column kernels the passes use round every value as the plain loop
// rounds it, on the vector body and on the rows past it: signed zeros, NaNs
// and infinities among the values, for lengths around the step. A NaN is
// only asked to be a NaN: which of two NaNs a sum keeps follows the order
// the compiler gives its operands.
TEST(ProductNonzeroTerms, ColumnKernelsRoundAsThePlainLoop) {
  const double values[] = {0.3, -0.0, 1e308, -2.5, kInf, 0.0, 7e-310, -1e-3, kNaN, 4.0, -kInf, 1.5};
  const double factors[] = {0.7, -0.0, -3.0};
  const double constants[] = {0.0, -0.0, 2.25};
  const auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return std::isnan(x) ? ~uint64_t(0) : b;  // every NaN as one pattern
  };
  for (int64_t m = 0; m <= 12; ++m) {
    std::vector<double> a(values, values + m), b(a.rbegin(), a.rend());
    for (double y : factors)
      for (double c : constants) {
        std::vector<double> got(size_t(m) + 1, 9.0);
        offset_scaled_column(a.data(), y, c, m, got.data());
        for (int64_t i = 0; i < m; ++i) EXPECT_EQ(bits(got[size_t(i)]), bits(c + a[size_t(i)] * y)) << m << " " << i;
        EXPECT_EQ(got[size_t(m)], 9.0) << "written past the column, m = " << m;
      }
    double plain = 0.0;
    for (int64_t i = 0; i < m; ++i) plain += a[size_t(i)] * b[size_t(i)];
    EXPECT_EQ(bits(velmora::basic::als::dot_in_order(a.data(), b.data(), m)), bits(plain)) << m;
  }
}

}  // namespace
