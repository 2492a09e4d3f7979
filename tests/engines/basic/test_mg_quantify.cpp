// Optimal scaling: the pool-adjacent-violators fit, the Householder column
// and the nominal and ordinal quantification of one indicator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mg_als_fixture.h"
#include "mg_als_sorting.h"
#include "mg_quantify_nonmetric.h"

namespace velmora::testing {
namespace {

Holder vec(const std::vector<double>& v) {
  Holder h(1);
  runtime::resize_1d(h.get(), int64_t(v.size()));
  for (size_t i = 0; i < v.size(); ++i) h->data[i] = v[i];
  return h;
}
std::vector<double> values(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + runtime::element_count(a));
}
std::vector<double> identity_order(size_t n) {
  std::vector<double> o(n);
  for (size_t i = 0; i < n; ++i) o[i] = double(i + 1);
  return o;
}

TEST(MonotoneRegression, WorkedCases) {
  struct Row { std::vector<double> y, fit; };
  const Row rows[] = {
      {{1, 3, 2, 4}, {1, 2.5, 2.5, 4}},
      {{3, 1, 2}, {2, 2, 2}},
      {{1, 1, 1}, {1, 1, 1}},
      {{5}, {5}},
  };
  for (const Row& r : rows) {
    Holder x = vec(r.y), o = vec(identity_order(r.y.size())), out(1);
    basic::mg_monotone_regression(x, o, double(r.y.size()), out);
    EXPECT_EQ(values(out), r.fit);
  }
  // The fit goes back to the positions the order names.
  Holder x = vec({4, 1, 3}), o = vec({2, 3, 1}), out(1);  // sorted order 1, 3, 4
  basic::mg_monotone_regression(x, o, 3, out);
  EXPECT_EQ(values(out), (std::vector<double>{4, 1, 3}));
}

// The isotonic fit by its min-max formula: f_i = max over a <= i of
// min over b >= i of mean(y_a .. y_b).
std::vector<double> brute_isotonic(const std::vector<double>& y) {
  const size_t n = y.size();
  std::vector<double> f(n);
  for (size_t i = 0; i < n; ++i) {
    double best = -INFINITY;
    for (size_t a = 0; a <= i; ++a) {
      double low = INFINITY;
      for (size_t b = i; b < n; ++b) {
        double s = 0;
        for (size_t k = a; k <= b; ++k) s += y[k];
        low = std::min(low, s / double(b - a + 1));
      }
      best = std::max(best, low);
    }
    f[i] = best;
  }
  return f;
}

TEST(MonotoneRegression, MatchesBruteForceIsotonicFitOnRandomInput) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> length(1, 14), small(0, 3);
  for (int trial = 0; trial < 400; ++trial) {
    const size_t n = size_t(length(rng));
    std::vector<double> y(n);
    // Half the trials draw from few values, so that equal neighbours occur.
    for (double& v : y) v = trial % 2 ? normal(rng) : double(small(rng));
    std::vector<double> perm = identity_order(n);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<double> x(n);
    for (size_t p = 0; p < n; ++p) x[size_t(perm[p]) - 1] = y[p];
    Holder hx = vec(x), ho = vec(perm), out(1);
    basic::mg_monotone_regression(hx, ho, double(n), out);
    const std::vector<double> expected = brute_isotonic(y);
    for (size_t p = 0; p < n; ++p) {
      const double got = out->data[size_t(perm[p]) - 1];
      EXPECT_NEAR(got, expected[p], 1e-12);
      if (p > 0) EXPECT_GE(got, out->data[size_t(perm[p - 1]) - 1] - 1e-14 * (1 + std::fabs(got)));
    }
  }
}

TEST(HouseholderColumn, FirstColumnIsTheUnitDirection) {
  struct Row { std::vector<double> x, first; double r; };
  const Row rows[] = {
      {{3, -4}, {0.6, -0.8}, 5},
      {{-3, 4}, {-0.6, 0.8}, 5},
      {{0, 0, 0}, {1, 0, 0}, 0},  // a zero column gives e_1
      {{-2}, {-1}, 2},             // one element: its sign
      {{0}, {1}, 0},
  };
  for (const Row& row : rows) {
    Holder x = vec(row.x), Q;
    double r = -1, unit = 0;
    int32_t r_rows = -1;
    basic::mg_householder_column(x, Q, &r, &r_rows, &unit);
    const size_t K = row.x.size();
    ASSERT_EQ(runtime::rows(Q.get()), int32_t(K));
    for (size_t i = 0; i < K; ++i) EXPECT_NEAR(cell(Q, int64_t(i), 0), row.first[i], 1e-15);
    EXPECT_NEAR(r, row.r, 1e-15);
    EXPECT_EQ(r_rows, 1);
    EXPECT_EQ(unit, 1.0);
    // Q is orthogonal.
    for (size_t a = 0; a < K; ++a)
      for (size_t b = 0; b < K; ++b) {
        double d = 0;
        for (size_t i = 0; i < K; ++i) d += cell(Q, int64_t(i), int64_t(a)) * cell(Q, int64_t(i), int64_t(b));
        EXPECT_NEAR(d, a == b ? 1 : 0, 1e-15);
      }
  }
  Holder empty(1), Q;
  double r = -1, unit = 0;
  int32_t r_rows = -1;
  basic::mg_householder_column(empty, Q, &r, &r_rows, &unit);
  EXPECT_EQ(r_rows, 0);
  EXPECT_EQ(r, -1);  // not written without elements
  EXPECT_EQ(unit, 1.0);
}

