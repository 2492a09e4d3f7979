// Optimal scaling of nominal and ordinal indicators inside the nonmetric ALS:
// each such column of each group is replaced by the values that fit the
// current model best under the indicator's measurement restriction, scaled
// to a sum of squares of 1 within the group.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// Replaces, in the rows of their own group, the columns of Z whose indicator
// has Vartype 1 (nominal) or 2 (ordinal); every other cell of Z is left as
// it is. Z and Xb are N x JC in the group block layout, T = V L - W A is
// JC x (J+P), the tie-size and sort-position matrices are N x JC as the
// nonmetric ALS builds them. The group row table holds first_g at element g
// and last_g at element R + g (size {R, 2}); group_sizes holds N_1 .. N_C.
void mg_quantify_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* T,
                           const DynArrayF64* Vartype, const DynArrayF64* tie_sizes,
                           const DynArrayF64* sort_positions, double J, double C,
                           const double* group_row_table, const int32_t* group_row_table_size,
                           const double* group_sizes);

// Least-squares non-decreasing fit with equal weights (pool adjacent
// violators) of the values x taken in the 1-based order `order` (n positions
// stored as doubles). out becomes 1-D with n entries; out(i) belongs to x(i).
void mg_monotone_regression(const DynArrayF64* x, const DynArrayF64* order, double n,
                            DynArrayF64* out);

// Householder QR of one column x of K elements with its orthogonal factor
// formed: Q becomes K x K with first column x / ||x|| for any nonzero finite
// x. The 1 x 1 triangular factor comes as r = |R(1,1)| (written when K >= 1),
// r_rows = 1 when K >= 1 else 0, and `unit` = 1.0.
void mg_householder_column(const DynArrayF64* x, DynArrayF64* Q, double* r, int32_t* r_rows,
                           double* unit);

}  // namespace velmora::basic
