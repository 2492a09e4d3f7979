/*
 * Factorises a column-major matrix by Householder reflections with column pivoting and solves
 * least squares problems with the result. The factor overwrites its input: R lies on and above the
 * diagonal, and below it lie the reflector vectors, whose leading 1 is implied. The scales of the
 * reflectors go to tau and the 1-based column order to jpvt. least_squares_qr prepares a padded
 * right side and a zeroed x, then the solver factors a copy of A, takes the rank from R's
 * diagonal, applies the reflectors to the right side and back-substitutes.
 */
#include "velmora/runtime/linalg/qr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "linalg/least_squares_kernel.h"
#include "linalg/norm_kernels.h"
#include "linalg/vector_kernels.h"

namespace velmora::runtime {
namespace {

using std::ptrdiff_t;

// Both factors are powers of two and reciprocals of each other, so scaling up by one and down by
// the other shifts exponents without rounding normal values.
constexpr double kSafeMin = 1.0020841800044864e-292;    // 2^-970
constexpr double kSafeMinInv = 9.9792015476736e291;     // 2^970
constexpr double kRecomputeNorm = 1.4901161193847656e-8; // 2^-26, also the rank cap
constexpr double kRankPerDim = 2.220446049250313e-15;    // 10 * 2^-52

// Builds reflector i from column x(0..len) (x[0] the leading entry alpha);
// returns tau and leaves beta in x[0], the scaled vector below it.
double make_reflector(double* x, int32_t len) {
  // A tau of zero stands for the identity, here and when everything below alpha is already zero; x
  // is then left as it was.
  if (len <= 1) return 0.0;
  double alpha = x[0];
  double xnorm = detail::scaled_norm2(len - 1, x + 1);
  if (xnorm == 0.0) return 0.0;
  double beta = safe_hypot(alpha, xnorm);
  // beta takes the sign opposite to alpha, so alpha - beta adds magnitudes and cannot cancel. For
  // x = (3, 4), beta = -5, tau = 1.6 and the entry below becomes 4 / 8 = 0.5.
  if (alpha >= 0.0) beta = -beta;
  int rescales = 0;
  if (std::fabs(beta) < kSafeMin) {
    // A tiny column is scaled up until beta leaves the range where digits are lost, and its norm
    // is then taken afresh. The loop ends because xnorm, and so beta, is not zero.
    do {
      for (int32_t r = 1; r < len; ++r) x[r] = x[r] * kSafeMinInv;
      beta = beta * kSafeMinInv;
      alpha = alpha * kSafeMinInv;
      ++rescales;
    } while (std::fabs(beta) < kSafeMin);
    xnorm = detail::scaled_norm2(len - 1, x + 1);
    beta = safe_hypot(alpha, xnorm);
    if (alpha >= 0.0) beta = -beta;
  }
  const double tau = (beta - alpha) / beta;
  const double s = 1.0 / (alpha - beta);
  for (int32_t r = 1; r < len; ++r) x[r] = x[r] * s;
  // Only beta carries the scaling; tau and the vector are ratios, which it leaves unchanged.
  for (int t = 0; t < rescales; ++t) beta = beta * kSafeMin;
  x[0] = beta;
  return tau;
}

// Applies H = I - tau v v' from the left to the columns c(0..ncols) (stride
// ldc, len rows each); v[0] is taken as 1 by the caller having stored it.
void apply_reflector(const double* v, int32_t len, double tau, double* c, ptrdiff_t ldc, int32_t ncols,
                     double* w) {
  if (tau == 0.0) return;
  // Trailing zeros of v and trailing columns that are zero in the rows v reaches cannot change the
  // result, so both are cut off first. A NaN compares unequal to zero and keeps its column in.
  int32_t lastv = len;
  while (lastv > 1 && v[lastv - 1] == 0.0) --lastv;
  int32_t lastc = ncols;
  for (; lastc > 0; --lastc) {
    const double* col = c + (lastc - 1) * ldc;
    bool nonzero = false;
    for (int32_t r = 0; r < lastv && !nonzero; ++r) nonzero = col[r] != 0.0;
    if (nonzero) break;
  }
  // All the products w = C'v are formed before any column is changed; the second loop then
  // subtracts tau * w[g] * v from each column.
  for (int32_t g = 0; g < lastc; ++g) {
    const double* col = c + g * ldc;
    double sum = 0.0;
    for (int32_t r = 0; r < lastv; ++r) sum = sum + col[r] * v[r];
    w[g] = sum;
  }
  for (int32_t g = 0; g < lastc; ++g) {
    if (w[g] == 0.0) continue;
    const double f = -(w[g] * tau);
    detail::add_scaled(lastv, f, v, c + g * ldc);
  }
}

// `norms` holds 3 n doubles of scratch.
void qr_factor_block(double* a, int32_t m, int32_t n, double* tau, int32_t* jpvt, double* norms) {
  const ptrdiff_t lda = m;
  auto col = [&](int32_t j) { return a + (j - 1) * lda; }; // 1-based column
  double* partial = norms;
  double* reference = partial + n;
  double* w = reference + n;
  // partial tracks the norm of each column's rows still to be reduced; reference keeps the value
  // from its last full computation.
  for (int32_t j = 1; j <= n; ++j) partial[j - 1] = reference[j - 1] = detail::scaled_norm2(m, col(j));
  const int32_t k = std::min(m, n);
  for (int32_t i = 1; i <= k; ++i) {
    int32_t p = i;
    double largest = std::fabs(partial[i - 1]);
    // The strict comparison keeps the leftmost column on a tie.
    for (int32_t g = i + 1; g <= n; ++g) {
      const double v = std::fabs(partial[g - 1]);
      if (v > largest) largest = v, p = g;
    }
    if (p != i) {
      // Whole columns move, so the rows of R already finished stay matched to jpvt. Column i's
      // norms go to slot p; slot i is not read again after this step.
      std::swap_ranges(col(p), col(p) + m, col(i));
      std::swap(jpvt[p - 1], jpvt[i - 1]);
      partial[p - 1] = partial[i - 1];
      reference[p - 1] = reference[i - 1];
    }
    double* diag = col(i) + (i - 1);
    tau[i - 1] = i < m ? make_reflector(diag, m - i + 1) : 0.0;
    if (i < n) {
      // apply_reflector reads the leading entry of v from storage, so the diagonal is 1 for the
      // call and gets its R value back afterwards.
      const double kept = *diag;
      *diag = 1.0;
      apply_reflector(diag, m - i + 1, tau[i - 1], col(i + 1) + (i - 1), lda, n - i, w);
      *diag = kept;
    }
    for (int32_t j = i + 1; j <= n; ++j) {
      double& pj = partial[j - 1];
      if (pj == 0.0) continue;
      // Removes row i from the norm without rereading the column: with pj = 5 and an entry of 3, t
      // = 1 - 0.36 = 0.64 and the new norm is 0.8 * 5 = 4.
      double t = std::fabs(col(j)[i - 1]) / pj;
      t = 1.0 - t * t;
      if (t < 0.0) t = 0.0;
      const double q = pj / reference[j - 1];
      const double t2 = (q * q) * t;
      // t2 is the squared share of the reference norm that is left. Once it is very small,
      // repeated subtraction has cancelled too many digits and the norm is recomputed from the
      // rows below i.
      if (t2 > kRecomputeNorm || std::isnan(t2)) {
        pj = std::sqrt(t) * pj;
      } else if (i < m) {
        pj = reference[j - 1] = detail::scaled_norm2(m - i, col(j) + i);
      } else {
        pj = reference[j - 1] = 0.0;
      }
    }
  }
}

void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  std::copy(src->data, src->data + element_count(src), dst->data);
}

} // namespace

