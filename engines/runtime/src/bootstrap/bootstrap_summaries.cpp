#include "velmora/runtime/bootstrap/bootstrap_summaries.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora/runtime/stats/reductions.h"
#include "velmora/runtime/bootstrap/sample_runner.h"
#include "velmora/runtime/arrays/scalar.h"
#include "velmora/runtime/arrays/sorting.h"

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

void sorted_columns(const DynArrayF64* x, DynArrayF64* out) {
  copy_array(x, out);
  const int64_t m = rows(out);
  if (m <= 1) return;
  const int64_t n = element_count(out) / m;
  // The summaries run after the samples, on the calling thread alone, and
  // their sorts grow with the samples: on a large table the columns, each
  // sorted on its own, are shared among the run's threads, which gives the
  // same columns.
  constexpr int64_t kCellsWorthThreads = int64_t(1) << 16;
  const int32_t threads = m * n >= kCellsWorthThreads ? sample_thread_count(n) : 1;
  if (threads <= 1) {
    sort_columns(out);
    return;
  }
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
  const auto range = [&](int32_t t) {
    try {
      sort_column_range(out, n * t / threads, n * (t + 1) / threads);
    } catch (...) {
      failures[size_t(t)] = std::current_exception();
    }
  };
  int32_t started = 1;
  try {
    for (; started < threads; ++started) helpers.emplace_back(range, started);
  } catch (const std::system_error&) {
    // No thread to be had: the calling thread sorts what none took.
  }
  range(0);
  for (std::thread& h : helpers) h.join();
  for (int32_t t = started; t < threads; ++t) range(t);
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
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
