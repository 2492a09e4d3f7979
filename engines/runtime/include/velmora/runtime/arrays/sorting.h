// Stable ascending sorts of doubles with every NaN after every number, and
// stable lexicographic sorts of matrix rows. Permutations are 1-based
// positions into the input as it was before the sort.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Sorts the vector x in place; idx(k) is the input position of the k-th
// sorted element.
void merge_sort_index(DynArrayF64* x, DynArrayI32* idx);
// The same through a work copy of x.
void sort_with_index(DynArrayF64* x, DynArrayI32* idx);
// Sorts the vector x in place, discarding the permutation.
void sort_vector(DynArrayF64* x);
// Sorts every column of X on its own; a 1 x n matrix is sorted along its row.
void sort_columns(DynArrayF64* X);
// The same for columns j0 .. j1-1 only (0-based); columns outside are left.
void sort_column_range(DynArrayF64* X, int64_t j0, int64_t j1);

// Merges the sorted runs x(offset+1 .. offset+na) and the nb elements after
// them (offset 0-based), moving idx along. Work records hold >= na + nb.
void merge_runs(DynArrayI32* idx, DynArrayF64* x, int32_t offset, int32_t na, int32_t nb,
                DynArrayI32* work_idx, DynArrayF64* work_x);
// Merges n elements at offset that form sorted runs of 2^level (the last one
// may be shorter) into one sorted run. Work records hold >= n.
void merge_blocks(DynArrayI32* idx, DynArrayF64* x, int32_t offset, int32_t n, int32_t level,
                  DynArrayI32* work_idx, DynArrayF64* work_x);

// True when row i may stay before row j (1-based) by the 1-based key columns
// of the 1 x k list cols, in list order; two NaNs compare equal, a NaN sorts
// after every number, rows equal in all keys count as in order.
bool rows_in_order(const DynArrayF64* X, const DynArrayI32* cols, int32_t i, int32_t j);
// The same with the key columns 1, 3, 2 (X has at least three columns).
bool rows_in_order_132(const DynArrayF64* X, int32_t i, int32_t j);

// Reorders the rows of X stably by all columns from left to right.
void sort_rows_lexical(DynArrayF64* X);
// Reorders the rows of X stably by columns 1, 3, 2.
void sort_rows_lexical_132(DynArrayF64* X);

} // namespace velmora::runtime
