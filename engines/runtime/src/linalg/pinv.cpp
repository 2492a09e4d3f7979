#include "velmora/runtime/linalg/pinv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "velmora/runtime/linalg/cholesky.h"
#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/linalg/svd.h"

namespace velmora::runtime {
namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308; // 2^-1022
constexpr double kSmallestSubnormal = 4.9406564584124654e-324; // 2^-1074

void fill(DynArrayF64* x, double value) {
  const int64_t count = element_count(x);
  for (int64_t t = 0; t < count; ++t) x->data[t] = value;
}

// Largest bound on the condition number of A under which a symmetric A is
// inverted from its Cholesky factor. trace(A) >= its largest eigenvalue and
// trace(A^-1) >= 1 / its smallest, so below this bound every singular value
// lies more than 1e7 times above the cut-off (which is at most
// 2^-52 max(m, n) times the largest): the pseudo-inverse is then the
// inverse, and the two ways of forming it agree to rounding.
constexpr double kDefiniteConditionBound = 1e8;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// X = A^-1 for an exactly symmetric A (n x n, n >= 2) that is positive
// definite and well inside the bound, at n^3/2 in place of a decomposition's
// sweeps; false, X undefined, otherwise.
bool inverse_of_definite(const DynArrayF64* a, DynArrayF64* x) {
  const int32_t n = rows(a);
  if (n < 2 || cols(a) != n) return false;
  const double* d = a->data;
  bool diagonal = true;
  for (int32_t j = 1; j < n; ++j)
    for (int32_t i = 0; i < j; ++i) {
      const double upper = d[i + std::ptrdiff_t(j) * n];
      if (!(upper == d[j + std::ptrdiff_t(i) * n])) return false;
      diagonal = diagonal && upper == 0.0;
    }
  if (diagonal) {
    // The decomposition of a diagonal matrix is exact, and so is this: each
    // reciprocal as the general path forms it.
    double largest = 0.0, smallest = kInfinity;
    for (int32_t i = 0; i < n; ++i) {
      const double v = d[i + std::ptrdiff_t(i) * n];
      largest = std::max(largest, v);
      smallest = std::min(smallest, v);
    }
    if (!(smallest > 0.0) || !(largest <= kDefiniteConditionBound * smallest)) return false;
    for (std::ptrdiff_t e = 0; e < std::ptrdiff_t(n) * n; ++e) x->data[e] = 0.0;
    for (int32_t i = 0; i < n; ++i) x->data[i + std::ptrdiff_t(i) * n] = 1.0 / d[i + std::ptrdiff_t(i) * n];
    return true;
  }
  // Each thread keeps its own factor record, as the decomposition's.
  thread_local std::vector<double> factor;
  factor.assign(d, d + std::ptrdiff_t(n) * n);
  if (!cholesky_inverse_in_place(n, factor.data(), n, x->data, n)) return false;
  double trace_a = 0.0, trace_x = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    trace_a = trace_a + d[i + std::ptrdiff_t(i) * n];
    trace_x = trace_x + x->data[i + std::ptrdiff_t(i) * n];
  }
  return trace_x > 0.0 && trace_a * trace_x <= kDefiniteConditionBound;
}

} // namespace

double spacing(double x) {
  if (!std::isfinite(x)) return nan_value();
  const double a = std::fabs(x);
  if (a <= kSmallestNormal) return kSmallestSubnormal;
  int e = 0;
  std::frexp(a, &e);
  return std::ldexp(1.0, e - 53);
}

void pseudo_inverse(const DynArrayF64* a, DynArrayF64* x) {
  const int32_t m = rows(a), n = cols(a);
  resize_2d(x, n, m);
  fill(x, 0.0);
  if (m == 0 || n == 0) return;
  const int64_t count = element_count(a);
  for (int64_t t = 0; t < count; ++t) {
    if (!std::isfinite(a->data[t])) {
      fill(x, nan_value());
      return;
    }
  }
  if (inverse_of_definite(a, x)) return;
  fill(x, 0.0);
  // A 1 x 1 matrix [a] decomposes as sign(a) |a| 1 with no sweep at all:
  // its inverse is formed here as the general path forms it, without the
  // factor records (most lasso starts invert one such value).
  if (m == 1 && n == 1) {
    const double s0 = std::fabs(a->data[0]);
    if (s0 > spacing(s0)) {
      const double u = a->data[0] < 0.0 ? -1.0 : 1.0;
      x->data[0] = x->data[0] + u * (1.0 * (1.0 / s0));
    }
    return;
  }
  // The factors are resized and filled by every call: each thread keeps its
  // own, so that a bootstrap worker's pseudo-inverses allocate only while
  // their size grows.
  thread_local ArrayHolder<double> u, s(1), v;
  svd_economy(a, u.get(), s.get(), v.get());
  const int32_t k = rows(s.get());
  // A decomposition that did not converge comes back as NaN: pass it on
  // rather than the zeros that the cut-off would make of it.
  if (k > 0 && std::isnan(s->data[0])) {
    fill(x, nan_value());
    return;
  }
  // m is the larger dimension for every caller; max(m, n) keeps the cut-off
  // meaningful for a wide matrix too.
  const double tol = spacing(std::fabs(s->data[0])) * double(std::max(m, n));
  int32_t r = 0;
  while (r < std::min(k, n) && s->data[r] > tol) ++r;
  for (int32_t j = 0; j < r; ++j) {
    const double inv = 1.0 / s->data[j];
    double* vj = v->data + std::ptrdiff_t(j) * n;
    for (int32_t i = 0; i < n; ++i) vj[i] = vj[i] * inv;
  }
  for (int32_t c = 0; c < m; ++c) {
    double* xc = x->data + std::ptrdiff_t(c) * n;
    for (int32_t j = 0; j < r; ++j) {
      const double ucj = u->data[c + std::ptrdiff_t(j) * m];
      const double* vj = v->data + std::ptrdiff_t(j) * n;
      for (int32_t i = 0; i < n; ++i) xc[i] = xc[i] + ucj * vj[i];
    }
  }
}

double pseudo_inverse_scalar(double x) {
  if (!std::isfinite(x)) return nan_value();
  double a = x, sign = 1.0;
  if (x != 0.0) {
    a = std::fabs(x);
    sign = x / a;
  }
  if (a > spacing(a)) return (1.0 / a) * sign;
  return 0.0;
}

} // namespace velmora::runtime
