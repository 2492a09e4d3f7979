/*
 * Solves linear systems by LU factorisation with row exchanges, for one or many right-hand sides.
 * A square system is copied or overwritten, factored by lu_factor_block, has its exchanges
 * replayed on the right-hand side, and is finished by forward and back substitution. Systems that
 * are not square go to the pivoted-QR least-squares code instead. The factors share one array: U
 * on and above the diagonal, the multipliers of L below it, with L's unit diagonal implied.
 */
#include "velmora/runtime/linalg/lu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "linalg/least_squares_kernel.h"
#include "linalg/vector_kernels.h"
#include "velmora/runtime/linalg/qr.h"

namespace velmora::runtime {
namespace {

using std::ptrdiff_t;

// Works column by column: pick the pivot, swap rows, divide by the pivot, then subtract from the
// columns to the right. ipiv is 1-based and starts as "no exchange"; info is 0, or a 1-based
// column whose pivot was zero.
void lu_factor_block(int32_t m, int32_t n, double* a, ptrdiff_t lda, int32_t* ipiv, int32_t* info) {
  auto at = [&](int32_t i, int32_t j) -> double& { return a[(i - 1) + (j - 1) * lda]; };
  for (int32_t j = 1; j <= std::min(m, n); ++j) ipiv[j - 1] = j;
  *info = 0;
  if (m < 1 || n < 1) return;
  for (int32_t j = 1; j <= std::min(m - 1, n); ++j) {
    int32_t p = j;
    double largest = std::fabs(at(j, j));
    for (int32_t i = j + 1; i <= m; ++i) {
      const double v = std::fabs(at(i, j));
      // The strict test keeps the earlier row on a tie.
      if (v > largest) largest = v, p = i;
    }
    if (at(p, j) != 0.0) {
      if (p != j) {
        ipiv[j - 1] = p;
        // The whole row moves, including multipliers already stored to the left, so that L matches
        // the final row order.
        for (int32_t q = 1; q <= n; ++q) std::swap(at(j, q), at(p, q));
      }
      const double pivot = at(j, j);
      for (int32_t i = j + 1; i <= m; ++i) at(i, j) = at(i, j) / pivot;
    } else {
      *info = j;
    }
    // lcol points at row 1, so lcol + j is row j + 1, the first row below the pivot.
    const double* lcol = &at(1, j);
    for (int32_t q = j + 1; q <= n; ++q) {
      const double ajq = at(j, q);
      if (ajq == 0.0) continue;
      detail::sub_scaled(m - j, ajq, lcol + j, &at(1, q) + j);
    }
  }
  // The loop stops at column m - 1 when m <= n, because the last row has nothing below it to
  // eliminate; its pivot is tested here.
  if (*info == 0 && m <= n && at(m, m) == 0.0) *info = m;
}

// Forward substitution with unit L, then back substitution with U, on one
// right-hand side of length nn; zero entries skip their work.
void lu_substitute(int32_t nn, const double* lu, ptrdiff_t lda, double* x) {
  for (int32_t j = 0; j < nn; ++j) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    detail::sub_scaled(nn - j - 1, xj, lu + j * lda + j + 1, x + j + 1);
  }
  for (int32_t j = nn - 1; j >= 0; --j) {
    // Besides saving work, the skip keeps a zero entry at 0 even over a zero pivot, where dividing
    // would give NaN.
    if (x[j] == 0.0) continue;
    const double* col = lu + j * lda;
    x[j] = x[j] / col[j];
    detail::sub_scaled(j, x[j], col, x);
  }
}

// lu_substitute for nn = N: the same steps, their lengths known, so that
// the compiler lays the small loops out in full.
template <int N>
void lu_substitute_of(const double* lu, ptrdiff_t lda, double* x) {
#pragma GCC unroll 8
  for (int32_t j = 0; j < N; ++j) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    detail::sub_scaled(N - j - 1, xj, lu + j * lda + j + 1, x + j + 1);
  }
#pragma GCC unroll 8
  for (int32_t j = N - 1; j >= 0; --j) {
    if (x[j] == 0.0) continue;
    const double* col = lu + j * lda;
    x[j] = x[j] / col[j];
    detail::sub_scaled(j, x[j], col, x);
  }
}

// Every one of `count` right-hand sides (column u at x + u * ldx).
void lu_substitute_all(int32_t nn, const double* lu, ptrdiff_t lda, double* x, int64_t ldx, int32_t count) {
  // Sizes 2 to 8 take the fixed-length version; size 1 and larger ones take the general loop.
  switch (nn) {
    case 2: for (int32_t u = 0; u < count; ++u) lu_substitute_of<2>(lu, lda, x + u * ldx); return;
    case 3: for (int32_t u = 0; u < count; ++u) lu_substitute_of<3>(lu, lda, x + u * ldx); return;
    case 4: for (int32_t u = 0; u < count; ++u) lu_substitute_of<4>(lu, lda, x + u * ldx); return;
    case 5: for (int32_t u = 0; u < count; ++u) lu_substitute_of<5>(lu, lda, x + u * ldx); return;
    case 6: for (int32_t u = 0; u < count; ++u) lu_substitute_of<6>(lu, lda, x + u * ldx); return;
    case 7: for (int32_t u = 0; u < count; ++u) lu_substitute_of<7>(lu, lda, x + u * ldx); return;
    case 8: for (int32_t u = 0; u < count; ++u) lu_substitute_of<8>(lu, lda, x + u * ldx); return;
    default: for (int32_t u = 0; u < count; ++u) lu_substitute(nn, lu, lda, x + u * ldx);
  }
}