namespace detail {

// Overwrites y with Q'y. x must be zero on entry: only the r pivoted unknowns are written, and the
// others keep their zero.
void least_squares_solve(const DynArrayF64* a, double* y, int64_t ldy, int32_t p, double* x, int64_t ldx,
                         LeastSquaresWork& work) {
  const int32_t m = rows(a), n = cols(a), k = std::min(m, n);
  DynArrayF64* f = work.factor;
  copy_into(a, f);
  DynArrayF64* tau = work.tau;
  DynArrayI32* jpvt = work.pivots;
  resize_1d(tau, std::max(k, 0));
  for (int32_t i = 0; i < k; ++i) tau->data[i] = 0.0;
  resize_2d(jpvt, 1, n);
  for (int32_t j = 0; j < n; ++j) jpvt->data[j] = j + 1;
  if (m >= 1 && n >= 1) {
    resize_1d(work.norms.get(), 3 * int64_t(n));
    qr_factor_block(f->data, m, n, tau->data, jpvt->data, work.norms->data);
  }
  const int32_t r = rank_from_r(f);
  const double* fa = f->data;
  auto fat = [&](int32_t i, int32_t j) { return fa[(i - 1) + int64_t(j - 1) * m]; };
  // Applying the reflectors in the order they were made turns y into Q'y. The sum starts from
  // yc[0] because the vector's unit entry is not stored.
  for (int32_t j = 1; j <= k; ++j) {
    const double tj = tau->data[j - 1];
    if (tj == 0.0) continue;
    const double* v = fa + (j - 1) + int64_t(j - 1) * m; // v(0) stands for the unit entry
    for (int32_t u = 0; u < p; ++u) {
      double* yc = y + (j - 1) + u * ldy;
      double s = yc[0];
      for (int32_t q = 1; q <= m - j; ++q) s = s + v[q] * yc[q];
      s = s * tj;
      if (s == 0.0) continue;
      yc[0] = yc[0] - s;
      detail::sub_scaled(m - j, s, v + 1, yc + 1);
    }
  }
  const int32_t* piv = jpvt->data;
  for (int32_t u = 0; u < p; ++u) {
    double* xc = x + u * ldx;
    const double* yc = y + u * ldy;
    // Values go straight to their original column positions, so no final reordering is needed.
    // With piv = (3, 1, 2) and r = 2, they land in x(3) and x(1), and x(2) stays zero.
    for (int32_t i = 1; i <= r; ++i) xc[piv[i - 1] - 1] = yc[i - 1];
    for (int32_t j = r; j >= 1; --j) {
      double& xj = xc[piv[j - 1] - 1];
      // The divisor is not zero, since rank_from_r stops at the first diagonal entry within its
      // tolerance.
      xj = xj / fat(j, j);
      for (int32_t i = 1; i <= j - 1; ++i) {
        double& xi = xc[piv[i - 1] - 1];
        xi = xi - fat(i, j) * xj;
      }
    }
  }
}

} // namespace detail

