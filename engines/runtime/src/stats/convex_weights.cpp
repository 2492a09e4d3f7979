#include "velmora/runtime/stats/convex_weights.h"

#include <cmath>
#include <cstdint>

#include "velmora/runtime/linalg/lu.h"
#include "velmora/runtime/linalg/product_nonzero.h"
#include "velmora/runtime/linalg/products.h"

namespace velmora::runtime {

void convex_weights(const DynArrayF64* x, const DynArrayF64* w, DynArrayF64* out, SumOrder order) {
  const int32_t n = rows(x), j = cols(x);
  const double count = double(n);
  ArrayHolder<double> d, v, vn;
  resize_2d(d.get(), j, j);
  for (int64_t t = 0; t < element_count(d.get()); ++t) d->data[t] = 0.0;
  // Each column's mean and spread, its sums in row order; four columns at a
  // time, so that their sums run side by side rather than each waiting on
  // its own last addition (the same sums, the same bits).
  int32_t k = 1;
  if (order != SumOrder::Blocked)
    for (; k + 3 <= j; k += 4) {
      const double* c0 = x->data + int64_t(k - 1) * n;
      const double *c1 = c0 + n, *c2 = c1 + n, *c3 = c2 + n;
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      for (int32_t t = 0; t < n; ++t) {
        s0 = s0 + c0[t];
        s1 = s1 + c1[t];
        s2 = s2 + c2[t];
        s3 = s3 + c3[t];
      }
      const double m0 = s0 / count, m1 = s1 / count, m2 = s2 / count, m3 = s3 / count;
      double q0 = 0.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
      for (int32_t t = 0; t < n; ++t) {
        const double e0 = c0[t] - m0, e1 = c1[t] - m1, e2 = c2[t] - m2, e3 = c3[t] - m3;
        q0 = q0 + e0 * e0;
        q1 = q1 + e1 * e1;
        q2 = q2 + e2 * e2;
        q3 = q3 + e3 * e3;
      }
      elem(d.get(), k, k) = std::sqrt(q0 / count);
      elem(d.get(), k + 1, k + 1) = std::sqrt(q1 / count);
      elem(d.get(), k + 2, k + 2) = std::sqrt(q2 / count);
      elem(d.get(), k + 3, k + 3) = std::sqrt(q3 / count);
    }
  for (; k <= j; ++k) {
    // No element to refer to when there is no row: the column is its offset.
    const double* col = x->data + int64_t(k - 1) * n;
    double sum = 0.0;
    if (order == SumOrder::Blocked) sum = sum_run(col, n, order);
    else
      for (int32_t t = 0; t < n; ++t) sum = sum + col[t];
    const double mean = sum / count;
    double ss = 0.0;
    for (int32_t t = 0; t < n; ++t) {
      const double c = col[t] - mean;
      ss = ss + c * c;
    }
    elem(d.get(), k, k) = std::sqrt(ss / count);
  }
  solve_left_multi(d.get(), w, v.get());
  const int32_t vr = rows(v.get()), vc = cols(v.get());
  resize_2d(vn.get(), vr, vc);
  for (int32_t c = 1; c <= vc; ++c) {
    double cs = 0.0;
    if (order == SumOrder::Blocked) cs = sum_run(v->data + int64_t(c - 1) * vr, vr, order);
    else
      for (int32_t a = 1; a <= vr; ++a) cs = cs + elem(v.get(), a, c);
    for (int32_t a = 1; a <= vr; ++a) elem(vn.get(), a, c) = elem(v.get(), a, c) / cs;
  }
  // Each indicator weighs into few components: the product adds only the
  // terms of its nonzero weights, with matmul's bits.
  matmul_nonzero_terms(x, vn.get(), out);
}

} // namespace velmora::runtime
