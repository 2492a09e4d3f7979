#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "velmora/runtime.h"
#include "velmora/runtime/bootstrap/bootstrap_summaries.h"

using namespace velmora::runtime;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Strictly before: numbers ascending, every NaN after every number.
bool before(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

std::vector<uint64_t> bits(const double* v, size_t n) {
  std::vector<uint64_t> out(n);
  for (size_t k = 0; k < n; ++k) out[k] = std::bit_cast<uint64_t>(v[k]);
  return out;
}

void load(DynArrayF64* x, const std::vector<double>& v) {
  resize_1d(x, int64_t(v.size()));
  std::copy(v.begin(), v.end(), x->data);
}

// Values with many ties, both zeros, infinities and NaNs of two signs.
std::vector<double> random_values(std::mt19937& gen, size_t n, int kind) {
  std::uniform_int_distribution<int> small(-4, 4);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::uniform_int_distribution<int> pick(0, 19);
  std::vector<double> v(n);
  for (auto& e : v) {
    const int p = pick(gen);
    if (kind == 2 && p < 15) e = p % 2 ? kNan : -kNan; // mostly NaN
    else if (p == 0) e = kNan;
    else if (p == 1) e = -0.0;
    else if (p == 2) e = 0.0;
    else if (p == 3) e = kInf;
    else if (p == 4) e = -kInf;
    else e = kind == 0 ? double(small(gen)) : wide(gen);
  }
  return v;
}
} // namespace

TEST(Sorting, MatchesStableSortOnValuesAndPermutations) {
  std::mt19937 gen(20261215);
  std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 255, 256, 257, 300, 511, 512, 513, 768, 1000};
  std::uniform_int_distribution<size_t> any(0, 1000);
  for (int t = 0; t < 120; ++t) sizes.push_back(any(gen));
  ArrayHolder<double> x(1), y(1);
  ArrayHolder<int32_t> idx(1), idx2(1);
  for (size_t n : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " kind=" << kind);
      const std::vector<double> v = random_values(gen, n, kind);
      std::vector<int32_t> order(n);
      std::iota(order.begin(), order.end(), 1);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t a, int32_t b) { return before(v[a - 1], v[b - 1]); });
      std::vector<double> want(n);
      for (size_t k = 0; k < n; ++k) want[k] = v[order[k] - 1];

      load(x.get(), v);
      merge_sort_index(x.get(), idx.get());
      ASSERT_EQ(element_count(idx.get()), int64_t(n));
      ASSERT_EQ(std::vector<int32_t>(idx->data, idx->data + n), order);
      ASSERT_EQ(bits(x->data, n), bits(want.data(), n));

      load(y.get(), v);
      sort_with_index(y.get(), idx2.get());
      ASSERT_EQ(std::vector<int32_t>(idx2->data, idx2->data + n), order);
      ASSERT_EQ(bits(y->data, n), bits(want.data(), n));
      load(y.get(), v);
      sort_vector(y.get());
      ASSERT_EQ(bits(y->data, n), bits(want.data(), n));
    }
  }
}

TEST(Sorting, ListedVectors) {
  struct { std::vector<double> in, sorted; std::vector<int32_t> idx; } cases[] = {
      {{3, kNan, 1, kNan, 2}, {1, 2, 3, kNan, kNan}, {3, 5, 1, 2, 4}},
      {{2, 1, 2, 1}, {1, 1, 2, 2}, {2, 4, 1, 3}},
      {{0.0, -0.0}, {0.0, -0.0}, {1, 2}},
      {{}, {}, {}},
      {{7}, {7}, {1}},
  };
  ArrayHolder<double> x(1);
  ArrayHolder<int32_t> idx(1);
  for (const auto& c : cases) {
    load(x.get(), c.in);
    merge_sort_index(x.get(), idx.get());
    EXPECT_EQ(bits(x->data, c.in.size()), bits(c.sorted.data(), c.sorted.size()));
    EXPECT_EQ(std::vector<int32_t>(idx->data, idx->data + element_count(idx.get())), c.idx);
  }
  load(x.get(), std::vector<double>(300, 5.0));
  merge_sort_index(x.get(), idx.get());
  for (int32_t k = 0; k < 300; ++k) ASSERT_EQ(idx->data[k], k + 1);
}

