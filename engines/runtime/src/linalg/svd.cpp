/*
 * Computes singular value decompositions of column-major matrices. svd_core reduces a copy of the
 * input to upper bidiagonal form with reflectors, builds U and V from them, then runs shifted QR
 * sweeps that shrink the off-diagonal entries until each value splits off and is sorted into
 * place. decompose sizes and zeroes the outputs that svd_core relies on, and turns a failure to
 * converge into NaN results. The public functions differ in how much of U and V they return,
 * whether they screen the input first, and whether the values come back as a vector or a diagonal
 * matrix.
 */
#include "velmora/runtime/linalg/svd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "linalg/norm_kernels.h"
#include "linalg/vector_kernels.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {
namespace {

using std::ptrdiff_t;

constexpr double kEps = 2.220446049250313e-16;            // 2^-52
constexpr double kTiny = 1.0020841800044864e-292;         // 2^-970
// Sweeps allowed between two converged values. A test build lowers it to
// reach the non-converged path with ordinary matrices.
#ifndef VELMORA_SVD_SWEEP_CAP
#define VELMORA_SVD_SWEEP_CAP 75
#endif
constexpr int kSweepCap = VELMORA_SVD_SWEEP_CAP;
constexpr int kSnormTestAfter = 20; // sweeps before the test against the largest element

// A zero factor leaves y untouched, even where x holds an infinity or NaN.
void axpy_raw(int32_t n, double a, const double* x, double* y) {
  if (n < 1 || a == 0.0) return;
  detail::add_scaled(n, a, x, y);
}

void rotate(int32_t len, double* x, double* y, double c, double s) { detail::rotate_columns(len, x, y, c, s); }

void unit_column(double* col, int32_t len, int32_t j) {
  for (int32_t i = 0; i < len; ++i) col[i] = 0.0;
  col[j - 1] = 1.0;
}

void negate(double* x, int32_t len) {
  for (int32_t i = 0; i < len; ++i) x[i] = -x[i];
}

// The decomposition on raw storage. u (m x ncu) and v (n x n) hold zeros on
// entry; s_out receives min(m, n) values. Returns false when the sweeps hit
// their cap.
bool svd_core(const double* a_in, int32_t m, int32_t n, int32_t ncu, double* u, double* v, double* s_out) {
  // The accessors take 1-based row and column numbers, so the loops below run from 1 as well.
  auto U = [&](int32_t i, int32_t j) -> double& { return u[(i - 1) + ptrdiff_t(j - 1) * m]; };
  auto V = [&](int32_t i, int32_t j) -> double& { return v[(i - 1) + ptrdiff_t(j - 1) * n]; };
  // For an empty matrix U and V become identities; writing the ones is enough because both arrive
  // zeroed.
  if (m == 0 || n == 0) {
    for (int32_t j = 1; j <= std::min(m, ncu); ++j) U(j, j) = 1.0;
    for (int32_t j = 1; j <= n; ++j) V(j, j) = 1.0;
    return true;
  }
  const int32_t k = std::min(m, n);
  // q is the order of the bidiagonal, and kc and kr count the column and row reflectors. A 5 x 3
  // input gives q = 3, kc = 3, kr = 1. A 3 x 5 input gives q = 4, kc = 2, kr = 3: a wide matrix
  // keeps one extra column, which the sweeps later clear.
  const int32_t q = std::min(n, m + 1);
  const int32_t kc = m < 2 ? 0 : std::min(m - 1, n);
  const int32_t kr = std::max(0, std::min(n - 2, m));

  // Every record is resized and filled below: each thread keeps its own
  // from call to call.
  thread_local ArrayHolder<double> a_rec, s_rec(1), e_rec(1), w_rec(1);
  resize_2d(a_rec.get(), m, n);
  // The reduction overwrites its matrix, so it works on a copy and the caller's input stays
  // intact.
  std::copy(a_in, a_in + ptrdiff_t(m) * n, a_rec->data);
  resize_1d(s_rec.get(), q);
  resize_1d(e_rec.get(), n);
  resize_1d(w_rec.get(), m);
  std::fill(s_rec->data, s_rec->data + q, 0.0);
  std::fill(e_rec->data, e_rec->data + n, 0.0);
  std::fill(w_rec->data, w_rec->data + m, 0.0);
  double* a = a_rec->data;
  auto A = [&](int32_t i, int32_t j) -> double& { return a[(i - 1) + ptrdiff_t(j - 1) * m]; };
  auto S = [&](int32_t i) -> double& { return s_rec->data[i - 1]; };
  auto E = [&](int32_t i) -> double& { return e_rec->data[i - 1]; };
  auto W = [&](int32_t i) -> double& { return w_rec->data[i - 1]; };

  // Bidiagonalisation: column reflectors into s and U, row reflectors into
  // e and V.
  for (int32_t t = 1; t <= std::max(kc, kr); ++t) {
    bool column_reflector = false;
    if (t <= kc) {
      double nrm = detail::scaled_norm2(m - t + 1, &A(t, t));
      if (nrm > 0.0) {
        // Giving nrm the sign of the leading entry makes the scaled entry non-negative, so adding
        // 1 below cannot cancel. The column (3, 4) gives nrm = 5, the vector (1.6, 0.8) and S(t) =
        // -5.
        if (A(t, t) < 0.0) nrm = -nrm;
        S(t) = nrm;
        // The reciprocal of an extremely small norm can overflow, so below this limit each entry
        // is divided directly.
        if (std::fabs(nrm) >= kTiny) {
          const double r = 1.0 / nrm;
          for (int32_t i = t; i <= m; ++i) A(i, t) = A(i, t) * r;
        } else {
          for (int32_t i = t; i <= m; ++i) A(i, t) = A(i, t) / nrm;
        }
        A(t, t) = A(t, t) + 1.0;
        S(t) = -S(t);
        column_reflector = true;
      } else {
        S(t) = 0.0;
      }
    }
    for (int32_t j = t + 1; j <= n; ++j) {
      if (column_reflector) {
        double d = 0.0;
        for (int32_t i = t; i <= m; ++i) d = d + A(i, t) * A(i, j);
        // The reflector is I - x x' / x(1), where x is the stored vector. Dividing by the leading
        // entry suffices because x'x is twice that entry: 1.6^2 + 0.8^2 = 3.2.
        axpy_raw(m - t + 1, -(d / A(t, t)), &A(t, t), &A(t, j));
      }
      // Row t is gathered in E after the column reflector has changed it; the row reflector below
      // is built from this copy.
      E(j) = A(t, j);
    }
    // The vector is kept in U's own column until the left factor is accumulated, so ncu must be at
    // least kc.
    if (t <= kc)
      for (int32_t i = t; i <= m; ++i) U(i, t) = A(i, t);
    if (t <= kr) {
      double nrm = detail::scaled_norm2(n - t, &E(t + 1));
      if (nrm != 0.0) {
        if (E(t + 1) < 0.0) nrm = -nrm;
        E(t) = nrm;
        if (std::fabs(nrm) >= kTiny) {
          const double r = 1.0 / nrm;
          for (int32_t i = t + 1; i <= n; ++i) E(i) = E(i) * r;
        } else {
          for (int32_t i = t + 1; i <= n; ++i) E(i) = E(i) / E(t);
        }
        E(t + 1) = E(t + 1) + 1.0;
        E(t) = -E(t);
        if (t + 1 <= m) {
          for (int32_t i = t + 1; i <= m; ++i) W(i) = 0.0;
          // W first collects A times the row vector over the rows below t, and only then are the
          // columns updated. Merging the two loops would feed changed columns into the sum.
          for (int32_t j = t + 1; j <= n; ++j) axpy_raw(m - t, E(j), &A(t + 1, j), &W(t + 1));
          for (int32_t j = t + 1; j <= n; ++j) axpy_raw(m - t, -(E(j) / E(t + 1)), &W(t + 1), &A(t + 1, j));
        }
      } else {
        E(t) = 0.0;
      }
      for (int32_t i = t + 1; i <= n; ++i) V(i, t) = E(i);
    }
  }

  // The last entries of the bidiagonal.
  if (kc < n) S(kc + 1) = A(kc + 1, kc + 1);
  // A wide matrix has no row for the last diagonal entry of the bidiagonal, so that entry is zero.
  if (m < q) S(q) = 0.0;
  if (kr + 1 < q) E(kr + 1) = A(kr + 1, q);
  E(q) = 0.0;

  // Left factor, accumulated backwards.
  for (int32_t j = kc + 1; j <= ncu; ++j) unit_column(&U(1, j), m, j);
  // Going backwards, the columns right of l already hold the product of the later reflectors, so
  // reflector l is applied to those columns alone, from row l down. A nonzero S(l) marks that a
  // reflector was stored.
  for (int32_t l = kc; l >= 1; --l) {
    if (S(l) != 0.0) {
      for (int32_t j = l + 1; j <= ncu; ++j) {
        double d = 0.0;
        for (int32_t i = l; i <= m; ++i) d = d + U(i, l) * U(i, j);
        axpy_raw(m - l + 1, -(d / U(l, l)), &U(l, l), &U(l, j));
      }
      // Reflector l applied to unit column l gives that column minus the stored vector, hence the
      // negation and the added 1.
      negate(&U(l, l), m - l + 1);
      U(l, l) = U(l, l) + 1.0;
      for (int32_t i = 1; i <= l - 1; ++i) U(i, l) = 0.0;
    } else {
      unit_column(&U(1, l), m, l);
    }
  }

  // Right factor, accumulated backwards.
  for (int32_t l = n; l >= 1; --l) {
    // Row vectors sit one row lower than column vectors, from l + 1 on. Column l can therefore be
    // reset to a unit column once its vector has been applied to the columns on its right.
    if (l <= kr && E(l) != 0.0) {
      for (int32_t j = l + 1; j <= n; ++j) {
        double d = 0.0;
        for (int32_t i = l + 1; i <= n; ++i) d = d + V(i, l) * V(i, j);
        axpy_raw(n - l, -(d / V(l + 1, l)), &V(l + 1, l), &V(l + 1, j));
      }
    }
    unit_column(&V(1, l), n, l);
  }

  // Make the bidiagonal non-negative, carrying each sign into U or V.
  double snorm = 0.0;
  // A negative S(t) flips row t of the bidiagonal together with U's column t; a negative E(t)
  // flips column t + 1 together with V's. From S = (-3, 2) and E(1) = 4, step 1 gives S(1) = 3,
  // E(1) = 4 and S(2) = -2, and step 2 makes S(2) positive. Going upwards in t, no finished entry
  // is disturbed.
  for (int32_t t = 1; t <= q; ++t) {
    if (S(t) != 0.0) {
      const bool negative = S(t) < 0.0;
      S(t) = std::fabs(S(t));
      if (negative) {
        if (t < q) E(t) = -E(t);
        if (t <= ncu) negate(&U(1, t), m);
      }
    }
    if (t < q && E(t) != 0.0) {
      const bool negative = E(t) < 0.0;
      E(t) = std::fabs(E(t));
      if (negative) {
        S(t + 1) = -S(t + 1);
        negate(&V(1, t + 1), n);
      }
    }
    snorm = std::fmax(snorm, std::fmax(std::fabs(S(t)), std::fabs(E(t))));
  }

  // QR sweeps on the active block s(1..p), e(1..p-1).
  int32_t p = q;
  int iter = 0;
  bool converged = true;
  while (p > 0) {
    // iter counts the sweeps since the last converged value, so the cap applies to each value and
    // not to the whole run.
    if (iter >= kSweepCap) {
      converged = false;
      break;
    }
    // Looks upwards for an off-diagonal entry small enough to be set to zero. The active block
    // then starts just after it, or at 1 when none is found and l ends at 0.
    int32_t l = p - 1;
    for (; l >= 1; --l) {
      const double el = std::fabs(E(l));
      if (el <= kEps * (std::fabs(S(l)) + std::fabs(S(l + 1))) || el <= kTiny ||
          (iter > kSnormTestAfter && el <= kEps * snorm)) {
        E(l) = 0.0;
        break;
      }
    }
    int kase;
    int32_t ls = l;
    if (l == p - 1) {
      kase = 4;
    } else {
      // Looks for a negligible diagonal entry inside the block, judged against its off-diagonal
      // neighbours there. ls falls to l when there is none, which selects the ordinary sweep.
      for (ls = p; ls >= l + 1; --ls) {
        const double t1 = ls < p ? std::fabs(E(ls)) : 0.0;
        const double t2 = ls > l + 1 ? std::fabs(E(ls - 1)) : 0.0;
        const double test = t1 + t2;
        const double sv = std::fabs(S(ls));
        if (sv <= kEps * test || sv <= kTiny) {
          S(ls) = 0.0;
          break;
        }
      }
      kase = ls == l ? 3 : (ls == p ? 1 : 2);
    }
    l = l + 1;

    double c = 0.0, sn = 0.0;
    switch (kase) {
      case 1: { // negligible s(p): chase e(p-1) up with rotations of V
        // f is the entry being pushed out of column p. Each rotation clears it in row j and
        // creates a new one in row j - 1, until it leaves the top of the block; the next pass can
        // then split off s(p).
        double f = E(p - 1);
        E(p - 1) = 0.0;
        for (int32_t j = p - 1; j >= l; --j) {
          givens_rotation(&S(j), &f, &c, &sn);
          if (j > l) {
            f = -sn * E(j - 1);
            E(j - 1) = c * E(j - 1);
          }
          rotate(n, &V(1, j), &V(1, p), c, sn);
        }
        break;
      }
      case 2: { // negligible s(ls): split, chasing e(ls) down with rotations of U
        // The same idea along row ls: each rotation with row j clears f and moves it one column to
        // the right. E(p) is zero by then, so nothing is left after the last step.
        double f = E(ls);
        E(ls) = 0.0;
        for (int32_t j = ls + 1; j <= p; ++j) {
          givens_rotation(&S(j), &f, &c, &sn);
          f = -sn * E(j);
          E(j) = c * E(j);
          rotate(m, &U(1, j), &U(1, ls), c, sn);
        }
        break;
      }
      case 3: { // one implicitly shifted QR sweep over l..p
        // Dividing by the largest entry involved keeps the products below from overflowing. It is
        // not zero, as E(p - 1) has just failed the negligible test.
        const double scale = std::fmax(
            std::fmax(std::fmax(std::fmax(std::fabs(S(p)), std::fabs(S(p - 1))), std::fabs(E(p - 1))),
                      std::fabs(S(l))),
            std::fabs(E(l)));
        const double sm = S(p) / scale;
        const double smm1 = S(p - 1) / scale;
        const double emm1 = E(p - 1) / scale;
        const double sl = S(l) / scale;
        const double el = E(l) / scale;
        // sm * sm - shift is the eigenvalue closer to sm * sm of the trailing 2 x 2 block of B B',
        // where B is the scaled bidiagonal. With sm = smm1 = emm1 = 1, b = 0.5 and c2 = 1, so
        // shift is about 0.618 and the eigenvalue about 0.382.
        const double b = ((smm1 - sm) * (smm1 + sm) + emm1 * emm1) * 0.5;
        const double c2 = (sm * emm1) * (sm * emm1);
        double shift = 0.0;
        if (b != 0.0 || c2 != 0.0) {
          shift = std::sqrt(b * b + c2);
          // The root takes the sign of b so that b + shift cannot cancel; the test above avoids 0
          // / 0.
          if (b < 0.0) shift = -shift;
          shift = c2 / (b + shift);
        }
        double f = (sl - sm) * (sl + sm) + shift;
        double g = sl * el;
        // The first rotation mixes columns j and j + 1 and leaves a stray entry g below the
        // diagonal. The second mixes the same rows and moves it to the right of E(j), where the
        // next step picks it up.
        for (int32_t j = l; j <= p - 1; ++j) {
          givens_rotation(&f, &g, &c, &sn);
          if (j > l) E(j - 1) = f;
          f = c * S(j) + sn * E(j);
          E(j) = c * E(j) - sn * S(j);
          g = sn * S(j + 1);
          S(j + 1) = c * S(j + 1);
          rotate(n, &V(1, j), &V(1, j + 1), c, sn);
          givens_rotation(&f, &g, &c, &sn);
          S(j) = f;
          f = c * E(j) + sn * S(j + 1);
          S(j + 1) = c * S(j + 1) - sn * E(j);
          g = sn * E(j + 1);
          E(j + 1) = c * E(j + 1);
          // U has no column m + 1, so the extra column of a wide matrix has nothing to rotate
          // here.
          if (j < m) rotate(m, &U(1, j), &U(1, j + 1), c, sn);
        }
        E(p - 1) = f;
        ++iter;
        break;
      }
      default: { // s(p) converged: make it non-negative and move it into order
        l = p;
        if (S(l) < 0.0) {
          S(l) = -S(l);
          negate(&V(1, l), n);
        }
        // The values after p are already in descending order, so the new one moves down past the
        // larger ones, taking its vectors along. A new 3 ahead of 5 and 2 ends as 5, 3, 2.
        while (l < q && S(l + 1) > S(l)) {
          std::swap(S(l), S(l + 1));
          if (l < n) std::swap_ranges(&V(1, l), &V(1, l) + n, &V(1, l + 1));
          if (l < m) std::swap_ranges(&U(1, l), &U(1, l) + m, &U(1, l + 1));
          ++l;
        }
        iter = 0;
        --p;
        break;
      }
    }
  }
  // For a wide matrix S has m + 1 entries, of which the first m are returned.
  for (int32_t i = 1; i <= k; ++i) s_out[i - 1] = S(i);
  return converged;
}

void fill(DynArrayF64* x, double value) {
  const int64_t count = element_count(x);
  for (int64_t t = 0; t < count; ++t) x->data[t] = value;
}

bool any_non_finite(const DynArrayF64* a) {
  const int64_t count = element_count(a);
  for (int64_t t = 0; t < count; ++t)
    if (!std::isfinite(a->data[t])) return true;
  return false;
}

// Runs the decomposition with ncu columns of U; V is formed n x n in v_full.
bool decompose(const DynArrayF64* a, int32_t ncu, DynArrayF64* u, DynArrayF64* s, DynArrayF64* v_full) {
  const int32_t m = rows(a), n = cols(a), k = std::max(std::min(m, n), 0);
  resize_2d(u, m, ncu);
  resize_2d(v_full, n, n);
  resize_1d(s, k);
  fill(u, 0.0);
  fill(v_full, 0.0);
  const bool ok = svd_core(a->data, m, n, ncu, u->data, v_full->data, s->data);
  // Partly converged factors are replaced by NaN throughout, so callers that ignore the return
  // value still see the failure.
  if (!ok) {
    fill(u, nan_value());
    fill(v_full, nan_value());
    fill(s, nan_value());
  }
  return ok;
}

} // namespace

