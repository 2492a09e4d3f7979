#include "mg_standardize.h"

#include <algorithm>
#include <cmath>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/stats/reductions.h>

#include "mg_group_blocks.h"

namespace velmora::basic {

using runtime::ArrayHolder;

namespace {

// Group g's rows first..last of Z when the group's block can be
// standardised where it lies: every row inside Z and `out`, Z with J
// columns and the block's columns inside `out`. 0 rows otherwise.
int64_t rows_in_place(const DynArrayF64* Z, const GroupRows& range, double J, int64_t col0,
                      const DynArrayF64* out) {
  const int64_t first = int64_t(range.first), last = int64_t(range.last);
  const bool whole = double(first) == range.first && double(last) == range.last;
  if (!whole || first < 1 || last < first || last > runtime::rows(Z) || last > runtime::rows(out)) return 0;
  if (double(runtime::cols(Z)) != J || col0 + runtime::cols(Z) > runtime::cols(out)) return 0;
  return last - first + 1;
}

// Lays every group's block into `standardized` and, when given, its rows as
// they are into `data_scale`.
void standardize_blocks(const DynArrayF64* Z, const double* row_table,
                        const int32_t* row_table_size, double J, double C,
                        DynArrayF64* standardized, DynArrayF64* data_scale,
                        BlockDivisor divisor) {
  ArrayHolder<double> cols, rows, group, z;
  const int64_t groups = groups_to_process(C, row_table_size);
  double offset = 0.0;
  for (int64_t g = 1; g <= groups; ++g) {
    const GroupRows range = group_rows(row_table, row_table_size, g);
    const double s =
        divisor == BlockDivisor::none ? 1.0 : std::sqrt(range.last - range.first + 1.0);
    // The group's rows are one run of every column: their z-scores go
    // straight into the block, with the same operations as the copy below.
    const int64_t col0 = int64_t(offset), count = rows_in_place(Z, range, J, col0, standardized);
    if (data_scale == nullptr && count > 0) {
      const int64_t first = int64_t(range.first), ld = runtime::rows(standardized);
      runtime::zscore_block_into(Z->data + (first - 1), runtime::rows(Z), count, runtime::cols(Z),
                                 standardized->data + col0 * ld + (first - 1), ld, s, nullptr, 0);
      offset = offset + J;
      continue;
    }
    runtime::float_range(offset + 1.0, offset + J, cols);
    offset = offset + J;
    runtime::float_range(range.first, range.last, rows);
    copy_rows_of_range(Z, rows, group);
    if (data_scale != nullptr) write_block(data_scale, group, rows, cols, 1.0);
    runtime::zscore_columns(group, z);
    write_block(standardized, z, rows, cols, s);
  }
}

// One group of every row fills the whole block layout: nothing is left for
// zeros.
bool one_whole_group(const DynArrayF64* Z, const double* row_table, const int32_t* row_table_size,
                     double J, double C, double N) {
  if (groups_to_process(C, row_table_size) != 1 || whole_extent(C) != 1) return false;
  const GroupRows range = group_rows(row_table, row_table_size, 1);
  return range.first == 1.0 && range.last == N && double(runtime::rows(Z)) == N &&
         double(runtime::cols(Z)) == J;
}

int64_t block_width(double J, double C) { return whole_extent(J * C); }

}  // namespace

void mg_standardize_groups(const DynArrayF64* Z, const double* row_table,
                           const int32_t* row_table_size, double J, double C, double N,
                           DynArrayF64* out, BlockDivisor divisor) {
  if (one_whole_group(Z, row_table, row_table_size, J, C, N))
    runtime::resize_written_whole(out, whole_extent(N), block_width(J, C));
  else
    resize_zeroed(out, whole_extent(N), block_width(J, C));
  standardize_blocks(Z, row_table, row_table_size, J, C, out, nullptr, divisor);
}

void mg_standardize_groups_nonmetric(const DynArrayF64* Z, const double* row_table,
                                     const int32_t* row_table_size, double J, double C,
                                     double N, DynArrayF64* standardized,
                                     DynArrayF64* data_scale, DynArrayF64* oob_rows,
                                     double* oob_total, double* oob_counts,
                                     int32_t* group_count) {
  const int64_t n = whole_extent(N);
  const int64_t width = block_width(J, C);
  resize_zeroed(data_scale, n, width);
  resize_zeroed(standardized, n, width);
  const int64_t groups = whole_extent(C);
  *group_count = static_cast<int32_t>(groups);
  for (int64_t g = 0; g < std::min<int64_t>(groups, api::kGroupSlots); ++g) oob_counts[g] = 0.0;

  standardize_blocks(Z, row_table, row_table_size, J, C, standardized, data_scale,
                     BlockDivisor::root_group_size);

  // The empty out-of-bag set keeps the width of a drawn one.
  resize_zeroed(oob_rows, n, width);
  runtime::resize_2d(oob_rows, 0, width);
  *oob_total = 0.0;
}

}  // namespace velmora::basic
