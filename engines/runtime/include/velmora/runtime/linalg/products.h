// The four dense products behind every cross-product, score, fitted value
// and residual of the estimation routines. Each result element is a plain
// sum over the inner index in increasing order, started from +0.0, each
// product rounded before it is added and no term skipped; the result is a
// caller-owned record distinct from both operands and is resized here.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// P = A B: A m x k, B k x p; P becomes m x p.
void matmul(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p);
// P = A' B: A m x n, B m x p; P becomes n x p.
void matmul_tn(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p);
// P = A B': A m x k, B n x k; P becomes m x n.
void matmul_nt(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p);
// y = A x: A m x n, x any record holding at least n numbers (read in storage
// order); y becomes a 1-D record of m entries.
void matvec(const DynArrayF64* a, const DynArrayF64* x, DynArrayF64* y);

// P = U X for a square U whose cells below the diagonal are zeros (a
// Cholesky factor) and X of one column: matmul's value bit for bit where U
// is finite (the caller knows) and X is finite, since each skipped term is
// then a signed zero added to a sum that is still +0. False, with P
// untouched, when X is not finite or the shapes do not fit: the caller then
// takes matmul.
bool upper_times_column(const DynArrayF64* u, const DynArrayF64* x, DynArrayF64* p);

// The same sums over the block Y of `count` consecutive rows of Z, from row
// `first` (0-based), read in place: S = Y'Y (symmetric, n x n for Z m x n)
// and the column sums s = Y'1 (1-D, n entries), each as matmul_tn and matvec
// give them for a copy of the block.
void row_block_cross_products(const DynArrayF64* z, int64_t first, int64_t count, DynArrayF64* s);
void row_block_column_sums(const DynArrayF64* z, int64_t first, int64_t count, DynArrayF64* s);

} // namespace velmora::runtime
