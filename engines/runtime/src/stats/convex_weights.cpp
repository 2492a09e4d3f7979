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
  for (int32_t a = 1; a <= j; ++a) {
    // No element to refer to when there is no row: the column is its offset.
    const double* col = x->data + int64_t(a - 1) * n;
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
    elem(d.get(), a, a) = std::sqrt(ss / count);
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
