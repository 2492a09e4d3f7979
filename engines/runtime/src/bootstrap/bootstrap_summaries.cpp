#include "velmora/runtime/bootstrap/bootstrap_summaries.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "velmora/runtime/stats/reductions.h"
#include "velmora/runtime/bootstrap/sample_runner.h"
#include "velmora/runtime/arrays/scalar.h"
#include "velmora/runtime/arrays/sorting.h"
#include "velmora/runtime/run/engine_state.h"
#include "bootstrap/worker_pool.h"

namespace velmora::runtime {

namespace {

int32_t clamp_position(double x) {
  const double r = round_half_away(x);
  if (!(r > 0)) return 0;
  return r > 65535 ? 65535 : static_cast<int32_t>(r);
}

}  // namespace

int32_t lower_position(double a, int32_t est) { return std::max(1, clamp_position(a * est)); }

int32_t upper_position(double a, int32_t est) { return clamp_position((1 - a) * est); }

void copy_array(const DynArrayF64* from, DynArrayF64* to) {
  switch (from->num_dimensions) {
    case 1: resize_1d(to, from->size[0]); break;
    case 3: resize_3d(to, from->size[0], from->size[1], from->size[2]); break;
    default: resize_2d(to, rows(from), cols(from));
  }
  std::copy(from->data, from->data + element_count(from), to->data);
}

namespace {

// The columns of one task shared among the library's threads: each thread
// takes the next few columns until none is left, so that a thread the
// system refused, or one that starts late, leaves its columns to the
// others. The first failure is kept and rethrown once every thread is done.
struct ColumnShare {
  void (*columns_of)(void* task, int64_t j0, int64_t j1) = nullptr;
  void* task = nullptr;
  int64_t columns = 0, per_take = 1;
  std::atomic<int64_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;

