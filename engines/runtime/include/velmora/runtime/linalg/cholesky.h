// Cholesky factorisation G = R'R of a symmetric positive definite matrix
// (unblocked upper scheme); only the upper triangle of G is read.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Returns 0 when G was positive definite and now holds R (strict lower
// triangle 0). Otherwise returns the 1-based column j whose pivot was not
// positive, and G is cut to the (j-1) x (j-1) factor of its leading block.
int32_t cholesky_upper(DynArrayF64* g);

// x = G \ b for a small symmetric positive definite G (n x n at leading
// dimension ld, upper triangle read), factorised in place as cholesky_upper
// factorises it, b overwritten by x. Nothing is allocated. Returns false
// when a pivot was not positive; G and b then hold partial results.
bool cholesky_solve_in_place(int32_t n, double* g, int64_t ld, double* b);

// The two halves of cholesky_solve_in_place, for a caller that solves with
// the same G many times: cholesky_factor_in_place factorises G as it does
// (false when a pivot was not positive), and cholesky_solve_factored then
// overwrites b by G \ b from that factor, with the same sums.
bool cholesky_factor_in_place(int32_t n, double* g, int64_t ld);
void cholesky_solve_factored(int32_t n, const double* g, int64_t ld, double* b);

// X = G^-1 (n x n at leading dimension ldx), G factorised in place as by
// cholesky_solve_in_place, each column of X solved from a column of the
// identity. Nothing is allocated; false when a pivot was not positive.
bool cholesky_inverse_in_place(int32_t n, double* g, int64_t ld, double* x, int64_t ldx);

} // namespace velmora::runtime