// One group of n rows and J = 2 indicators with T = [1 -1 0; -1 1 0]: the
// target of each indicator is then the current column of the other one.
struct Scaling {
  int32_t n;
  Holder Z, Xb, T, vartype, ties, sorts;
  std::vector<double> table;
  int32_t table_size[2] = {1, 2};
  std::vector<double> sizes;

  Scaling(const std::vector<double>& codes1, const std::vector<double>& target1,
          std::vector<double> types, const std::vector<double>& codes2 = {},
          const std::vector<double>& target2 = {})
      : n(int32_t(codes1.size())) {
    zeros(Z, n, 2);
    zeros(Xb, n, 2);
    for (int32_t i = 0; i < n; ++i) {
      cell(Xb, i, 0) = codes1[size_t(i)];
      cell(Z, i, 1) = target1[size_t(i)];
      cell(Xb, i, 1) = codes2.empty() ? 0 : codes2[size_t(i)];
      cell(Z, i, 0) = target2.empty() ? 0 : target2[size_t(i)];
    }
    zeros(T, 2, 3);
    cell(T, 0, 0) = 1;
    cell(T, 1, 0) = -1;
    cell(T, 1, 1) = 1;
    cell(T, 0, 1) = -1;
    vartype = vec(types);
    runtime::resize_2d(vartype.get(), 1, 2);
    zeros(ties, n, 2);
    zeros(sorts, n, 2);
    for (int32_t j = 0; j < 2; ++j) basic::als::column_tie_table(Xb, 0, n, j, ties, sorts);
    table = {1, double(n)};
    sizes = {double(n)};
  }
  std::vector<double> column(int32_t j) const {
    std::vector<double> c(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) c[size_t(i)] = cell(Z, i, j);
    return c;
  }
  void run() {
    basic::mg_quantify_nonmetric(Z, Xb, T, vartype, ties, sorts, 2, 1, table.data(), table_size, sizes.data());
  }
};

void expect_near(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-14) << i;
}

TEST(Quantification, NominalCategoryMeansScaledToUnitLength) {
  Scaling s({1, 2, 2, 3}, {1, 2, 4, -7}, {1, 0});
  s.run();
  const double k = std::sqrt(68.0);
  expect_near(s.column(0), {1 / k, 3 / k, 3 / k, -7 / k});
  expect_near(s.column(1), {1, 2, 4, -7});  // continuous: untouched

  // A single category, or category sums all 0, says nothing: zeros.
  Scaling one({1, 1, 1, 1}, {-1, -2, 0, 1}, {1, 0});
  one.run();
  expect_near(one.column(0), {0, 0, 0, 0});
  Scaling flat({1, 2, 1, 2}, {1, -1, -1, 1}, {1, 0});
  flat.run();
  expect_near(flat.column(0), {0, 0, 0, 0});
}

TEST(Quantification, NominalCategoriesAreTheCodesPresentWhateverTheirLabels) {
  // The same categories under other labels give the same column bit for
  // bit: renamed, permuted, negative, zero, far apart, or with codes no row
  // holds; a NaN row is in no category and takes 0.
  const std::vector<double> target = {1, 2, 4, -7, 0.5, -3};
  Scaling base({1, 2, 2, 3, 1, 3}, target, {1, 0});
  base.run();
  const std::vector<std::vector<double>> codings = {
      {10, 20, 20, 30, 10, 30}, {3, 1, 1, 2, 3, 2}, {0, 1, 1, 2, 0, 2},
      {-5, 0, 0, 1e6, -5, 1e6}, {1, 3, 3, 4, 1, 4}, {2.5, -1, -1, 7, 2.5, 7}};
  for (const std::vector<double>& codes : codings) {
    Scaling s(codes, target, {1, 0});
    s.run();
    EXPECT_EQ(s.column(0), base.column(0)) << codes[0] << " " << codes[1] << " " << codes[3];
  }
  Scaling gap({1, 2, 2, NAN, 1, 3}, target, {1, 0});
  gap.run();
  EXPECT_EQ(gap.column(0)[3], 0.0);
}