double scaled_norm2(int32_t n, const DynArrayF64* x, int32_t ix0) {
  if (n < 1) return 0.0;
  return detail::scaled_norm2(n, x->data + (ix0 - 1));
}

// Dividing by the larger magnitude keeps the square from overflowing: for 3 and 4, t = 0.75 and
// the result is 4 * 1.25 = 5.
double safe_hypot(double a, double b) {
  const double u = std::fabs(a), w = std::fabs(b);
  if (w > u) {
    const double t = u / w;
    return w * std::sqrt(t * t + 1.0);
  }
  if (u > w) {
    const double t = w / u;
    return std::sqrt(t * t + 1.0) * u;
  }
  // Reached when the magnitudes are equal or either one is NaN; a NaN in a comes out through the
  // product below.
  if (std::isnan(w)) return w;
  return u * 1.4142135623730951;
}

void qr_pivoted(DynArrayF64* a, DynArrayF64* tau, DynArrayI32* jpvt) {
  const int32_t m = rows(a), n = cols(a), k = std::min(m, n);
  resize_1d(tau, std::max(k, 0));
  for (int32_t i = 0; i < k; ++i) tau->data[i] = 0.0;
  resize_2d(jpvt, 1, n);
  for (int32_t j = 0; j < n; ++j) jpvt->data[j] = j + 1;
  if (m >= 1 && n >= 1) qr_pivoted_kernel(a, m, n, tau, jpvt);
}

// tau and jpvt must be sized beforehand and jpvt must hold 1..n, because the factorisation only
// swaps its entries.
void qr_pivoted_kernel(DynArrayF64* a, int32_t m, int32_t n, DynArrayF64* tau, DynArrayI32* jpvt) {
  ArrayHolder<double> norms(1);
  resize_1d(norms.get(), 3 * int64_t(n));
  qr_factor_block(a->data, m, n, tau->data, jpvt->data, norms->data);
}

int32_t rank_from_r(const DynArrayF64* a) {
  const int32_t m = rows(a), n = cols(a), k = std::min(m, n);
  if (k < 1) return 0;
  // For a 100 x 20 matrix the tolerance is about 2.2e-13 times |R(1,1)|; the cap takes over once
  // the larger dimension passes about 6.7 million. A zero matrix gives tolerance 0 and rank 0.
  const double tol = std::fmin(kRecomputeNorm, double(std::max(m, n)) * kRankPerDim) * std::fabs(a->data[0]);
  int32_t rank = 0;
  while (rank < k && !(tol >= std::fabs(a->data[rank + int64_t(rank) * m]))) ++rank;
  return rank;
}

void least_squares_qr(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* x, LeastSquaresWork* work) {
  LeastSquaresWork own;
  // A caller's work record supplies the scratch arrays and keeps the factor, tau and pivots after
  // the call; without one they last only for this call.
  LeastSquaresWork& w = work != nullptr ? *work : own;
  const int32_t m = rows(a), n = cols(a), p = cols(b), mb = rows(b);
  // Y holds m rows whatever B's row count, so Q'Y never reads past it.
  DynArrayF64* y = w.rhs;
  resize_2d(y, m, p);
  for (int32_t u = 0; u < p; ++u)
    for (int32_t i = 0; i < m; ++i) y->data[i + int64_t(u) * m] = i < mb ? b->data[i + int64_t(u) * mb] : 0.0;
  resize_2d(x, n, p);
  for (int64_t t = 0; t < element_count(x); ++t) x->data[t] = 0.0;
  detail::least_squares_solve(a, y->data, m, p, x->data, n, w);
}

} // namespace velmora::runtime
