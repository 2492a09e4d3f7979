/*
 * Checks sums, counts, means, deviations, z-scores, correlations and squared differences on small
 * hand-worked arrays, and the last two also against separately computed values. Values are loaded
 * column by column into array holders, a kernel runs, and its result is compared, often exactly,
 * because the order of the additions is part of what is tested. Holders are reused with other
 * shapes from step to step, so a kernel has to set the shape of its result on each call. The last
 * test changes the SIMD width setting and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Eigen/Dense>

#include "velmora/runtime.h"
#include "velmora/runtime/linalg/simd_width.h"

using namespace velmora::runtime;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Values are listed column by column: {1, 2, 3, 4, 5, 6} as 2 x 3 has the columns (1, 2), (3, 4)
// and (5, 6). The copy is bounded by v and not by the shape, so v must hold no more than m * n
// values.
void load(DynArrayF64* a, int64_t m, int64_t n, const std::vector<double>& v) {
  resize_2d(a, m, n);
  std::copy(v.begin(), v.end(), a->data);
}
void load_vector(DynArrayF64* a, const std::vector<double>& v) {
  resize_1d(a, int64_t(v.size()));
  std::copy(v.begin(), v.end(), a->data);
}
// The length comes from the array's current shape, so comparing with a vector checks the size of a
// result as well as its values.
std::vector<double> contents(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + element_count(a));
}
} // namespace

TEST(Reductions, SumsAndCountsOfEmptyShapes) {
  ArrayHolder<double> X(2), out(2);
  // Three rows without columns still give three sums, each the empty sum 0.
  load(X.get(), 3, 0, {});
  row_sums(X.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{0, 0, 0}));
  load(X.get(), 0, 2, {});
  column_sums(X.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{0, 0}));
  load(X.get(), 2, 3, {1, 2, 3, 4, 5, 6});
  column_sums(X.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{3, 7, 11}));
  row_sums(X.get(), out.get());
  // Row sums are one-dimensional; the rows add to 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
  EXPECT_EQ(out->num_dimensions, 1);
  EXPECT_EQ(contents(out.get()), (std::vector<double>{9, 12}));

  ArrayHolder<uint8_t> mask(2);
  ArrayHolder<int32_t> counts(2);
  resize_2d(mask.get(), 0, 4);
  count_true_columns(mask.get(), counts.get());
  EXPECT_EQ(std::vector<int32_t>(counts->data, counts->data + 4), (std::vector<int32_t>(4, 0)));
  resize_2d(mask.get(), 2, 2);
  // A nonzero byte counts once, whatever its value: the rows (1, 5) and (0, 1) give 2 and 1, not
  // the byte sum 6 for the first.
  const uint8_t m[] = {1, 0, 5, 1};
  std::copy(m, m + 4, mask->data);
  count_true_rows(mask.get(), counts.get());
  EXPECT_EQ(std::vector<int32_t>(counts->data, counts->data + 2), (std::vector<int32_t>{2, 1}));
}

TEST(Reductions, SumsRunInStorageOrder) {
  // 1e16 + 1 + 1 loses both ones in order, a pairwise sum would keep them.
  ArrayHolder<double> X(2), out(2);
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 is a tie that rounds back to 1e16, twice over.
  load(X.get(), 3, 1, {1e16, 1, 1});
  column_sums(X.get(), out.get());
  EXPECT_EQ(out->data[0], 1e16);
  load(X.get(), 1, 3, {1e16, 1, 1});
  row_sums(X.get(), out.get());
  EXPECT_EQ(out->data[0], 1e16);
}

TEST(Reductions, Means) {
  ArrayHolder<double> x(1);
  load_vector(x.get(), {kNan, 1, 3});
  // NaN is left out of the count as well as the sum: (1 + 3) / 2 = 2. When nothing remains to be
  // counted the mean is NaN, not 0.
  EXPECT_EQ(mean_omit_nan(x.get()), 2);
  load_vector(x.get(), {kNan});
  EXPECT_TRUE(std::isnan(mean_omit_nan(x.get())));
  load_vector(x.get(), {});
  EXPECT_TRUE(std::isnan(mean_vector(x.get())));
  const double values[] = {1, 2, 6};
  // The length is passed by address, and a count of 0 gives NaN although the buffer holds values.
  int32_t count = 0;
  EXPECT_TRUE(std::isnan(mean_buffer(values, &count)));
  count = 3;
  EXPECT_EQ(mean_buffer(values, &count), 3);
}

TEST(Reductions, StandardDeviations) {
  ArrayHolder<double> x(1);
  load_vector(x.get(), {2, 4, 4, 4, 5, 5, 7, 9});
  // The divisor is n - 1: the mean is 5, the squared deviations add to 32, and the result is
  // sqrt(32 / 7).
  EXPECT_EQ(vector_std(x.get(), 8), 2.138089935299395);
  EXPECT_EQ(vector_std(x.get(), 1), 0.0);
  EXPECT_TRUE(std::isnan(vector_std(x.get(), 0)));
  // A single value has deviation 0 only if it is finite.
  load_vector(x.get(), {kInf});
  EXPECT_TRUE(std::isnan(vector_std(x.get(), 1)));
  load_vector(x.get(), {1e200, 3e200, 2e200});
  EXPECT_NEAR(vector_std(x.get(), 3) / 1e200, 1.0, 1e-15); // a plain sum of squares overflows

  ArrayHolder<double> X(2), out(2);
  // The squared deviations add to 5 and 3. The standard deviation divides them by 3, the
  // population variance by 4, hence 1.25 and 0.75.
  load(X.get(), 4, 2, {1, 2, 3, 4, 2, 4, 4, 4});
  column_std(X.get(), out.get());
  EXPECT_DOUBLE_EQ(out->data[0], std::sqrt(5.0 / 3.0));
  EXPECT_DOUBLE_EQ(out->data[1], 1.0);
  column_var_pop(X.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{1.25, 0.75}));
  load(X.get(), 1, 3, {1, 2, 3});
  column_var_pop(X.get(), out.get());
  EXPECT_EQ(contents(out.get()), (std::vector<double>{0, 0, 0}));
  load(X.get(), 0, 2, {});
  column_var_pop(X.get(), out.get());
  ASSERT_EQ(element_count(out.get()), 2);
  EXPECT_TRUE(std::isnan(out->data[0]) && std::isnan(out->data[1]));
}

TEST(Reductions, ZScores) {
  ArrayHolder<double> X(2), out(2);
  load(X.get(), 3, 2, {1, 2, 3, 5, 5, 5});
  zscore_columns(X.get(), out.get());
  // The deviation here has divisor N: sqrt(2 / 3) for 1, 2, 3, so the last score is 1 / sqrt(2 /
  // 3). The constant column gives 0 rather than 0 / 0.
  EXPECT_EQ(contents(out.get()),
            (std::vector<double>{-1.224744871391589, 0, 1.224744871391589, 0, 0, 0}));
  // In a single row a finite value equals its mean and scores 0, while infinity minus infinity is
  // NaN.
  load(X.get(), 1, 2, {4, kInf});
  zscore_columns(X.get(), out.get());
  EXPECT_EQ(out->data[0], 0.0);
  EXPECT_TRUE(std::isnan(out->data[1]));
  load(X.get(), 0, 3, {});
  zscore_columns(X.get(), out.get());
  EXPECT_EQ(rows(out.get()), 0);
  EXPECT_EQ(cols(out.get()), 3);
  load(X.get(), 3, 1, {1, 2, 3}); // in place
  // With source and result the same array, a column's mean and deviation must be known before its
  // values are overwritten.
  zscore_columns(X.get(), X.get());
  EXPECT_EQ(X->data[2], 1.224744871391589);
}

TEST(Reductions, Correlations) {
  ArrayHolder<double> X(2), R(2);
  load(X.get(), 3, 2, {1, 2, 3, 3, 2, 1});
  column_correlations(X.get(), R.get());
  EXPECT_EQ(contents(R.get()), (std::vector<double>{1, -1, -1, 1}));

  // One row has no variation, so the full 3 x 3 result is NaN.
  load(X.get(), 1, 3, {1, 2, 3});
  column_correlations(X.get(), R.get());
  ASSERT_EQ(element_count(R.get()), 9);
  for (double v : contents(R.get())) EXPECT_TRUE(std::isnan(v));

  // A constant column is NaN in its row and column, diagonal included.
  load(X.get(), 4, 3, {1, 2, 3, 5, 7, 7, 7, 7, 2, 1, 4, 3});
  column_correlations(X.get(), R.get());
  for (int k = 1; k <= 3; ++k) {
    EXPECT_TRUE(std::isnan(elem(R.get(), 2, k)));
    EXPECT_TRUE(std::isnan(elem(R.get(), k, 2)));
  }
  EXPECT_EQ(elem(R.get(), 1, 1), 1.0);
  EXPECT_EQ(elem(R.get(), 1, 3), elem(R.get(), 3, 1));

  // Against an independent computation on a larger random sample.
  const int n = 50, p = 4;
  Eigen::MatrixXd M = Eigen::MatrixXd::Random(n, p);
  M.col(3) = M.col(0) * 0.5 + M.col(1);
  load(X.get(), n, p, std::vector<double>(M.data(), M.data() + n * p));
  column_correlations(X.get(), R.get());
  // C holds the deviations from the column means and S their cross products; any common divisor
  // cancels in the ratio below. The bound of 1 on the stored values has no tolerance, unlike the
  // comparison with Eigen.
  const Eigen::MatrixXd C = M.rowwise() - M.colwise().mean();
  const Eigen::MatrixXd S = C.transpose() * C;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) {
      const double want = i == j ? 1.0 : S(i, j) / std::sqrt(S(i, i) * S(j, j));
      EXPECT_NEAR(elem(R.get(), i + 1, j + 1), want, 1e-13);
      EXPECT_LE(std::fabs(elem(R.get(), i + 1, j + 1)), 1.0);
    }
}

TEST(Reductions, CorrelationsClampRoundingAboveOne) {
  // Identical columns whose correlation rounds past 1 are stored as exactly 1.
  ArrayHolder<double> X(2), R(2);
  int clamped_cases = 0;
  for (int t = 1; t < 400; ++t) {
    std::vector<double> v;
    for (int i = 0; i < 7; ++i) v.push_back(std::sin(0.37 * t + i) * (1 + i % 3) * 0.1 * t);
    std::vector<double> both = v;
    both.insert(both.end(), v.begin(), v.end());
    load(X.get(), 7, 2, both);
    column_correlations(X.get(), R.get());
    ASSERT_LE(std::fabs(elem(R.get(), 2, 1)), 1.0) << t;
    // Counts a result of exactly 1 however it was reached; at least one is required after the
    // loop.
    clamped_cases += elem(R.get(), 2, 1) == 1.0;
  }
  EXPECT_GT(clamped_cases, 0);
}

// Each column pair's own sum in row order, at every width: column counts
// off the lane counts, rows past the last full step of the lanes, and a NaN
// and an infinity that must stay in their own columns.
TEST(Reductions, SquaredDifferencesKeepEachColumnsOrderAtEveryWidth) {
  // The width outlives this test, so it is restored after the loops. A check that returns early,
  // such as an ASSERT, would skip that.
  const SimdWidth was = simd_width();
  for (const int64_t n : {1, 5, 13}) {
    for (const int64_t m : {3, 203}) {
      std::vector<std::vector<double>> x(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(m)));
      std::vector<std::vector<double>> y = x;
      for (int64_t q = 0; q < n; ++q)
        for (int64_t r = 0; r < m; ++r) {
          x[size_t(q)][size_t(r)] = std::sin(0.37 * double(r) + double(q)) * 1e3;
          y[size_t(q)][size_t(r)] = std::cos(0.11 * double(r * q)) * 1e-3;
        }
      // With one column there is no column 1 or 2 to hold these. The NaN sits in the last row and
      // the infinity in the first, so both ends of a column are covered.
      if (n > 2) x[1][size_t(m - 1)] = kNan, y[2][0] = kInf;
      std::vector<const double*> xp, yp;
      for (int64_t q = 0; q < n; ++q) xp.push_back(x[size_t(q)].data()), yp.push_back(y[size_t(q)].data());
      std::vector<double> expected(static_cast<size_t>(n));
      for (int64_t q = 0; q < n; ++q) {
        // Nonzero starting values show that the kernel adds to what s already holds; column 2
        // starts from 1.0.
        double t = 0.5 * double(q);
        for (int64_t r = 0; r < m; ++r) {
          const double e = x[size_t(q)][size_t(r)] - y[size_t(q)][size_t(r)];
          t += e * e;
        }
        expected[size_t(q)] = t;
      }
      for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
        // Widths the machine does not offer are passed over.
        if (int(w) > int(simd_width_available())) continue;
        set_simd_width(w);
        std::vector<double> s(static_cast<size_t>(n));
        for (int64_t q = 0; q < n; ++q) s[size_t(q)] = 0.5 * double(q);
        add_squared_differences(xp.data(), yp.data(), n, m, s.data());
        // Bytes are compared because a NaN never equals itself, so the NaN column can be checked
        // too.
        for (int64_t q = 0; q < n; ++q)
          EXPECT_EQ(std::memcmp(&s[size_t(q)], &expected[size_t(q)], sizeof(double)), 0)
              << "column " << q << " of " << n << ", " << m << " rows at " << simd_width_name(w);
      }
    }
  }
  set_simd_width(was);
}
