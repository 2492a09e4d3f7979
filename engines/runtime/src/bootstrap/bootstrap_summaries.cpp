#include "velmora/runtime/bootstrap/bootstrap_summaries.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "velmora/runtime/stats/reductions.h"
#include "velmora/runtime/bootstrap/sample_runner.h"
#include "velmora/runtime/arrays/scalar.h"
#include "velmora/runtime/arrays/sorting.h"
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

// The columns of one sort shared among the library's threads: each thread
// takes the next few columns until none is left, so that a thread the
// system refused, or one that starts late, leaves its columns to the
// others. The first failure is kept and rethrown once every thread is done.
struct ColumnSort {
  DynArrayF64* out = nullptr;
  int64_t columns = 0, per_take = 1;
  std::atomic<int64_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;

  void take_columns() {
    for (;;) {
      const int64_t j0 = next.fetch_add(per_take, std::memory_order_relaxed);
      if (j0 >= columns) return;
      try {
        sort_column_range(out, j0, std::min(columns, j0 + per_take));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  }
  static void work(void* sort, int32_t) { static_cast<ColumnSort*>(sort)->take_columns(); }
};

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
  // sample runner keeps, which gives the same columns; a thread for every
  // 2,048 cells at most, so that its share outweighs its wake-up.
  constexpr int64_t kCellsPerThread = 2048;
  const int32_t threads =
      int32_t(std::min<int64_t>(sample_thread_count(n), std::max<int64_t>(1, m * n / kCellsPerThread)));
  if (threads <= 1) {
    sort_columns(out);
    return;
  }
  ColumnSort sort;
  sort.out = out;
  sort.columns = n;
  // A few takes per thread, so that columns of unequal cost even out.
  sort.per_take = std::max<int64_t>(1, n / (4 * int64_t(threads)));
  {
    detail::WorkerTeam helpers(threads - 1, &ColumnSort::work, &sort);
    sort.take_columns();
    helpers.join();
  }
  if (sort.failure) std::rethrow_exception(sort.failure);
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
  ArrayHolder<double> table, sorted, column(1);
  resize_2d(table.get(), m, count);
  for (int32_t k = 0; k < count; ++k) std::copy(fits[k].series->data, fits[k].series->data + m, table->data + k * m);
  sorted_columns(table, sorted);
  resize_1d(column.get(), m);
  for (int32_t k = 0; k < count; ++k) {
    // Each column as fit_row reads its sorted copy.
    std::copy(sorted->data + k * m, sorted->data + (k + 1) * m, column->data);
    double* row = fits[k].row;
    row[0] = fits[k].estimate;
    row[1] = vector_std(fits[k].series, est);
    row[2] = elem(column.get(), lo);
    row[3] = elem(column.get(), hi);
  }
}

void parameter_table(const DynArrayF64* labels, const DynArrayF64* estimates,
                     const DynArrayF64* replicates, int32_t lo, int32_t hi, DynArrayF64* table) {
  const int64_t k_rows = rows(labels);
  ArrayHolder<double> se, sorted;
  column_std(replicates, se);
  sorted_columns(replicates, sorted);
  resize_2d(table, k_rows, 7);
  for (int64_t r = 1; r <= k_rows; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(labels, r, c);
    elem(table, r, 4) = elem(estimates, r);
    elem(table, r, 5) = elem(se.get(), r);
    elem(table, r, 6) = elem(sorted.get(), lo, r);
    elem(table, r, 7) = elem(sorted.get(), hi, r);
  }
}

void htmt_bootstrap_table(const DynArrayF64* observed, const DynArrayF64* replicates, int32_t P,
                          int32_t est, DynArrayF64* table) {
  const int64_t n = rows(observed);
  resize_2d(table, n, 6);
  if (n == 0) return;
  const double a = 0.1 / (double(P) * (P - 1) / 2);
  const int32_t lo = lower_position(a, est), hi = upper_position(a, est);
  ArrayHolder<double> se, sorted;
  column_std(replicates, se);
  sorted_columns(replicates, sorted);
  for (int64_t r = 1; r <= n; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(observed, r, c);
    elem(table, r, 4) = elem(se.get(), r);
    elem(table, r, 5) = elem(sorted.get(), lo, r);
    elem(table, r, 6) = elem(sorted.get(), hi, r);
  }
}

void transposed_in_table_order(const DynArrayF64* labels, const DynArrayF64* replicates,
                               DynArrayF64* out) {
  const int64_t est = rows(replicates), k = cols(replicates);
  ArrayHolder<double> joined;
  resize_2d(joined.get(), k, 3 + est);
  for (int64_t r = 1; r <= k; ++r) {
    for (int c = 1; c <= 3; ++c) elem(joined.get(), r, c) = elem(labels, r, c);
    for (int64_t b = 1; b <= est; ++b) elem(joined.get(), r, 3 + b) = elem(replicates, b, r);
  }
  sort_rows_lexical_132(joined);
  resize_2d(out, k, est);
  for (int64_t b = 1; b <= est; ++b)
    for (int64_t r = 1; r <= k; ++r) elem(out, r, b) = elem(joined.get(), r, 3 + b);
}

}  // namespace velmora::runtime
