/*
 * Fills missing cells with group means and standardises the result ahead of the estimation, then
 * carries re-estimated cells back to the data scale. The second step reads the z_std and z_raw of
 * the first, so it depends on a preparation run with the imputation option, which alone keeps the
 * raw cells.
 */
#include "ml_missing.h"

#include <cmath>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/data/missing_cells.h>

#include "ml_arrays.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

constexpr double kImputationOption = 3.0;

}  // namespace

void ml_prepare_missing(const DynArrayF64* Z, const double* group_ranges,
                        const int32_t* group_ranges_size, double group_total, double moption,
                        double missing_value, DynArrayF64* z_std, DynArrayF64* z_sub,
                        DynArrayF64* z_raw) {
  const int64_t N = rows(Z), J = cols(Z);
  copy_array(Z, z_sub);
  if (moption == kImputationOption) {
    copy_array(Z, z_raw);
  } else {
    resize_zeroed(z_raw, 0, 0);
  }

  const int64_t stride = group_ranges_size != nullptr ? group_ranges_size[0] : 0;
  // The ranges are stored by column, so a group count above the stride would read last rows as
  // first rows.
  const int64_t C = std::min<int64_t>(whole_extent(group_total), stride);
  ArrayHolder<double> block;
  ArrayHolder<int32_t> missing_rows(1);
  for (int64_t g = 0; g < C; ++g) {
    // From 1-based inclusive to 0-based half-open: rows 5 to 8 give a = 4, e = 8, n = 4.
    const int64_t a = whole_extent(group_ranges[g]) - 1, e = whole_extent(group_ranges[stride + g]);
    const int64_t n = e - a;
    // The rows of a skipped range stay as copied from Z and still enter the standardisation below.
    if (a < 0 || n < 1 || e > N) continue;
    resize_2d(block.get(), n, J);
    for (int64_t j = 0; j < J; ++j)
      for (int64_t i = 0; i < n; ++i) block->data[j * n + i] = z_sub->data[j * N + a + i];
    substitute_means(block, double(n), missing_value, missing_rows, SumOrder::Blocked);
    for (int64_t j = 0; j < J; ++j)
      for (int64_t i = 0; i < n; ++i) z_sub->data[j * N + a + i] = block->data[j * n + i];
  }

  // Whole-sample standardisation: population SDs from the diagonal of the
  // centred cross-product, then the division by sqrt(N).
  ArrayHolder<double> sums;
  // Summed after the filling, so the group means count in each column's mean and SD.
  column_sums(z_sub, sums, SumOrder::Blocked);
  resize_2d(z_std, N, J);
  const double root_n = std::sqrt(double(N));
  for (int64_t j = 0; j < J; ++j) {
    const double mean = sums->data[j] / double(N);
    double* col = z_std->data + j * N;
    const double* src = z_sub->data + j * N;
    for (int64_t i = 0; i < N; ++i) col[i] = src[i] - mean;
    double ss = 0.0;
    for (int64_t i = 0; i < N; ++i) ss += col[i] * col[i];
    // Values 1 and 3 give deviations -1 and 1, ss = 2 and r = 1; dividing by sqrt(2) leaves a sum
    // of squares of 1.
    const double r = 1.0 / std::sqrt(ss / double(N));  // a constant column: 0 * inf = NaN
    for (int64_t i = 0; i < N; ++i) col[i] = (col[i] * r) / root_n;
  }
}

void ml_impute_missing_cells(DynArrayF64* Z, const DynArrayF64* z_std, const DynArrayF64* z_raw,
                             const double* row_span, double J, double missing_value) {
  // One group spanning all rows, because z_std was standardised over the whole sample and not by
  // group.
  const double table[2] = {1.0, double(whole_extent(row_span[1]))};
  const int32_t table_size[2] = {1, 2};
  impute_missing_cells(Z, z_std, z_raw, table, table_size, 1.0, J, missing_value);
}

}  // namespace velmora::multilevel
