/*
 * Builds the six-column effect table from the estimates and the bootstrap products. The replicates
 * are first reshaped to one row per group and path and sorted, so that the bounds can be picked by
 * column number; reps stays in that form afterwards.
 */
#include "effect_summary.h"

#include <algorithm>

#include <velmora/runtime/arrays/builders.h>

#include "effect_routines.h"

namespace velmora::effects {

using namespace velmora::runtime;

void effect_summary_table(const DynArrayF64* est, DynArrayF64* reps, DynArrayF64* table) {
  const int64_t S = rows(est), G = cols(est), R = extent(reps, 2);
  const int64_t n = S * G;
  resize_2d(reps, n, R); // the S x G x R layout read as rows (g - 1) * S + s
  effect_sort_rows(reps);
  double lower = 0.0, upper = 0.0;
  effect_percentile_columns(double(R), &lower, &upper);
  ArrayHolder<double> se(2), group_row(2), groups(2), path_numbers(2), path_column(2);
  effect_row_std(reps, se.get());

  float_range(1.0, double(G), group_row.get());
  const double path_count[2] = {double(S), 1.0};
  // For 2 paths and 3 groups the group column reads 1, 1, 2, 2, 3, 3 and the path column 1, 2, 1,
  // 2, 1, 2.
  repeat_rows(group_row.get(), path_count, groups.get());
  float_range(1.0, double(S), path_numbers.get());
  resize_2d(path_numbers.get(), S, 1);
  md_stack_column(path_numbers.get(), double(G), path_column.get());

  resize_2d(table, n, 6);
  double* col = table->data;
  std::copy_n(groups->data, n, col);
  std::copy_n(path_column->data, n, col + n);
  std::copy_n(est->data, n, col + 2 * n);
  std::copy_n(se->data, n, col + 3 * n);
  // Both are 1-based and need at least one replicate, which check_effect_tables ensures.
  const int64_t lo = static_cast<int64_t>(lower), hi = static_cast<int64_t>(upper);
  for (int64_t i = 1; i <= n; ++i) {
    col[4 * n + i - 1] = elem(reps, i, lo);
    col[5 * n + i - 1] = elem(reps, i, hi);
  }
}

} // namespace velmora::effects
