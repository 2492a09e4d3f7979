#include "velmora/runtime/pinv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "velmora/runtime/engine_state.h"
#include "velmora/runtime/svd.h"

namespace velmora::runtime {
namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308; // 2^-1022
constexpr double kSmallestSubnormal = 4.9406564584124654e-324; // 2^-1074

void fill(DynArrayF64* x, double value) {
  const int64_t count = element_count(x);
  for (int64_t t = 0; t < count; ++t) x->data[t] = value;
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