TEST(Sorting, Columns) {
  ArrayHolder<double> X(2);
  resize_2d(X.get(), 1, 3);
  const double row[] = {3, 1, 2};
  std::copy(row, row + 3, X->data);
  sort_columns(X.get());
  EXPECT_EQ(std::vector<double>(X->data, X->data + 3), (std::vector<double>{1, 2, 3}));
  resize_2d(X.get(), 3, 2);
  const double m[] = {3, kNan, 1, 0, -5, 9};
  std::copy(m, m + 6, X->data);
  sort_columns(X.get());
  EXPECT_EQ(bits(X->data, 6), bits(std::vector<double>{1, 3, kNan, -5, 0, 9}.data(), 6));
}

// The summaries' sorted copy of a large replicate table shares its columns
// among the run's threads: every thread count gives sort_columns' table,
// NaNs and signed zeros included, and leaves the input alone.
TEST(Sorting, SortedColumnsOnThreadsEqualTheSerialSort) {
  const int64_t m = 400, n = 170;  // past the size where threads are used
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  ArrayHolder<double> X, want, got;
  resize_2d(X.get(), m, n);
  for (int64_t k = 0; k < m * n; ++k) X->data[k] = k % 97 == 0 ? kNan : k % 89 == 0 ? -0.0 : u(gen);
  const std::vector<uint64_t> input = bits(X->data, size_t(m * n));
  copy_array(X.get(), want.get());
  sort_columns(want.get());
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(threads);
    setenv("VELMORA_ENGINE_THREADS", threads, 1);
    sorted_columns(X.get(), got.get());
    EXPECT_EQ(bits(got->data, size_t(m * n)), bits(want->data, size_t(m * n)));
    EXPECT_EQ(bits(X->data, size_t(m * n)), input);
  }
  unsetenv("VELMORA_ENGINE_THREADS");
}

// The bounds found by selection are the sorted table's at both positions,
// bit for bit: ties of both zeros, infinities, positions that fall among
// the NaNs (the sort keeps them in input order), the first and last
// position, and tables large enough to go to threads.
TEST(Sorting, ColumnBoundsAreTheSortedTablesValues) {
  std::mt19937 gen(11);
  struct Case {
    int64_t m, n;
    int kind;
  };
  for (const Case c : {Case{1, 3, 0}, Case{2, 4, 0}, Case{3, 5, 2}, Case{40, 9, 0}, Case{40, 9, 2},
                       Case{2000, 3, 0}, Case{2000, 3, 1}, Case{300, 200, 0}}) {
    std::vector<double> v = random_values(gen, size_t(c.m * c.n), c.kind);
    ArrayHolder<double> X, sorted, lower(1), upper(1);
    resize_2d(X.get(), c.m, c.n);
    std::copy(v.begin(), v.end(), X->data);
    sorted_columns(X.get(), sorted.get());
    const int32_t m = int32_t(c.m);
    const std::pair<int32_t, int32_t> positions[] = {{1, m}, {lower_position(0.025, m), upper_position(0.025, m)},
                                                     {(m + 1) / 2, (m + 1) / 2}, {m, 1}};
    for (const char* threads : {"1", "8"}) {
      setenv("VELMORA_ENGINE_THREADS", threads, 1);
      for (const auto& [lo, hi] : positions) {
        SCOPED_TRACE(::testing::Message() << "m " << c.m << " n " << c.n << " kind " << c.kind << " lo " << lo
                                          << " hi " << hi << " threads " << threads);
        column_bounds(X.get(), lo, hi, lower.get(), upper.get());
        ASSERT_EQ(element_count(lower.get()), c.n);
        for (int64_t j = 0; j < c.n; ++j) {
          EXPECT_EQ(std::bit_cast<uint64_t>(lower->data[j]), std::bit_cast<uint64_t>(sorted->data[lo - 1 + j * c.m]))
              << "column " << j;
          EXPECT_EQ(std::bit_cast<uint64_t>(upper->data[j]), std::bit_cast<uint64_t>(sorted->data[hi - 1 + j * c.m]))
              << "column " << j;
        }
      }
    }
    unsetenv("VELMORA_ENGINE_THREADS");
  }
}

