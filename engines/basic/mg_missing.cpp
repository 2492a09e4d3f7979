/*
 * Prepares grouped data with missing cells: each group's rows are copied out, missing cells are
 * replaced by means, and the columns are standardised. The substituted table keeps one column per
 * indicator, while the standardised table and the optional raw copy give every group its own
 * columns, with zeros elsewhere. All steps work on one group matrix that is changed in place, so
 * their order matters.
 */
#include "mg_missing.h"

#include <cmath>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/data/missing_cells.h>
#include <velmora/runtime/stats/reductions.h>

#include "mg_group_blocks.h"

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::elem;

namespace {

inline constexpr double kImputationOption = 3.0;

// standardized block of one group: ((x - mean_j) * (1 / sd_j)) / sqrt(N_g),
// the mean over the group's rows, the population variance over N_g.
void standardize_group(const DynArrayF64* group, double group_size, BlockDivisor divisor,
                       DynArrayF64* centred, DynArrayF64* sums) {
  const int64_t m = runtime::rows(group);
  const int64_t n = runtime::cols(group);
  runtime::column_sums(group, sums);
  runtime::resize_2d(centred, m, n);
  const double len = static_cast<double>(m);
  // The scaled columns have a sum of squares equal to the group size; dividing by its root makes
  // that 1. Values 1 and 3 become -1 and 1, then about -0.707 and 0.707.
  const double s = divisor == BlockDivisor::none ? 1.0 : std::sqrt(group_size);
  for (int64_t j = 1; j <= n; ++j) {
    // The mean divides by the rows present and the variance by group_size, so the two agree only
    // if group_size is the group's row count.
    const double mean = elem(sums, j) / len;
    for (int64_t i = 1; i <= m; ++i) elem(centred, i, j) = elem(group, i, j) - mean;
    double ssq = 0.0;
    for (int64_t i = 1; i <= m; ++i) ssq = ssq + elem(centred, i, j) * elem(centred, i, j);
    double sd = std::sqrt(ssq / group_size);
    // A column constant within its group becomes zeros, not NaN.
    if (sd == 0.0) sd = 1.0;
    const double r = 1.0 / sd;
    // Multiplying by the reciprocal and then dividing by s can round differently from one division
    // by sd * s, so merging the steps may change the last digits.
    for (int64_t i = 1; i <= m; ++i) elem(centred, i, j) = (elem(centred, i, j) * r) / s;
  }
}

}  // namespace

void mg_prepare_missing(const DynArrayF64* Z, const double* row_table,
                        const int32_t* row_table_size, double J, const double* group_sizes,
                        double C, double N, double moption, double missing_value,
                        DynArrayF64* standardized, DynArrayF64* substituted,
                        DynArrayF64* raw_block, BlockDivisor divisor) {
  const int64_t n = whole_extent(N);
  const int64_t width = whole_extent(J * C);
  // Truncation comes first, so a moption of 3.7 also selects the raw copy.
  const bool keep_raw = std::trunc(moption) == kImputationOption;
  // Emptied first, so that without the option the caller gets a 0 x 0 table and not an earlier
  // call's content.
  resize_zeroed(raw_block, 0, 0);
  if (keep_raw) resize_zeroed(raw_block, n, width);
  resize_zeroed(standardized, n, width);
  resize_zeroed(substituted, n, whole_extent(J));

  ArrayHolder<double> cols, data_cols, rows, group, centred, sums;
  ArrayHolder<int32_t> missing_rows(1);
  runtime::float_range(1.0, J, data_cols);
  const int64_t groups = groups_to_process(C, row_table_size);
  for (int64_t g = 1; g <= groups; ++g) {
    // Columns are 1-based here: with J = 3, group 2 takes columns 4 to 6.
    const double first_col = static_cast<double>(g - 1) * J + 1.0;
    runtime::float_range(first_col, first_col + J - 1.0, cols);
    const GroupRows range = group_rows(row_table, row_table_size, g);
    runtime::float_range(range.first, range.last, rows);
    copy_rows_of_range(Z, rows, group);
    // Taken while missing cells still hold their code; mg_impute_missing_cells searches a raw
    // block of this layout for it.
    if (keep_raw) write_block(raw_block, group, rows, cols, 1.0);

    const double group_size = group_sizes[g - 1];
    runtime::substitute_means(group, group_size, missing_value, missing_rows);
    write_block(substituted, group, rows, data_cols, 1.0);
    standardize_group(group, group_size, divisor, centred, sums);
    write_block(standardized, centred, rows, cols, 1.0);
  }
}

}  // namespace velmora::basic
