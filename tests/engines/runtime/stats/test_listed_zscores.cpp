// The z-scores of a draw formed from the data itself give, at every vector
// width, the bits of gathering the listed rows and z-scoring the copy: the
// same moments in list order (rows met again, a new largest deviation late
// in a column, a huge value, a constant column, a NaN and an infinity), the
// same quotients, the same plain copy, over column counts around the
// widths' steps and the kernel's 32-column chunks.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/stats/listed_zscores.h>
#include <velmora/runtime/linalg/simd_width.h>

using namespace velmora::runtime;

namespace {

struct WidthGuard {
  SimdWidth was = simd_width();
  ~WidthGuard() { set_simd_width(was); }
};

// The data by columns (m x n) and by rows, with the values that take the
// deviation sums' rare steps.
struct Data {
  int64_t m, n;
  std::vector<double> by_columns, by_rows;
  Data(int64_t m_, int64_t n_, unsigned seed) : m(m_), n(n_), by_columns(size_t(m_ * n_)), by_rows(size_t(m_ * n_)) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> z(0.5, 2.0);
    for (double& v : by_columns) v = z(gen);
    for (int64_t j = 0; j < n; ++j) {
      double* c = by_columns.data() + j * m;
      if (m >= 4) c[m - 2] = 40.0 * double(j + 1);
      if (j % 3 == 1 && m >= 3) c[m / 2] = 1e300;
      if (j % 7 == 4) std::fill(c, c + m, 2.5);
    }
    if (n > 6 && m > 3) {
      by_columns[size_t(6 * m + 1)] = std::numeric_limits<double>::quiet_NaN();
      by_columns[size_t(6 * m + 3)] = std::numeric_limits<double>::infinity();
    }
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) by_rows[size_t(i * n + j)] = by_columns[size_t(i + j * m)];
  }
};

// A bootstrap-like list of `count` 1-based rows of m, repeats among them.
std::vector<int32_t> draw(int64_t m, int64_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, int32_t(m));
  std::vector<int32_t> list(static_cast<size_t>(count));
  for (int32_t& r : list) r = row(gen);
  return list;
}

std::string bytes(const std::vector<double>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

// Outputs of both forms, `ld` rows apart, with a margin that neither may write.
struct Outputs {
  std::vector<double> out, plain;
};

Outputs listed(const Data& d, const std::vector<int32_t>& list, double divisor, bool with_plain, int64_t ld) {
  Outputs o{std::vector<double>(size_t(ld * d.n), -7.0), std::vector<double>(size_t(ld * d.n), -7.0)};
  zscore_listed_rows(d.by_columns.data(), d.m, d.by_rows.data(), d.n, list.data(), int64_t(list.size()), d.n,
                     o.out.data(), ld, divisor, with_plain ? o.plain.data() : nullptr, ld);
  return o;
}

Outputs gathered(const Data& d, const std::vector<int32_t>& list, double divisor, bool with_plain, int64_t ld) {
  Outputs o{std::vector<double>(size_t(ld * d.n), -7.0), std::vector<double>(size_t(ld * d.n), -7.0)};
  const int64_t count = int64_t(list.size());
  for (int64_t j = 0; j < d.n; ++j)
    for (int64_t i = 0; i < count; ++i) o.out[size_t(i + j * ld)] = d.by_columns[size_t(list[size_t(i)] - 1 + j * d.m)];
  zscore_block_into(o.out.data(), ld, count, d.n, o.out.data(), ld, divisor, with_plain ? o.plain.data() : nullptr,
                    ld);
  return o;
}

TEST(ListedZScores, EqualGatheringThenStandardisingAtEveryWidth) {
  struct Case {
    int64_t m, count, n;
  };
  const Case cases[] = {{1, 1, 3},     {2, 2, 8},     {5, 1, 9},      {9, 9, 7},     {40, 31, 20},
                        {300, 300, 20}, {257, 100, 13}, {1000, 1000, 33}, {64, 64, 40}, {17, 40, 1}};
  WidthGuard guard;
  for (const Case& c : cases) {
    const Data d(c.m, c.n, unsigned(c.m * 31 + c.n));
    const std::vector<int32_t> list = draw(c.m, c.count, unsigned(c.count + 5));
    const int64_t ld = c.count + 3;
    for (const double divisor : {1.0, std::sqrt(double(c.count))})
      for (const bool with_plain : {false, true}) {
        set_simd_width(SimdWidth::sse2);
        const Outputs want = gathered(d, list, divisor, with_plain, ld);
        for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
          if (static_cast<int>(w) > static_cast<int>(simd_width_available())) continue;
          set_simd_width(w);
          const Outputs got = listed(d, list, divisor, with_plain, ld);
          const std::string what = std::to_string(c.m) + " rows, " + std::to_string(c.count) + " drawn, " +
                                   std::to_string(c.n) + " columns, divisor " + std::to_string(divisor) + " at " +
                                   simd_width_name(w);
          EXPECT_TRUE(bytes(got.out) == bytes(want.out)) << what;
          EXPECT_TRUE(bytes(got.plain) == bytes(want.plain)) << what << " (plain)";
        }
      }
  }
}

}  // namespace
