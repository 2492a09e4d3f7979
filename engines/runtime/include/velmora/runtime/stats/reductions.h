// Sums, counts, means, deviations, z-scores and correlations. Every sum runs
// from the first element to the last in storage order (down a column, along
// a vector); results are reproducible to the last bit only in that order.
#pragma once

#include <cstdint>

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// out 1 x n: the sum of every column (zeros without rows).
void column_sums(const DynArrayF64* X, DynArrayF64* out);
// out 1-D of m: the sum of every row, columns added left to right.
void row_sums(const DynArrayF64* X, DynArrayF64* out);
// out 1 x n: true elements of every column.
void count_true_columns(const DynArrayBool* mask, DynArrayI32* out);
// out 1-D of m: true elements of every row.
void count_true_rows(const DynArrayBool* mask, DynArrayI32* out);

// Means; no values gives 0 / 0.
double mean_buffer(const double* values, const int32_t* count);
double mean_vector(const DynArrayF64* x);
// Mean of the elements that are not NaN (infinities take part).
double mean_omit_nan(const DynArrayF64* x, SumOrder order = SumOrder::Sequential);

// Standard deviation with divisor n - 1 of x(1..n), by a scaled sum of
// squares that cannot overflow; n = 0 gives NaN, n = 1 gives 0 (NaN when
// x(1) is not finite). n is limited to the length of x. `order` is the
// order of the sum inside the mean; the squares are a running sum.
double vector_std(const DynArrayF64* x, int32_t n, SumOrder order = SumOrder::Sequential);
// out 1 x n: vector_std of every column with divisor m - 1.
void column_std(const DynArrayF64* X, DynArrayF64* out, SumOrder order = SumOrder::Sequential);
// out 1 x n: the standard deviation of every column with divisor m, by the
// same scaled sum; no rows give NaN, one row 0 (NaN when not finite).
void column_std_pop(const DynArrayF64* X, DynArrayF64* out);
// out 1 x n: the variance of every column with divisor m.
void column_var_pop(const DynArrayF64* X, DynArrayF64* out, SumOrder order = SumOrder::Sequential);
// out 1 x n: the variance of every column with divisor m - 1; no rows give
// NaN, one row 0 (NaN when not finite).
void column_var_sample(const DynArrayF64* X, DynArrayF64* out, SumOrder order = SumOrder::Sequential);
// out m x n: column z-scores with the population deviation; a deviation of
// 0 is taken as 1.
void zscore_columns(const DynArrayF64* X, DynArrayF64* out);
// The z-scores of zscore_columns written in place into a larger matrix: the
// first `count` rows of column j of X go to rows first_row.. of column
// first_col + j of `out`, each divided by `divisor` after it is formed
// (not divided when divisor is 1), and, when `plain` is given, also
// undivided into the same cells of `plain`. The caller sees to it that the
// cells exist; the values equal those of zscore_columns followed by the
// division bit for bit.
void zscore_columns_into(const DynArrayF64* X, int64_t count, DynArrayF64* out, int64_t first_row,
                         int64_t first_col, double divisor, DynArrayF64* plain = nullptr);
// The same z-scores of an m x n block of doubles at x (column stride ldx)
// into the blocks at out (stride ldo) and, when not null, plain (stride
// ldp). out may be x itself: a column's moments are taken before any of
// its values is overwritten.
void zscore_block_into(const double* x, int64_t ldx, int64_t m, int64_t n, double* out, int64_t ldo,
                       double divisor, double* plain = nullptr, int64_t ldp = 0);
// out p x p: Pearson correlations of the p columns of the n x p matrix X,
// clamped to [-1, 1]; a column without variance gives NaN in its row and
// column, and fewer than two rows give NaN everywhere.
void column_correlations(const DynArrayF64* X, DynArrayF64* out);
// The same, with the centred copy of X in `centred` (working space a caller
// keeps from call to call).
void column_correlations(const DynArrayF64* X, DynArrayF64* out, DynArrayF64* centred);
// The same, centring X itself: for a caller that needs X no more.
void column_correlations_in_place(DynArrayF64* X, DynArrayF64* out);
// The same correlations of n rows from their cross-products S (p x p) and
// column means (p values; null for centred columns), with the clamp and the
// NaN rules of column_correlations: no pass over the rows.
void correlations_from_cross_products(const DynArrayF64* S, const double* means, int64_t n,
                                      DynArrayF64* out);

// s[q] := s[q] + the sum over r = 0..m-1, in order, of (x[q][r] -
// y[q][r])^2, each difference and square rounded, for the n column pairs
// q: every column's own running sum, the same at every vector width.
void add_squared_differences(const double* const* x, const double* const* y, int64_t n, int64_t m, double* s);

} // namespace velmora::runtime