  void take_columns() {
    for (;;) {
      const int64_t j0 = next.fetch_add(per_take, std::memory_order_relaxed);
      if (j0 >= columns) return;
      try {
        columns_of(task, j0, std::min(columns, j0 + per_take));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  }
  static void work(void* share, int32_t) { static_cast<ColumnShare*>(share)->take_columns(); }
};

// Runs columns_of(task, j0, j1) over the n columns of m rows, on as many of
// the kept threads as give each at least `cells_per_thread` cells (its share
// then outweighs its wake-up); on the calling thread alone below that.
void share_columns(int64_t m, int64_t n, int64_t cells_per_thread, void (*columns_of)(void*, int64_t, int64_t),
                   void* task) {
  const int32_t threads =
      int32_t(std::min<int64_t>(sample_thread_count(n), std::max<int64_t>(1, m * n / cells_per_thread)));
  if (threads <= 1) {
    columns_of(task, 0, n);
    return;
  }
  ColumnShare share;
  share.columns_of = columns_of;
  share.task = task;
  share.columns = n;
  // A few takes per thread, so that columns of unequal cost even out.
  share.per_take = std::max<int64_t>(1, n / (4 * int64_t(threads)));
  {
    detail::WorkerTeam helpers(threads - 1, &ColumnShare::work, &share);
    share.take_columns();
    helpers.join();
  }
  if (share.failure) std::rethrow_exception(share.failure);
}

// The value the stable ascending sort (numbers first, equal numbers and then
// the NaNs in input order) puts at 1-based position p of the m values at x;
// `numbers` holds x's numbers in any order and is reordered. Selection finds
// the p-th smallest number; among equal numbers only zeros differ in their
// bits, so a zero is the one the sort's input order puts there.
double sorted_value_at(const double* x, int64_t m, std::vector<double>& numbers, int64_t p) {
  const int64_t q = int64_t(numbers.size());
  if (p > q) {
    for (int64_t i = 0, nan = 0; i < m; ++i)
      if (std::isnan(x[i]) && ++nan == p - q) return x[i];
  }
  std::nth_element(numbers.begin(), numbers.begin() + (p - 1), numbers.end());
  const double v = numbers[size_t(p - 1)];
  if (v != 0.0) return v;
  int64_t below = 0;
  for (const double y : numbers) below += y < 0.0;
  for (int64_t i = 0, zero = 0; i < m; ++i)
    if (x[i] == 0.0 && ++zero == p - below) return x[i];
  return v;
}

struct BoundsTask {
  const DynArrayF64* x;
  int64_t m;
  int32_t lo, hi;
  double *lower, *upper;
  double alpha = -1;  // at least 0: a column with values not finite takes its finite ones
};

void bounds_of_columns(void* task, int64_t j0, int64_t j1) {
  const BoundsTask& t = *static_cast<const BoundsTask*>(task);
  std::vector<double> numbers;
  numbers.reserve(size_t(t.m));
  for (int64_t j = j0; j < j1; ++j) {
    const double* x = t.x->data + j * t.m;
    numbers.clear();
    if (t.alpha >= 0) {
      for (int64_t i = 0; i < t.m; ++i)
        if (std::isfinite(x[i])) numbers.push_back(x[i]);
      const int64_t q = int64_t(numbers.size());
      if (q < t.m) {
        // The bounds of the finite values at their own positions: a value
        // that is not finite sorts nowhere on the scale of the others.
        if (q == 0) {
          t.lower[j] = t.upper[j] = nan_value();
          continue;
        }
        const int32_t finite = int32_t(std::min<int64_t>(q, 65535));
        const int32_t lo = std::min(lower_position(t.alpha, finite), finite),
                      hi = std::max(1, std::min(upper_position(t.alpha, finite), finite));
        t.lower[j] = sorted_value_at(x, t.m, numbers, lo);
        t.upper[j] = sorted_value_at(x, t.m, numbers, hi);
        continue;
      }
      numbers.clear();
    }
    for (int64_t i = 0; i < t.m; ++i)
      if (!std::isnan(x[i])) numbers.push_back(x[i]);
    // The second selection reads the same numbers in another order.
    for (const auto& [p, into] : {std::pair{t.lo, t.lower}, std::pair{t.hi, t.upper}})
      into[j] = sorted_value_at(x, t.m, numbers, p);
  }
}

// Several tables' columns as one range: column j of the whole is column
// j - first[t] of table t.
struct TablesTask {
  std::vector<ColumnStats*> tables;
  std::vector<int64_t> first;  // first whole column of each table, then the total
};

void stats_of_columns(void* task, int64_t j0, int64_t j1) {
  TablesTask& t = *static_cast<TablesTask*>(task);
  ArrayHolder<double> work(1);
  for (int64_t j = j0; j < j1;) {
    const size_t k = size_t(std::upper_bound(t.first.begin(), t.first.end(), j) - t.first.begin()) - 1;
    ColumnStats& table = *t.tables[k];
    const int64_t c0 = j - t.first[k], c1 = std::min(j1, t.first[k + 1]) - t.first[k];
    const int64_t m = rows(table.x);
    BoundsTask bounds{table.x, m, table.lo, table.hi, table.lower->data, table.upper->data, table.alpha};
    bounds_of_columns(&bounds, c0, c1);
    // Each column's deviation as column_std forms it, from a copy.
    resize_1d(work.get(), m);
    for (int64_t c = c0; c < c1; ++c) {
      std::copy(table.x->data + c * m, table.x->data + (c + 1) * m, work->data);
      table.se->data[c] = vector_std(work.get(), int32_t(m));
    }
    j = t.first[k] + c1;
  }
}

void sort_columns_of(void* out, int64_t j0, int64_t j1) {
  sort_column_range(static_cast<DynArrayF64*>(out), j0, j1);
}

}  // namespace

void sorted_columns(const DynArrayF64* x, DynArrayF64* out) {
  copy_array(x, out);
  const int64_t m = rows(out);
  if (m <= 1) return;
  const int64_t n = element_count(out) / m;
  // The summaries run after the samples, on the calling thread, and their
  // sorts grow with the samples: engine_basic's took some 4 us a sample at
  // N = 3,000, a sixth of an eight-thread run's time per sample. The
  // columns, each sorted on its own, are shared among the threads the
  // sample runner keeps, which gives the same columns.
  share_columns(m, n, 2048, &sort_columns_of, out);
}

void column_bounds(const DynArrayF64* x, int32_t lo, int32_t hi, DynArrayF64* lower, DynArrayF64* upper) {
  const int64_t m = rows(x);
  const int64_t n = m > 0 ? element_count(x) / m : 0;
  resize_1d(lower, n);
  resize_1d(upper, n);
  // A position outside the column reads the sorted table where it lies,
  // and NaN outside the table.
  if (m <= 1 || lo < 1 || hi < 1 || lo > m || hi > m) {
    ArrayHolder<double> sorted;
    sorted_columns(x, sorted);
    const int64_t cells = element_count(sorted.get());
    auto at = [&](int64_t k) { return k >= 0 && k < cells ? sorted->data[k] : nan_value(); };
    for (int64_t j = 0; j < n; ++j) {
      lower->data[j] = at((lo - 1) + j * m);
      upper->data[j] = at((hi - 1) + j * m);
    }
    return;
  }
  // Two order statistics a column, each found in time linear in the
  // samples, where the sort of every column grew as EST log EST and took
  // most of the summaries' time.
  BoundsTask task{x, m, lo, hi, lower->data, upper->data};
  share_columns(m, n, 4096, &bounds_of_columns, &task);
}

void fit_row(double estimate, const DynArrayF64* series, int32_t est, int32_t lo, int32_t hi,
             double* row) {
  ArrayHolder<double> sorted(1);
  copy_array(series, sorted);
  sort_vector(sorted);
  row[0] = estimate;
  row[1] = vector_std(series, est);
  row[2] = elem(sorted.get(), lo);
  row[3] = elem(sorted.get(), hi);
}

void fit_rows(const FitSeries* fits, int32_t count, int32_t est, int32_t lo, int32_t hi) {
  if (count <= 0) return;
  const int64_t m = element_count(fits[0].series);
  bool same = m > 1;
  for (int32_t k = 1; k < count; ++k) same = same && element_count(fits[k].series) == m;
  if (!same) {
    for (int32_t k = 0; k < count; ++k) fit_row(fits[k].estimate, fits[k].series, est, lo, hi, fits[k].row);
    return;
  }
  ArrayHolder<double> table, lower(1), upper(1);
  resize_2d(table.get(), m, count);
  for (int32_t k = 0; k < count; ++k) std::copy(fits[k].series->data, fits[k].series->data + m, table->data + k * m);
  column_bounds(table, lo, hi, lower, upper);
  for (int32_t k = 0; k < count; ++k) {
    double* row = fits[k].row;
    row[0] = fits[k].estimate;
    row[1] = vector_std(fits[k].series, est);
    row[2] = lower->data[k];
    row[3] = upper->data[k];
  }
}

void column_stats(ColumnStats* tables, int32_t count) {
  TablesTask task;
  int64_t cells = 0, values = 0;
  for (int32_t k = 0; k < count; ++k) {
    ColumnStats& t = tables[k];
    const int64_t m = rows(t.x), n = m > 0 ? element_count(t.x) / m : 0;
    // A table the selection does not serve is formed alone.
    if (m <= 1 || t.lo < 1 || t.hi < 1 || t.lo > m || t.hi > m) {
      column_std(t.x, t.se);
      column_bounds(t.x, t.lo, t.hi, t.lower, t.upper);
      continue;
    }
    resize_2d(t.se, 1, n);
    resize_1d(t.lower, n);
    resize_1d(t.upper, n);
    task.tables.push_back(&t);
    task.first.push_back(cells);
    cells += n;
    values += m * n;
  }
  task.first.push_back(cells);
  if (cells == 0) return;
  share_columns(values / cells, cells, 4096, &stats_of_columns, &task);
}

void parameter_table(const DynArrayF64* labels, const DynArrayF64* estimates,
                     const DynArrayF64* replicates, int32_t lo, int32_t hi, DynArrayF64* table) {
  ArrayHolder<double> se, lower(1), upper(1);
  column_std(replicates, se);
  column_bounds(replicates, lo, hi, lower, upper);
  parameter_table_of(labels, estimates, se, lower, upper, table);
}

void parameter_table_of(const DynArrayF64* labels, const DynArrayF64* estimates, const DynArrayF64* se,
                        const DynArrayF64* lower, const DynArrayF64* upper, DynArrayF64* table) {
  const int64_t k_rows = rows(labels);
  resize_2d(table, k_rows, 7);
  for (int64_t r = 1; r <= k_rows; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(labels, r, c);
    elem(table, r, 4) = elem(estimates, r);
    elem(table, r, 5) = elem(se, r);
    elem(table, r, 6) = elem(lower, r);
    elem(table, r, 7) = elem(upper, r);
  }
}

void htmt_bootstrap_table(const DynArrayF64* observed, const DynArrayF64* replicates, int32_t P,
                          int32_t est, DynArrayF64* table) {
  const int64_t n = rows(observed);
  resize_2d(table, n, 6);
  if (n == 0) return;
  const std::pair<int32_t, int32_t> at = htmt_positions(P, est);
  ArrayHolder<double> se, lower(1), upper(1);
  column_std(replicates, se);
  column_bounds(replicates, at.first, at.second, lower, upper);
  htmt_table_of(observed, se, lower, upper, table);
}

double htmt_share(int32_t P) { return 0.1 / (double(P) * (P - 1) / 2); }

std::pair<int32_t, int32_t> htmt_positions(int32_t P, int32_t est) {
  const double a = htmt_share(P);
  return {lower_position(a, est), upper_position(a, est)};
}

void htmt_table_of(const DynArrayF64* observed, const DynArrayF64* se, const DynArrayF64* lower,
                   const DynArrayF64* upper, DynArrayF64* table) {
  const int64_t n = rows(observed);
  resize_2d(table, n, 6);
  for (int64_t r = 1; r <= n; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(observed, r, c);
    elem(table, r, 4) = elem(se, r);
    elem(table, r, 5) = elem(lower, r);
    elem(table, r, 6) = elem(upper, r);
  }
}

void transposed_in_table_order(const DynArrayF64* labels, const DynArrayF64* replicates,
                               DynArrayF64* out) {
  const int64_t est = rows(replicates), k = cols(replicates);
  // The row sort orders by the label columns alone and moves every column
  // by one permutation: sorting the labels with each row's place beside
  // them gives it, and the replicates are read once through it rather than
  // joined, moved and copied out (some 3 x EST x K values).
  ArrayHolder<double> keyed;
  resize_2d(keyed.get(), k, 4);
  for (int64_t r = 1; r <= k; ++r) {
    for (int c = 1; c <= 3; ++c) elem(keyed.get(), r, c) = elem(labels, r, c);
    elem(keyed.get(), r, 4) = double(r);
  }
  sort_rows_lexical_132(keyed);
  resize_2d(out, k, est);
  for (int64_t r = 1; r <= k; ++r) {
    const double* from = replicates->data + (int64_t(elem(keyed.get(), r, 4)) - 1) * est;
    for (int64_t b = 1; b <= est; ++b) elem(out, r, b) = from[b - 1];
  }
}

}  // namespace velmora::runtime
