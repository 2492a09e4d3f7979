// The pieces of a bootstrap summary every engine shares: percentile
// positions among sorted replicates, fit and parameter table rows with their
// standard errors and bounds, and the replicate matrices handed to the caller.
#pragma once

#include <cstdint>
#include <utility>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Positions (1-based) of the lower and upper bound among est sorted
// replicates at level a: max(1, round(a * est)) and round((1 - a) * est),
// rounded half away from zero and limited to 0..65535.
int32_t lower_position(double a, int32_t est);
int32_t upper_position(double a, int32_t est);

// to := from with its own shape (1-, 2- or 3-way).
void copy_array(const DynArrayF64* from, DynArrayF64* to);

// Every column of a copy sorted ascending. A single replicate is already
// sorted: the runtime would sort a one-row matrix along its row, mixing the
// parameters, so a one-row series is left alone.
void sorted_columns(const DynArrayF64* x, DynArrayF64* out);

// The lo-th and hi-th value (1-based) of every column of x as
// sorted_columns would place them, bit for bit, into lower and upper (one
// per column), without sorting the columns.
void column_bounds(const DynArrayF64* x, int32_t lo, int32_t hi, DynArrayF64* lower, DynArrayF64* upper);

// The standard errors (column_std, 1 x n) and the bounds (column_bounds)
// of every column of several replicate tables, each at its own positions,
// in one pass shared among the kept threads: the same values as each
// table's own calls.
// With `alpha` (the share below lo; below 0 for none), a column that
// holds values not finite takes its bounds over its finite values alone,
// at lower_position and upper_position of alpha and their count (NaN when
// none is finite); every other column's bounds are as without it.
struct ColumnStats {
  const DynArrayF64* x;
  int32_t lo, hi;
  DynArrayF64 *se, *lower, *upper;
  double alpha = -1;
};
void column_stats(ColumnStats* tables, int32_t count);

// row := [estimate, standard error of the est values of series, lo-th and
// hi-th smallest of them].
void fit_row(double estimate, const DynArrayF64* series, int32_t est, int32_t lo, int32_t hi,
             double* row);

// fit_row of several series of one run at once: their bounds are those of
// the columns of one table (column_bounds), shared among the kept threads.
struct FitSeries {
  double estimate;
  const DynArrayF64* series;
  double* row;
};
void fit_rows(const FitSeries* fits, int32_t count, int32_t est, int32_t lo, int32_t hi);

// A 7-column table [labels | estimate | SE | lower | upper]: labels K x 3,
// estimates K, replicates EST x K with column k for table row k; the bounds
// are the lo-th and hi-th smallest replicate of each column.
void parameter_table(const DynArrayF64* labels, const DynArrayF64* estimates,
                     const DynArrayF64* replicates, int32_t lo, int32_t hi, DynArrayF64* table);
// The same table from its columns' statistics (column_stats).
void parameter_table_of(const DynArrayF64* labels, const DynArrayF64* estimates, const DynArrayF64* se,
                        const DynArrayF64* lower, const DynArrayF64* upper, DynArrayF64* table);


// The HTMT table [i | j | ratio | SE | lower | upper] of P components: the
// observed rows (i, j, ratio) with the bounds at the Bonferroni level
// 0.1 / (P(P-1)/2) in each tail among the est replicates, column k of
// `replicates` for row k.
void htmt_bootstrap_table(const DynArrayF64* observed, const DynArrayF64* replicates, int32_t P,
                          int32_t est, DynArrayF64* table);
// Its bounds' share below the lower one and their positions, and the table
// from its columns' statistics.
double htmt_share(int32_t P);
std::pair<int32_t, int32_t> htmt_positions(int32_t P, int32_t est);
void htmt_table_of(const DynArrayF64* observed, const DynArrayF64* se, const DynArrayF64* lower,
                   const DynArrayF64* upper, DynArrayF64* table);

// The transposed replicates with their rows in the order of the sorted
// table: labels joined in front, rows sorted by group, column 3, column 2
// (`sort_rows_lexical_132`), labels dropped again.
void transposed_in_table_order(const DynArrayF64* labels, const DynArrayF64* replicates,
                               DynArrayF64* out);

}  // namespace velmora::runtime
