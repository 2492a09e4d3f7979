// Householder QR with column pivoting (unblocked), the numerical rank read
// from its R factor, and the basic least-squares solution of A X = B, plus
// the two scalar kernels the factorisation shares with the SVD.
//
// After qr_pivoted, A holds R in rows 1..k of its upper triangle (k =
// min(m, n)) and, below the diagonal of column i, Householder vector i
// without its unit leading entry; H(i) = I - tau(i) v_i v_i', Q = H(1)..H(k),
// and the input columns taken in the order jpvt equal Q R. The diagonal of R
// carries a sign, so rank decisions use its magnitude.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Euclidean norm of the n consecutive elements x(ix0 .. ix0+n-1) (1-based,
// storage order), by the scaled sum of squares that neither overflows nor
// underflows harmfully.
double scaled_norm2(int32_t n, const DynArrayF64* x, int32_t ix0);

// sqrt(a^2 + b^2) without overflow; NaN whenever either operand is NaN.
double safe_hypot(double a, double b);

// Factorises A in place; tau becomes 1-D with min(m, n) entries, jpvt 1 x n.
void qr_pivoted(DynArrayF64* a, DynArrayF64* tau, DynArrayI32* jpvt);

// The factorisation steps behind qr_pivoted: tau already holds min(m, n)
// zeros and jpvt 1..n; m and n are A's rows and columns, both at least 1.
void qr_pivoted_kernel(DynArrayF64* a, int32_t m, int32_t n, DynArrayF64* tau, DynArrayI32* jpvt);

// Numerical rank of a factor left by qr_pivoted: the leading diagonal entries
// of R above min(2^-26, max(m, n) * 10 * 2^-52) * |R(1, 1)|.
int32_t rank_from_r(const DynArrayF64* a);

// The working records of least_squares_qr, for a caller that solves in a
// loop: sized by its first solve, they serve every later one of that size
// or smaller without allocating.
struct LeastSquaresWork {
  ArrayHolder<double> factor;    // the copy of A that is factorised
  ArrayHolder<double> rhs;       // B, overwritten by Q'B
  ArrayHolder<double> tau{1};
  ArrayHolder<double> norms{1};  // the column norms the pivoting keeps
  ArrayHolder<int32_t> pivots;
};

// X (n x p) = the basic least-squares solution of A X = B: nonzero only in
// the positions of the first rank pivot columns. A and B are not changed.
// With `work` the solve allocates nothing once work and X are sized.
void least_squares_qr(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x,
                      LeastSquaresWork* work = nullptr);

} // namespace velmora::runtime