void fill_zero(DynArrayF64* x) {
  const int64_t count = element_count(x);
  for (int64_t t = 0; t < count; ++t) x->data[t] = 0.0;
}

} // namespace

// lda may exceed m, so a caller can factor just the leading block of a larger array.
void lu_factor(int32_t m, int32_t n, DynArrayF64* a, int32_t lda, DynArrayI32* ipiv, int32_t* info) {
  resize_2d(ipiv, 1, std::max(std::min(m, n), 0));
  lu_factor_block(m, n, a->data, lda, ipiv->data, info);
}

void solve_left(const DynArrayF64* a, DynArrayF64* b) {
  ArrayHolder<double> lu;
  ArrayHolder<int32_t> ipiv;
  solve_left(a, b, lu.get(), ipiv.get());
}

// The solution replaces b. An empty system gives n zeros; lu and ipiv are scratch that only the
// square case uses.
void solve_left(const DynArrayF64* a, DynArrayF64* b, DynArrayF64* lu, DynArrayI32* ipiv) {
  const int32_t m = rows(a), n = cols(a);
  const int32_t len = rows(b);
  if (m == 0 || n == 0 || len == 0) {
    resize_1d(b, n);
    fill_zero(b);
    return;
  }
  if (m != n) {
    // The work vector holds m entries whatever b's length, so Q'y never
    // reads past it.
    ArrayHolder<double> y(1);
    resize_1d(y.get(), m);
    for (int32_t i = 0; i < m; ++i) y->data[i] = i < len ? b->data[i] : 0.0;
    resize_1d(b, n);
    fill_zero(b);
    LeastSquaresWork work;
    detail::least_squares_solve(a, y->data, m, 1, b->data, n, work);
    return;
  }
  // If b is shorter than n, only the leading block is solved: n = 3 with two entries in b uses the
  // top left 2 x 2 cells, still at stride 3.
  const int32_t nn = std::min(len, n);
  resize_2d(lu, m, n);
  std::copy(a->data, a->data + int64_t(m) * n, lu->data);
  int32_t info = 0;
  lu_factor(nn, nn, lu, m, ipiv, &info);
  // ipiv lists successive exchanges, not a finished permutation, so they must run in ascending
  // order: {3, 3, 3} swaps entries 1 and 3, then 2 and 3.
  for (int32_t i = 1; i <= nn - 1; ++i) {
    const int32_t p = ipiv->data[i - 1];
    if (p != i) std::swap(b->data[i - 1], b->data[p - 1]);
  }
  lu_substitute(nn, lu->data, m, b->data);
}

// Works in the caller's storage: a ends up holding the factors and b the solution, so a must be
// filled again before another call.
void solve_left_in_place(int32_t n, double* a, int64_t lda, int32_t* ipiv, double* b) {
  if (n <= 0) return;
  if (n == 1) {
    // What the factorisation and the substitutions come to for one cell.
    ipiv[0] = 1;
    if (b[0] != 0.0) b[0] = b[0] / a[0];
    return;
  }
  int32_t info = 0;
  lu_factor_block(n, n, a, lda, ipiv, &info);
  for (int32_t i = 1; i <= n - 1; ++i) {
    const int32_t p = ipiv[i - 1];
    if (p != i) std::swap(b[i - 1], b[p - 1]);
  }
  lu_substitute(n, a, lda, b);
}

void solve_left_multi(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x) {
  ArrayHolder<double> lu;
  ArrayHolder<int32_t> ipiv;
  solve_left_multi(a, b, x, lu.get(), ipiv.get());
}

// One factorisation serves all p columns. x starts as a copy of b and, in the square case, keeps
// b's row count mb as its column stride.
void solve_left_multi(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x, DynArrayF64* lu,
                      DynArrayI32* ipiv) {
  const int32_t m = rows(a), n = cols(a);
  const int32_t mb = rows(b), p = cols(b);
  if (m == 0 || n == 0 || mb == 0 || p == 0) {
    resize_2d(x, n, p);
    fill_zero(x);
    return;
  }
  if (m != n) {
    least_squares_qr(a, b, x);
    return;
  }
  resize_2d(x, mb, p);
  std::copy(b->data, b->data + int64_t(mb) * p, x->data);
  const int32_t nn = std::min(mb, n);
  resize_2d(lu, m, n);
  std::copy(a->data, a->data + int64_t(m) * n, lu->data);
  int32_t info = 0;
  lu_factor(nn, nn, lu, m, ipiv, &info);
  for (int32_t i = 1; i <= nn - 1; ++i) {
    const int32_t r = ipiv->data[i - 1];
    if (r == i) continue;
    // The exchange covers each right-hand side before the next one starts, which keeps the
    // ascending order for every column.
    for (int32_t u = 0; u < p; ++u) std::swap(x->data[(i - 1) + int64_t(u) * mb], x->data[(r - 1) + int64_t(u) * mb]);
  }
  lu_substitute_all(nn, lu->data, m, x->data, mb, p);
}

} // namespace velmora::runtime
