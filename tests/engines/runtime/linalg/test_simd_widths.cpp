// Every width this processor has gives the SSE2 form's bits in the hot
// kernels: the z-scores (with and without their division, with the values
// that rescale a column's deviation sum midway, not finite values among
// them) and the products that tile their sums, over shapes at and around
// the widths' steps. A width the processor lacks is skipped.
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/linalg/block_products.h>
#include <velmora/runtime/linalg/simd_width.h>

using namespace velmora::runtime;

namespace {

// The widths above SSE2 this processor has.
std::vector<SimdWidth> wider_widths() {
  std::vector<SimdWidth> out;
  for (SimdWidth w : {SimdWidth::avx2, SimdWidth::avx512})
    if (static_cast<int>(w) <= static_cast<int>(simd_width_available())) out.push_back(w);
  return out;
}

// Restores the process's width after a test that sets it.
struct WidthGuard {
  SimdWidth was = simd_width();
  ~WidthGuard() { set_simd_width(was); }
};

// m x n values; `wild` mixes in the values that take the deviation sums'
// rescaling steps (a large value late in a column, a huge one, zeros) and,
// in one column, a NaN and an infinity.
void fill(DynArrayF64* a, int64_t m, int64_t n, unsigned seed, bool wild) {
  resize_2d(a, m, n);
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.5, 2.0);
  for (int64_t k = 0; k < m * n; ++k) a->data[k] = z(gen);
  if (!wild || m < 4) return;
  for (int64_t j = 0; j < n; ++j) {
    double* c = a->data + j * m;
    c[m - 2] = 40.0 * double(j + 1);
    if (j % 3 == 1) c[m / 2] = 1e300;
    if (j % 5 == 2) std::fill(c, c + m / 3, 0.0);
  }
  if (n > 6) {
    a->data[6 * m + 1] = std::numeric_limits<double>::quiet_NaN();
    a->data[6 * m + 2] = std::numeric_limits<double>::infinity();
  }
}

std::string bytes(const DynArrayF64* a) {
  return std::string(reinterpret_cast<const char*>(a->data), size_t(element_count(a)) * sizeof(double)) +
         std::to_string(rows(a)) + "x" + std::to_string(cols(a));
}

// The kernels' outputs at width w, as one string of bytes.
using Kernel = std::function<std::string()>;

void expect_same_at_every_width(const Kernel& kernel, const std::string& what) {
  WidthGuard guard;
  ASSERT_EQ(set_simd_width(SimdWidth::sse2), SimdWidth::sse2);
  const std::string base = kernel();
  for (SimdWidth w : wider_widths()) {
    ASSERT_EQ(set_simd_width(w), w);
    EXPECT_TRUE(kernel() == base) << what << " at " << simd_width_name(w);
  }
}

TEST(SimdWidths, ZScoresGiveTheBaselineBits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  struct Shape {
    int64_t m, n;
    bool wild;
  };
  // Column counts around the runs of 4 and 8; row counts around the lanes.
  const Shape shapes[] = {{1, 3, false},  {2, 8, false},  {7, 9, true},    {31, 20, true},
                          {64, 16, true}, {257, 21, true}, {1000, 12, true}, {3, 4, false}};
  for (const Shape& s : shapes) {
    ArrayHolder<double> hx, hout, hplain, hbig;
    DynArrayF64 *x = hx.get(), *out = hout.get(), *plain = hplain.get(), *big = hbig.get();
    fill(x, s.m, s.n, unsigned(s.m * 31 + s.n), s.wild);
    const std::string what = std::to_string(s.m) + " x " + std::to_string(s.n);
    expect_same_at_every_width([&] {
      zscore_columns(x, out);
      std::string r = bytes(out);
      // Into a larger matrix, divided, with the plain copy beside it.
      resize_2d(big, s.m + 3, s.n + 2);
      resize_2d(plain, s.m + 3, s.n + 2);
      std::fill(big->data, big->data + element_count(big), 0.0);
      std::fill(plain->data, plain->data + element_count(plain), 0.0);
      zscore_columns_into(x, s.m, big, 2, 1, std::sqrt(double(s.m)), plain);
      r += bytes(big) + bytes(plain);
      // A block in place, divided, without the plain copy.
      resize_2d(out, s.m, s.n);
      std::copy(x->data, x->data + element_count(x), out->data);
      zscore_block_into(out->data, s.m, s.m, s.n, out->data, s.m, 3.0);
      return r + bytes(out);
    }, what);
  }
}

TEST(SimdWidths, ProductsGiveTheBaselineBits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  struct Shape {
    int m, k, n;  // a is m x k (or k x m for the transposed forms)
  };
  // Result sides around the tiles' 4 and 8 rows and the 64-row chunks;
  // sums longer than one 64-term pass.
  const Shape shapes[] = {{20, 3000, 20}, {9, 130, 9},  {21, 65, 13}, {8, 64, 8},
                          {67, 200, 35},  {5, 700, 3},  {33, 1, 40},  {4, 2, 4}};
  for (const Shape& s : shapes) {
    ArrayHolder<double> ha, hb, hat, hbt, hp;
    DynArrayF64 *a = ha.get(), *b = hb.get(), *at = hat.get(), *bt = hbt.get(), *p = hp.get();
    fill(a, s.k, s.m, unsigned(s.m + 7 * s.k), false);   // k x m: a'a, a'b
    fill(b, s.k, s.n, unsigned(s.n + 11 * s.k), false);  // k x n
    fill(at, s.m, s.k, unsigned(3 * s.m + s.k), false);  // m x k: at b
    fill(bt, s.n, s.k, unsigned(5 * s.n + s.k), false);  // n x k: at bt'
    const std::string what = std::to_string(s.m) + "," + std::to_string(s.k) + "," + std::to_string(s.n);
    expect_same_at_every_width([&] {
      std::string r;
      matmul_tn(a, a, p), r += bytes(p);
      matmul_tn(a, b, p), r += bytes(p);
      matmul(at, b, p), r += bytes(p);
      matmul_nt(at, bt, p), r += bytes(p);
      if (s.k > 2) {
        row_block_cross_products(a, 1, s.k - 2, p), r += bytes(p);
        column_block_cross_products(a, 1, s.k - 2, 0, s.m, p), r += bytes(p);
      }
      return r;
    }, what);
  }
}

TEST(SimdWidths, NamedWidthIsNarrowedToTheProcessor) {
  WidthGuard guard;
  EXPECT_EQ(set_simd_width(SimdWidth::sse2), SimdWidth::sse2);
  EXPECT_EQ(simd_width(), SimdWidth::sse2);
  EXPECT_EQ(set_simd_width(SimdWidth::avx512), simd_width_available());
  EXPECT_STREQ(simd_width_name(SimdWidth::avx2), "avx2");
}

}  // namespace