// The fit rows of one run formed together are fit_row's, bit for bit: one
// sample, a few, and enough for the sorts to go to threads, NaNs and signed
// zeros among them, and series of unequal length each alone.
TEST(Sorting, FitRowsAreEachSeriesFitRow) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const int32_t est : {1, 3, 2000}) {
    SCOPED_TRACE(est);
    std::vector<ArrayHolder<double>> series(4);
    for (size_t k = 0; k < series.size(); ++k) {
      const int64_t m = k == 3 && est > 1 ? est - 1 : est;  // the last one shorter
      resize_1d(series[k].get(), m);
      for (int64_t i = 0; i < m; ++i) series[k]->data[i] = i % 37 == 5 ? kNan : i % 41 == 7 ? -0.0 : u(gen);
    }
    const int32_t lo = lower_position(0.025, est), hi = upper_position(0.025, est);
    for (const size_t count : {size_t(3), size_t(4)}) {
      double want[4][4] = {}, got[4][4] = {};
      std::vector<FitSeries> fits;
      for (size_t k = 0; k < count; ++k) {
        fit_row(0.5 + double(k), series[k].get(), est, lo, hi, want[k]);
        fits.push_back({0.5 + double(k), series[k].get(), got[k]});
      }
      fit_rows(fits.data(), int32_t(count), est, lo, hi);
      for (size_t k = 0; k < count; ++k)
        EXPECT_EQ(bits(got[k], 4), bits(want[k], 4)) << "series " << k << " of " << count;
    }
  }
}

namespace {
std::vector<std::vector<double>> rows_of(const DynArrayF64* X) {
  std::vector<std::vector<double>> out(rows(X), std::vector<double>(cols(X)));
  for (int32_t i = 1; i <= rows(X); ++i)
    for (int32_t j = 1; j <= cols(X); ++j) out[i - 1][j - 1] = elem(X, i, j);
  return out;
}
void load_rows(DynArrayF64* X, const std::vector<std::vector<double>>& r) {
  const int64_t m = int64_t(r.size()), n = r.empty() ? 0 : int64_t(r[0].size());
  resize_2d(X, m, n);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) elem(X, i + 1, j + 1) = r[i][j];
}
// Rows compare at their first differing key; bit patterns make NaN rows comparable in tests.
bool row_before(const std::vector<double>& a, const std::vector<double>& b, const std::vector<int>& keys) {
  for (int c : keys) {
    const double x = a[c], y = b[c];
    if (x == y || (std::isnan(x) && std::isnan(y))) continue;
    return before(x, y);
  }
  return false;
}
void expect_rows_bitwise(const std::vector<std::vector<double>>& got,
                         const std::vector<std::vector<double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(bits(got[i].data(), got[i].size()), bits(want[i].data(), want[i].size())) << "row " << i;
}
} // namespace

TEST(Sorting, RowsLexical) {
  ArrayHolder<double> X(2);
  load_rows(X.get(), {{2, 1}, {1, kNan}, {1, 5}, {2, 1}});
  sort_rows_lexical(X.get());
  expect_rows_bitwise(rows_of(X.get()), {{1, 5}, {1, kNan}, {2, 1}, {2, 1}});

  load_rows(X.get(), {{1, 2, 1}, {1, 1, 2}, {1, 1, 1}});
  sort_rows_lexical_132(X.get());
  expect_rows_bitwise(rows_of(X.get()), {{1, 1, 1}, {1, 2, 1}, {1, 1, 2}});

  ArrayHolder<int32_t> keys(2);
  resize_2d(keys.get(), 1, 1);
  keys->data[0] = 2;
  EXPECT_TRUE(rows_in_order(X.get(), keys.get(), 1, 2));
  EXPECT_FALSE(rows_in_order(X.get(), keys.get(), 2, 1));
  EXPECT_TRUE(rows_in_order_132(X.get(), 2, 2));
}

