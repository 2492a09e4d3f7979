// The squared errors of two products over their nonzero factors equal the
// columns formed by nonzero_terms_of_rows and their squared differences
// summed in row order, bit for bit at every width: sparse and dense factors
// (more terms than one pass lists), columns without a term, signed zeros,
// column counts off the lanes and rows past their last full step. With the
// first factor the identity, the columns read in place give the same bits;
// and the finiteness test answers as a plain scan at every width. The
// column sums a few terms at a time round each row as the plain loop does.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/simd_width.h>

using namespace velmora::runtime;

namespace {

struct Operand {
  int64_t k;
  std::vector<std::vector<double>> columns;  // k columns of n rows
  std::vector<const double*> at;
  std::vector<double> factors;  // k x count, column-major
};

Operand operand(int64_t n, int64_t k, int64_t count, double density, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Operand o{k, {}, {}, std::vector<double>(size_t(k * count))};
  for (int64_t l = 0; l < k; ++l) {
    o.columns.emplace_back(size_t(n));
    for (double& v : o.columns.back()) v = z(gen);
  }
  for (auto& c : o.columns) o.at.push_back(c.data());
  for (int64_t q = 0; q < count; ++q)
    for (int64_t l = 0; l < k; ++l)
      o.factors[size_t(q * k + l)] = q % 5 == 3 ? 0.0 : u(gen) < density ? z(gen) : (l % 2 ? -0.0 : 0.0);
  return o;
}

TEST(SquaredErrorSums, EqualTheFormedColumnsAtEveryWidth) {
  const SimdWidth was = simd_width();
  struct Case {
    int64_t n, count, kp, kq;
    double density;
  };
  for (const Case c : {Case{203, 13, 24, 4, 0.15}, Case{5, 3, 6, 6, 0.5}, Case{77, 9, 30, 30, 1.0}}) {
    const Operand p = operand(c.n, c.kp, c.count, c.density, 1u), q = operand(c.n, c.kq, c.count, c.density, 2u);
    std::vector<double> expected(static_cast<size_t>(c.count));
    std::vector<double> pc(static_cast<size_t>(c.n)), qc(static_cast<size_t>(c.n));
    for (int64_t v = 0; v < c.count; ++v) {
      nonzero_terms_of_rows(p.at.data(), p.factors.data() + v * c.kp, c.kp, 0, c.n, pc.data());
      nonzero_terms_of_rows(q.at.data(), q.factors.data() + v * c.kq, c.kq, 0, c.n, qc.data());
      double s = 0.0;
      for (int64_t r = 0; r < c.n; ++r) {
        const double e = pc[size_t(r)] - qc[size_t(r)];
        s += e * e;
      }
      expected[size_t(v)] = s;
    }
    for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
      if (int(w) > int(simd_width_available())) continue;
      set_simd_width(w);
      std::vector<double> got(static_cast<size_t>(c.count), -1.0);
      squared_error_sums(p.at.data(), p.factors.data(), c.kp, c.kp, q.at.data(), q.factors.data(), c.kq, c.kq, c.n,
                         c.count, got.data());
      EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)))
          << c.n << " rows, " << c.count << " columns at " << simd_width_name(w);
    }
  }
  set_simd_width(was);
}

// Columns of n rows around the vector steps, with signed zeros, values far
// apart and the awkward value (if any) placed in the last element.
std::vector<std::vector<double>> awkward_columns(int64_t n, int64_t k, double last, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<std::vector<double>> cols(size_t(k), std::vector<double>(size_t(n), 0.0));
  for (int64_t l = 0; l < k; ++l)
    for (int64_t r = 0; r < n; ++r) {
      const int64_t pick = (r + 3 * l) % 7;
      cols[size_t(l)][size_t(r)] = pick == 0 ? -0.0 : pick == 1 ? 0.0 : pick == 2 ? 1e150 * z(gen)
                                   : pick == 3 ? 1e-150 * z(gen) : z(gen);
    }
  if (n > 0) cols[size_t(k - 1)][size_t(n - 1)] = last;
  return cols;
}