TEST(Quantification, ASampleWithoutACategoryQuantifiesTheOthers) {
  // 100 rows, category 2 in two of them; a sample that draws neither
  // quantifies categories 1 and 3 alone: their target means, scaled to unit
  // length over the sample's rows, and so does every indicator after it.
  std::vector<double> codes, target;
  for (int i = 0; i < 100; ++i) {
    codes.push_back(i == 17 || i == 60 ? 2 : 1 + 2 * (i % 3 == 0));
    target.push_back(std::sin(0.7 * i) + (codes.back() == 3 ? 0.8 : 0.0));
  }
  std::vector<double> sample_codes, sample_target;
  for (int i = 0; i < 100; ++i)
    if (codes[size_t(i)] != 2) {
      sample_codes.push_back(codes[size_t(i)]);
      sample_target.push_back(target[size_t(i)]);
    }
  double sum[4] = {}, count[4] = {};
  for (size_t i = 0; i < sample_codes.size(); ++i) {
    sum[int(sample_codes[i])] += sample_target[i];
    count[int(sample_codes[i])] += 1;
  }
  const double length = std::sqrt(sum[1] * sum[1] / count[1] + sum[3] * sum[3] / count[3]);
  std::vector<double> want;
  for (double c : sample_codes) want.push_back(sum[int(c)] / count[int(c)] / length);
  // Indicator 2, nominal too, comes after it in the group (its target is
  // indicator 1's new column) and is quantified as well.
  Scaling s(sample_codes, sample_target, {1, 1}, sample_codes, sample_target);
  s.run();
  expect_near(s.column(0), want);
  for (double x : s.column(1)) EXPECT_TRUE(std::isfinite(x));
  EXPECT_NE(s.column(1), sample_target);
}

TEST(Quantification, OrdinalMonotoneCentredAndScaled) {
  // Already increasing targets are only centred and scaled.
  Scaling up({1, 2, 3, 4}, {1, 2, 3, 6}, {2, 0});
  up.run();
  const double k = std::sqrt(4.0 + 1.0 + 9.0);  // centred: -2, -1, 0, 3
  expect_near(up.column(0), {-2 / k, -1 / k, 0, 3 / k});

  // Tied observations are ordered by their targets (5 and 1 become 1, 5),
  // so they may end with different values.
  Scaling tie({1, 1, 2}, {5, 1, 4}, {2, 0});
  tie.run();
  const double m = (1.0 + 4.5 + 4.5) / 3, l = std::sqrt((1 - m) * (1 - m) + 2 * (4.5 - m) * (4.5 - m));
  expect_near(tie.column(0), {(4.5 - m) / l, (1 - m) / l, (4.5 - m) / l});

  // Decreasing targets pool into one block: zero length after centring, so
  // the column keeps its values instead of turning into NaN.
  Scaling down({1, 2, 3}, {3, 2, 1}, {2, 0});
  cell(down.Z, 1, 0) = 0.5;
  const std::vector<double> before = down.column(0);
  down.run();
  EXPECT_EQ(down.column(0), before);
}

TEST(Quantification, OnlyTheGroupsOwnBlockChanges) {
  // Two groups of three rows; group 2's block and every off-block cell stay.
  Holder Z, Xb, T, vt = vec({1, 0}), ties, sorts;
  runtime::resize_2d(vt.get(), 1, 2);
  zeros(Z, 6, 4);
  zeros(Xb, 6, 4);
  zeros(ties, 6, 4);
  zeros(sorts, 6, 4);
  zeros(T, 4, 3);
  cell(T, 0, 0) = 1;
  cell(T, 1, 0) = -1;
  for (int32_t i = 0; i < 3; ++i) {
    cell(Xb, i, 0) = 1 + i % 2;
    cell(Z, i, 1) = i + 1.0;
    cell(Xb, 3 + i, 2) = 1 + i % 2;
    cell(Z, 3 + i, 2) = 0.1 * i;
    cell(Z, 3 + i, 3) = 0.2 * i;
  }
  // The fits read the sort of each group's codes.
  basic::als::column_tie_table(Xb, 0, 3, 0, ties, sorts);
  basic::als::column_tie_table(Xb, 3, 3, 2, ties, sorts);
  Holder before;
  copy(Z, before);
  const double table[] = {1, 4, 3, 6}, sizes[] = {3, 3};
  const int32_t size[] = {2, 2};
  // The rows of T that belong to group 2 are zero: its target is non-finite
  // and its nominal column becomes NaN; group 1 is quantified normally.
  basic::mg_quantify_nonmetric(Z, Xb, T, vt, ties, sorts, 2, 2, table, size, sizes);
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      if (j == 0 && i < 3) continue;
      if (j == 2 && i >= 3) {
        EXPECT_TRUE(std::isnan(cell(Z, i, j)));
        continue;
      }
      EXPECT_EQ(cell(Z, i, j), cell(before, i, j)) << i << "," << j;
    }
  const double k = std::sqrt(2 * 2.0 * 2.0 + 2.0 * 2.0);
  EXPECT_NEAR(cell(Z, 0, 0), 2 / k, 1e-15);
  EXPECT_NEAR(cell(Z, 1, 0), 2 / k, 1e-15);
  EXPECT_NEAR(cell(Z, 2, 0), 2 / k, 1e-15);
}

}  // namespace
}  // namespace velmora::testing