void axpy(int32_t n, double a, const DynArrayF64* x, int32_t ix0, DynArrayF64* y, int32_t iy0) {
  if (n < 1 || a == 0.0) return;
  axpy_raw(n, a, x->data + (ix0 - 1), y->data + (iy0 - 1));
}

void axpy_inplace(int32_t n, double a, int32_t ix0, DynArrayF64* y, int32_t iy0) {
  if (n < 1 || a == 0.0) return;
  axpy_raw(n, a, y->data + (ix0 - 1), y->data + (iy0 - 1));
}

// Finds c and s so that c * a + s * b = r and c * b - s * a = 0, and stores r in a. For a = 3 and
// b = 4, r = 5, c = 0.6 and s = 0.8. Two zeros give the identity rotation.
void givens_rotation(double* a, double* b, double* c, double* s) {
  const double aa = std::fabs(*a), ab = std::fabs(*b);
  // r takes the sign of the entry with the larger magnitude, or of b on a tie.
  const double roe = aa > ab ? *a : *b;
  const double scale = aa + ab;
  if (scale == 0.0) {
    *c = 1.0;
    *s = 0.0;
    *a = 0.0;
    *b = 0.0;
    return;
  }
  const double tb = ab / scale, ta = aa / scale;
  double r = scale * std::sqrt(tb * tb + ta * ta);
  if (roe < 0.0) r = -r;
  *c = *a / r;
  *s = *b / r;
  // b receives a single number that encodes the rotation; svd_core overwrites or drops it without
  // reading it.
  double z;
  if (aa > ab) z = *s;
  else if (*c == 0.0) z = 1.0;
  else z = 1.0 / *c;
  *a = r;
  *b = z;
}

