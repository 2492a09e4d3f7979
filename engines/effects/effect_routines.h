// Small routines both effect engines use to summarise bootstrap replicates:
// NaN set-up, row sort, row deviation, reshapes and the percentile columns.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::effects {

// Stores the quiet NaN as this library's NaN value.
void effect_init_nan();

// Sorts every row of M ascending in place, stable, NaN last in input order.
void effect_sort_rows(runtime::DynArrayF64* M);

// out (m x 1): the population standard deviation (divisor c) of every row of
// the m x c matrix M; no columns, a lone infinity or any NaN give NaN.
void effect_row_std(const runtime::DynArrayF64* M, runtime::DynArrayF64* out);

// out (k x 1): the elements of the 1 x 1 x k array A in order.
void effect_slice_to_column(const runtime::DynArrayF64* A, runtime::DynArrayF64* out);

// out ((k * m) x 1): the m x 1 column v repeated trunc(k) times downwards.
void md_stack_column(const runtime::DynArrayF64* v, double k, runtime::DynArrayF64* out);

// The larger of p[0] and p[1]; a NaN loses to a number.
double md_max_pair(const double* p);

// 1-based columns of the sorted replicates holding the 2.5% and 97.5%
// bounds for R replicates: max(1, round(0.025 R)) and round(0.975 R).
void effect_percentile_columns(double replicates, double* lower, double* upper);

} // namespace velmora::effects