TEST(SquaredErrorSums, OfColumnsEqualTheIdentityProductAtEveryWidth) {
  const SimdWidth was = simd_width();
  struct Case {
    int64_t n, count, kq;
    double density;
  };
  // Rows around the 4- and 8-lane steps, columns off the lanes, a dense
  // second factor of more terms than one wide pass lists, and rows over
  // several of the wide form's blocks with a part block and a tail.
  for (const Case c : {Case{0, 3, 2, 1.0}, Case{1, 1, 1, 1.0}, Case{7, 5, 4, 0.5}, Case{8, 8, 3, 1.0},
                       Case{9, 9, 5, 0.6}, Case{17, 4, 6, 1.0}, Case{203, 26, 6, 0.4}, Case{33, 13, 30, 1.0},
                       Case{301, 9, 10, 0.7}})
    // Columns of values far apart, and columns of the predictions' own
    // size, whose errors every term of a prediction moves.
    for (const bool awkward : {true, false}) {
      auto a = awkward ? awkward_columns(c.n, c.count, -0.0, 3u) : operand(c.n, c.count, 1, 1.0, 5u).columns;
      std::vector<const double*> at;
      for (auto& col : a) at.push_back(col.data());
      const Operand q = operand(c.n, c.kq, c.count, c.density, 4u);
      std::vector<double> identity(size_t(c.count * c.count), 0.0);
      for (int64_t t = 0; t < c.count; ++t) identity[size_t(t + t * c.count)] = 1.0;
      for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
        if (int(w) > int(simd_width_available())) continue;
        set_simd_width(w);
        std::vector<double> expected(size_t(c.count), -1.0), got(size_t(c.count), -2.0);
        squared_error_sums(at.data(), identity.data(), c.count, c.count, q.at.data(), q.factors.data(), c.kq, c.kq,
                           c.n, c.count, expected.data());
        squared_error_sums_of_columns(at.data(), q.at.data(), q.factors.data(), c.kq, c.kq, c.n, c.count,
                                      got.data());
        EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)))
            << c.n << " rows, " << c.count << " columns at " << simd_width_name(w)
            << (awkward ? ", values far apart" : "");
      }
    }
  set_simd_width(was);
}

TEST(ColumnTerms, RoundEachRowAsThePlainLoopAtEveryWidth) {
  const SimdWidth was = simd_width();
  const auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return std::isnan(x) ? ~uint64_t(0) : b;  // every NaN as one pattern
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Rows around the 2-, 4- and 8-lane steps and their doubling; factors
  // with signed zeros and values far apart; terms past one pass's eight.
  for (int64_t m : std::initializer_list<int64_t>{0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 41}) {
    for (double last : {1.0, -0.0, inf, nan}) {
      const int64_t k = 11;
      auto a = awkward_columns(m, k, last, 6u);
      if (m > 0) a[0][size_t(m - 1)] = last;
      std::vector<const double*> at;
      for (auto& col : a) at.push_back(col.data());
      const std::vector<double> y = {0.5, -0.0, 3e100, -1.25, 0.0, 1e-200, 2.0, -7.0, 1.0, 0.125, -3e-5};
      const size_t rows = static_cast<size_t>(m);
      std::vector<double> sums(rows), added(rows), scaled(rows);
      for (int64_t i = 0; i < m; ++i) {
        double s = 0.0;
        for (int64_t l = 0; l < k; ++l)
          if (y[size_t(l)] != 0.0) s = s + a[size_t(l)][size_t(i)] * y[size_t(l)];
        sums[size_t(i)] = s;
        added[size_t(i)] = a[1][size_t(i)] + a[0][size_t(i)] * y[3];
        scaled[size_t(i)] = 0.0 + a[0][size_t(i)] * y[2];
      }
      for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
        if (int(w) > int(simd_width_available())) continue;
        set_simd_width(w);
        std::vector<double> got(rows), got_added(a[1]), got_scaled(rows);
        nonzero_terms_of_rows(at.data(), y.data(), k, 0, m, got.data());
        add_scaled_column(a[0].data(), y[3], m, got_added.data());
        scaled_column(a[0].data(), y[2], m, got_scaled.data());
        for (int64_t i = 0; i < m; ++i) {
          EXPECT_EQ(bits(sums[size_t(i)]), bits(got[size_t(i)])) << m << " rows, row " << i << " at " << simd_width_name(w);
          EXPECT_EQ(bits(added[size_t(i)]), bits(got_added[size_t(i)])) << m << " rows, row " << i << " at " << simd_width_name(w);
          EXPECT_EQ(bits(scaled[size_t(i)]), bits(got_scaled[size_t(i)])) << m << " rows, row " << i << " at " << simd_width_name(w);
        }
      }
    }
  }
  set_simd_width(was);
}

TEST(AllFinite, AnswersAsAPlainScanAtEveryWidth) {
  const SimdWidth was = simd_width();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  // Sizes around the 2-, 4- and 8-lane steps and their four-fold unrolling;
  // the last value finite or not, a non-finite value elsewhere too.
  for (int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
    for (double last : {0.0, -0.0, max, -max, inf, -inf, nan}) {
      for (int64_t bad_at : {int64_t(-1), n / 2}) {
        std::vector<double> v = awkward_columns(n, 1, last, 5u)[0];
        if (bad_at >= 0 && bad_at < n - 1) v[size_t(bad_at)] = inf;
        bool plain = true;
        for (double x : v) plain = plain && std::isfinite(x);
        for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
          if (int(w) > int(simd_width_available())) continue;
          set_simd_width(w);
          EXPECT_EQ(plain, all_finite(v.data(), n))
              << n << " values, last " << last << ", inf at " << bad_at << ", " << simd_width_name(w);
        }
      }
    }
  }
  set_simd_width(was);
}

}  // namespace
