#include "velmora/runtime/stats/convex_weights.h"

#include <cmath>
#include <cstdint>

#include "velmora/runtime/linalg/lu.h"
#include "velmora/runtime/linalg/product_nonzero.h"
#include "velmora/runtime/linalg/products.h"

namespace velmora::runtime {

namespace {

// The spreads sqrt(sum (x - mean)^2 / n) of the W columns from `first`
// (column k of d's diagonal, 1-based) in d's diagonal, each column's sums
// in row order.
template <int W>
void column_spreads(const double* first, int32_t n, int32_t k, DynArrayF64* d) {
  const double count = double(n);
  const double* c[W];
  double s[W], m[W], q[W];
  for (int e = 0; e < W; ++e) {
    c[e] = first + int64_t(e) * n;
    s[e] = 0.0;
    q[e] = 0.0;
  }
  // Unrolled whole, so that the sums stay in registers: kept in memory,
  // each addition would wait on the store of the one before.
  for (int32_t t = 0; t < n; ++t)
#pragma GCC unroll 8
    for (int e = 0; e < W; ++e) s[e] = s[e] + c[e][t];
  for (int e = 0; e < W; ++e) m[e] = s[e] / count;
  for (int32_t t = 0; t < n; ++t)
#pragma GCC unroll 8
    for (int e = 0; e < W; ++e) {
      const double dev = c[e][t] - m[e];
      q[e] = q[e] + dev * dev;
    }
  for (int e = 0; e < W; ++e) elem(d, k + e, k + e) = std::sqrt(q[e] / count);
}

}  // namespace

void convex_weights(const DynArrayF64* x, const DynArrayF64* w, DynArrayF64* out, SumOrder order) {
  const int32_t n = rows(x), j = cols(x);
  const double count = double(n);
  ArrayHolder<double> d, v, vn;
  resize_2d(d.get(), j, j);
  for (int64_t t = 0; t < element_count(d.get()); ++t) d->data[t] = 0.0;
  // Each column's mean and spread, its sums in row order; eight columns at
  // a time, then four, so that their sums run side by side rather than each
  // waiting on its own last addition (the same sums, the same bits).
  int32_t k = 1;
  if (order != SumOrder::Blocked) {
    for (; k + 7 <= j; k += 8) column_spreads<8>(x->data + int64_t(k - 1) * n, n, k, d.get());
    for (; k + 3 <= j; k += 4) column_spreads<4>(x->data + int64_t(k - 1) * n, n, k, d.get());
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