TEST(Sorting, RowsMatchStableSortRandomly) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> value(0, 3), size(0, 200);
  ArrayHolder<double> X(2);
  for (int t = 0; t < 200; ++t) {
    const int m = size(gen), n = 3 + t % 3;
    std::vector<std::vector<double>> r(m, std::vector<double>(n));
    for (auto& row : r)
      for (auto& e : row) e = value(gen) == 3 && t % 2 ? kNan : double(value(gen));
    for (int which = 0; which < 2; ++which) {
      std::vector<int> keys(n);
      std::iota(keys.begin(), keys.end(), 0);
      if (which == 1) keys = {0, 2, 1};
      std::vector<std::vector<double>> want = r;
      std::stable_sort(want.begin(), want.end(),
                       [&](const auto& a, const auto& b) { return row_before(a, b, keys); });
      load_rows(X.get(), r);
      if (which == 0) sort_rows_lexical(X.get());
      else sort_rows_lexical_132(X.get());
      expect_rows_bitwise(rows_of(X.get()), want);
    }
  }
}

// The replicates handed out in table order are the rows the table's sort
// gives them: labels with ties (kept in their order), NaNs and both zeros
// in the keys, each row carrying its own replicates.
TEST(Sorting, ReplicatesInTableOrderFollowTheirLabels) {
  const std::vector<std::vector<double>> labels = {
      {2, 1, 3}, {1, 2, 2}, {1, 1, 2}, {2, 1, 3}, {kNan, 1, 1}, {1, 0.0, 2}, {1, -0.0, 2}, {1, 1, kNan}};
  const int64_t k = int64_t(labels.size()), est = 5;
  ArrayHolder<double> L, R, got;
  load_rows(L.get(), labels);
  resize_2d(R.get(), est, k);
  for (int64_t b = 1; b <= est; ++b)
    for (int64_t r = 1; r <= k; ++r) elem(R.get(), b, r) = 100.0 * double(r) + double(b);
  transposed_in_table_order(L.get(), R.get(), got.get());
  ASSERT_EQ(rows(got.get()), k);
  ASSERT_EQ(cols(got.get()), est);
  // Each row's replicates name the label row they came from (100 r + b).
  ArrayHolder<double> sorted;
  load_rows(sorted.get(), labels);
  sort_rows_lexical_132(sorted.get());
  std::vector<bool> used(size_t(k), false);
  for (int64_t r = 1; r <= k; ++r) {
    const int64_t from = int64_t(elem(got.get(), r, 1)) / 100;
    ASSERT_TRUE(from >= 1 && from <= k) << r;
    EXPECT_FALSE(used[size_t(from - 1)]) << r;
    used[size_t(from - 1)] = true;
    for (int c = 1; c <= 3; ++c)
      EXPECT_EQ(std::bit_cast<uint64_t>(elem(L.get(), from, c)), std::bit_cast<uint64_t>(elem(sorted.get(), r, c)))
          << "row " << r << " key " << c;
    for (int64_t b = 1; b <= est; ++b) EXPECT_EQ(elem(got.get(), r, b), 100.0 * double(from) + double(b));
  }
  // Rows with equal labels keep their order.
  std::vector<int64_t> place(size_t(k) + 1);
  for (int64_t r = 1; r <= k; ++r) place[size_t(int64_t(elem(got.get(), r, 1)) / 100)] = r;
  EXPECT_LT(place[1], place[4]);
  EXPECT_LT(place[6], place[7]);
}

