// LU factorisation with partial pivoting (unblocked, row exchanges applied
// across all columns) and left division A X = B: square A by LU, any other
// shape by the pivoted-QR basic least-squares solution. A singular square A
// is not reported: the back substitution divides by a zero pivot only where
// the matching right-hand-side entry is not 0.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Factorises the leading m x n block of A (column stride lda) in place: unit
// L below the diagonal, U on and above it. ipiv becomes 1 x min(m, n) with
// the 1-based row exchanged with row j at step j; info is 0 or the column of
// the last zero pivot met.
void lu_factor(int32_t m, int32_t n, DynArrayF64* a, int32_t lda, DynArrayI32* ipiv, int32_t* info);

// Solves A x = b; b (1-D) is overwritten by the solution. A is not changed.
// A rectangular A or an empty operand leaves b with cols(A) entries.
void solve_left(const DynArrayF64* a, DynArrayF64* b);
// The same with the factorisation and its pivots in the caller's work
// records, so that a loop of solves allocates once.
void solve_left(const DynArrayF64* a, DynArrayF64* b, DynArrayF64* lu_work, DynArrayI32* ipiv_work);

// The square case of solve_left on raw storage: the n x n matrix at a
// (column stride lda) is overwritten by its factors, ipiv (n entries) by the
// pivots and b (n entries) by the solution, with solve_left's arithmetic.
// Nothing is allocated, so a caller can solve the diagonal blocks of a
// larger matrix where they lie.
void solve_left_in_place(int32_t n, double* a, int64_t lda, int32_t* ipiv, double* b);

// X = A \ B, one solution column per column of B. A and B are not changed.
void solve_left_multi(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x);
// The same with a square A's factorisation and pivots in the caller's work
// records.
void solve_left_multi(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x, DynArrayF64* lu_work,
                      DynArrayI32* ipiv_work);

} // namespace velmora::runtime
