#include "mg_standardize.h"

#include <algorithm>
#include <cmath>

#include <velmora/runtime/builders.h>
#include <velmora/runtime/group_coding.h>
#include <velmora/runtime/reductions.h>

#include "mg_group_blocks.h"

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::kGroupTableSlots;

namespace {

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
    runtime::float_range(offset + 1.0, offset + J, cols);
    offset = offset + J;
    const GroupRows range = group_rows(row_table, row_table_size, g);
    runtime::float_range(range.first, range.last, rows);
    copy_rows_of_range(Z, rows, group);
    if (data_scale != nullptr) write_block(data_scale, group, rows, cols, 1.0);
    runtime::zscore_columns(group, z);
    const double s =
        divisor == BlockDivisor::none ? 1.0 : std::sqrt(range.last - range.first + 1.0);
    write_block(standardized, z, rows, cols, s);
  }
}

int64_t block_width(double J, double C) { return whole_extent(J * C); }

}  // namespace

void mg_standardize_groups(const DynArrayF64* Z, const double* row_table,
                           const int32_t* row_table_size, double J, double C, double N,
                           DynArrayF64* out, BlockDivisor divisor) {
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
  for (int64_t g = 0; g < std::min<int64_t>(groups, kGroupTableSlots); ++g) oob_counts[g] = 0.0;

  standardize_blocks(Z, row_table, row_table_size, J, C, standardized, data_scale,
                     BlockDivisor::root_group_size);

  // The empty out-of-bag set keeps the width of a drawn one.
  resize_zeroed(oob_rows, n, width);
  runtime::resize_2d(oob_rows, 0, width);
  *oob_total = 0.0;
}

}  // namespace velmora::basic