void svd_full(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s, DynArrayF64* v) {
  decompose(a, rows(a), u, s, v);
}

void svd_economy(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s, DynArrayF64* v) {
  const int32_t n = cols(a), k = std::max(std::min(rows(a), n), 0);
  thread_local ArrayHolder<double> v_full;  // resized and filled by decompose
  decompose(a, k, u, s, v_full.get());
  resize_2d(v, n, k);
  // The k leading columns of V are contiguous in column-major storage, so one copy takes them all.
  std::copy(v_full->data, v_full->data + int64_t(n) * k, v->data);
}

// Input with a NaN or infinity skips the decomposition and yields NaN factors in the usual shapes.
// s_diag is m x n with zeros off the diagonal in either case.
void svd_checked(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s_diag, DynArrayF64* v) {
  const int32_t m = rows(a), n = cols(a), k = std::max(std::min(m, n), 0);
  ArrayHolder<double> s(1);
  if (!any_non_finite(a)) {
    svd_full(a, u, s.get(), v);
  } else {
    resize_2d(u, m, m);
    resize_2d(v, n, n);
    resize_1d(s.get(), k);
    fill(u, nan_value());
    fill(v, nan_value());
    fill(s.get(), nan_value());
  }
  const int32_t su = cols(u), sv = cols(v);
  resize_2d(s_diag, su, sv);
  fill(s_diag, 0.0);
  for (int32_t j = 1; j <= k; ++j) elem(s_diag, j, j) = s->data[j - 1];
}

} // namespace velmora::runtime