// With a share below the lower bound, a column holding values that are not
// finite takes its bounds over its finite values alone, at the positions of
// their count; a column of finite values keeps the positions it was given,
// and one of no finite value gets NaN bounds.
TEST(Sorting, ColumnStatsBoundsOfTheFiniteValues) {
  const int64_t m = 40;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  ArrayHolder<double> x, se, lower(1), upper(1);
  resize_2d(x.get(), m, 3);
  std::vector<double> finite;
  for (int64_t i = 0; i < m; ++i) {
    x->data[i] = double((i * 17) % m) - 5.0;             // all finite
    x->data[m + i] = i % 10 == 3 ? (i % 20 == 3 ? nan : -inf) : double((i * 7) % 41);
    x->data[2 * m + i] = i % 2 ? nan : inf;
    if (std::isfinite(x->data[m + i])) finite.push_back(x->data[m + i]);
  }
  std::sort(finite.begin(), finite.end());
  const int32_t q = int32_t(finite.size());
  ASSERT_EQ(q, 36);
  ColumnStats asked{x.get(), lower_position(0.025, int32_t(m)), upper_position(0.025, int32_t(m)), se.get(),
                    lower.get(), upper.get(), 0.025};
  column_stats(&asked, 1);
  ArrayHolder<double> plain_lower(1), plain_upper(1);
  column_bounds(x.get(), asked.lo, asked.hi, plain_lower.get(), plain_upper.get());
  EXPECT_EQ(lower->data[0], plain_lower->data[0]);
  EXPECT_EQ(upper->data[0], plain_upper->data[0]);
  EXPECT_EQ(lower->data[1], finite[size_t(lower_position(0.025, q) - 1)]);
  EXPECT_EQ(upper->data[1], finite[size_t(upper_position(0.025, q) - 1)]);
  EXPECT_TRUE(std::isnan(lower->data[2]) && std::isnan(upper->data[2]));
}

// Several tables' standard errors and bounds formed in one pass are each
// table's own, bit for bit: tables of unequal size and positions, one the
// selection does not serve (a single replicate), on one thread and eight.
TEST(Sorting, ColumnStatsOfSeveralTablesAreEachTablesOwn) {
  std::mt19937 gen(13);
  struct Table {
    int64_t m, n;
    int32_t lo, hi;
  };
  const Table shapes[] = {{300, 40, 8, 293}, {300, 3, 1, 300}, {1, 5, 1, 1}, {90, 70, 5, 86}};
  std::vector<ArrayHolder<double>> x(std::size(shapes));
  for (size_t k = 0; k < x.size(); ++k) {
    const std::vector<double> v = random_values(gen, size_t(shapes[k].m * shapes[k].n), int(k % 2));
    resize_2d(x[k].get(), shapes[k].m, shapes[k].n);
    std::copy(v.begin(), v.end(), x[k]->data);
  }
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    setenv("VELMORA_ENGINE_THREADS", threads, 1);
    std::vector<ArrayHolder<double>> se(x.size()), lower, upper;
    for (size_t k = 0; k < x.size(); ++k) {
      lower.emplace_back(1);
      upper.emplace_back(1);
    }
    std::vector<ColumnStats> asked;
    for (size_t k = 0; k < x.size(); ++k)
      asked.push_back({x[k].get(), shapes[k].lo, shapes[k].hi, se[k].get(), lower[k].get(), upper[k].get()});
    column_stats(asked.data(), int32_t(asked.size()));
    for (size_t k = 0; k < x.size(); ++k) {
      ArrayHolder<double> want_se, want_lower(1), want_upper(1);
      column_std(x[k].get(), want_se.get());
      column_bounds(x[k].get(), shapes[k].lo, shapes[k].hi, want_lower.get(), want_upper.get());
      const size_t n = size_t(shapes[k].n);
      ASSERT_EQ(element_count(se[k].get()), int64_t(n)) << k;
      EXPECT_EQ(bits(se[k]->data, n), bits(want_se->data, n)) << "table " << k;
      EXPECT_EQ(bits(lower[k]->data, n), bits(want_lower->data, n)) << "table " << k;
      EXPECT_EQ(bits(upper[k]->data, n), bits(want_upper->data, n)) << "table " << k;
    }
  }
  unsetenv("VELMORA_ENGINE_THREADS");
}
