#include "mg_quantify_restrictions.h"

#include <cmath>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/arrays/sorting.h>

#include "mg_quantify_nonmetric.h"

namespace velmora::basic::als {

bool fit_nominal(const DynArrayF64* Xb, int32_t first, int32_t n, int32_t j,
                 const DynArrayF64* target, RestrictionWork& w, DynArrayF64* out) {
  double x_max = 0.0;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    const double v = at(Xb, first + i, j);
    if (std::isnan(v)) continue;
    if (!any || v > x_max) x_max = v;
    any = true;
  }
  int32_t K = 0;
  if (any && x_max >= 0) {
    // More categories than rows leaves one of them empty for certain.
    if (x_max >= double(n) + 1.0) return false;
    K = int32_t(x_max);
  }
  // G: one indicator column per category 1 .. K (codes truncated).
  fill(w.G, n, K, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const double code = std::trunc(at(Xb, first + i, j));
    if (code >= 1 && code <= K) at(w.G, i, int32_t(code) - 1) = 1.0;
  }
  fill(w.D, K, K, 0.0);
  for (int32_t c = 0; c < K; ++c) {
    double count = 0.0;
    for (int32_t i = 0; i < n; ++i) count += at(w.G, i, c);
    if (count == 0) return false;
    at(w.D, c, c) = std::sqrt(count);
  }
  // The 2-D products and the 1-D solves keep records of their own, so that
  // no record changes its number of dimensions (and with it its sizes).
  runtime::matmul_tn(w.G, target, w.column);
  runtime::resize_1d(w.y.get(), K);
  for (int32_t c = 0; c < K; ++c) w.y->data[c] = w.column->data[c];
  runtime::solve_left(w.D, w.y, w.lu, w.ipiv);
  bool finite = true;
  for (int32_t c = 0; c < K; ++c) finite = finite && std::isfinite(w.y->data[c]);
  double r = 0.0, one = 0.0;
  int32_t r_rows = 0;
  if (!finite) {
    for (int32_t c = 0; c < K; ++c) w.y->data[c] = 0.0;
  }
  mg_householder_column(w.y, w.Q, &r, &r_rows, &one);
  if (!finite) fill(w.Q, K, K, runtime::nan_value());
  runtime::resize_1d(w.q.get(), K);
  for (int32_t c = 0; c < K; ++c) w.q->data[c] = at(w.Q, c, 0);
  runtime::solve_left(w.D, w.q, w.lu, w.ipiv);
  runtime::resize_2d(w.column.get(), K, 1);
  for (int32_t c = 0; c < K; ++c) w.column->data[c] = w.q->data[c];
  runtime::matmul(w.G, w.column, out);
  return true;
}

bool fit_ordinal(const DynArrayF64* tie_sizes, const DynArrayF64* sort_positions, int32_t first,
                 int32_t n, int32_t j, const DynArrayF64* target, RestrictionWork& w,
                 DynArrayF64* out) {
  runtime::resize_1d(w.order.get(), n);
  for (int32_t i = 0; i < n; ++i) {
    const double o = at(sort_positions, first + i, j);
    if (!(o >= 1 && o <= double(n) && o == std::trunc(o))) return false;
    w.order->data[i] = o;
  }
  // Runs of tied observed values are put in the order of their targets.
  if (n > 1) {
    // Room for the longest run at once: the runs' lengths differ from
    // sample to sample and their records would grow with them.
    std::vector<double>& run = w.run;
    run.reserve(size_t(n));
    runtime::resize_1d(w.values.get(), n);
    runtime::resize_1d(w.index.get(), n);
    int32_t p = 1;
    while (p < n) {
      int32_t s = whole(at(tie_sizes, first + p - 1, j));
      if (s < 1) s = 1;  // a walk that never advanced would not end
      if (p + s - 1 > n) s = n - p + 1;
      if (s > 1) {
        runtime::resize_1d(w.values.get(), s);
        run.assign(w.order->data + (p - 1), w.order->data + (p - 1 + s));
        for (int32_t i = 0; i < s; ++i) w.values->data[i] = target->data[int64_t(run[size_t(i)]) - 1];
        runtime::sort_with_index(w.values, w.index);
        for (int32_t i = 0; i < s; ++i) w.order->data[p - 1 + i] = run[size_t(w.index->data[i] - 1)];
      }
      p += s;
    }
  }
  runtime::resize_1d(w.target.get(), n);
  for (int32_t i = 0; i < n; ++i) w.target->data[i] = target->data[i];
  mg_monotone_regression(w.target, w.order, double(n), w.fit);
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += w.fit->data[i];
  const double mean = sum / n;
  for (int32_t i = 0; i < n; ++i) w.fit->data[i] = w.fit->data[i] - mean;
  const double length = euclidean_norm(w.fit);
  if (length == 0) return false;
  runtime::resize_2d(out, n, 1);
  for (int32_t i = 0; i < n; ++i) out->data[i] = w.fit->data[i] / length;
  return true;
}

}  // namespace velmora::basic::als
