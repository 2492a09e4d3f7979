#include "mg_quantify_restrictions.h"

#include <cmath>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/linalg/qr.h>
#include <velmora/runtime/arrays/sorting.h>

#include "mg_quantify_nonmetric.h"

namespace velmora::basic::als {

bool fit_nominal(const DynArrayF64* Xb, const DynArrayF64* tie_sizes, const DynArrayF64* sort_positions,
                 int32_t first, int32_t n, int32_t j, const DynArrayF64* target, RestrictionWork& w,
                 DynArrayF64* out) {
  // The categories are the runs of equal codes in the sorted column: the
  // codes the rows hold, whatever their labels, and none that no row has.
  std::vector<int32_t>& category = w.category;
  std::vector<double>& sums = w.sums;
  std::vector<double>& counts = w.counts;
  category.assign(size_t(n), -1);
  sums.clear();
  counts.clear();
  int32_t p = 1;
  while (p <= n) {
    const double o = at(sort_positions, first + p - 1, j);
    if (!(o >= 1 && o <= double(n) && o == std::trunc(o))) return false;
    int32_t s = whole(at(tie_sizes, first + p - 1, j));
    if (s < 1) s = 1;
    if (p + s - 1 > n) s = n - p + 1;
    // NaN sorts last, each in a run of its own, and belongs to no category.
    if (std::isnan(at(Xb, first + int32_t(o) - 1, j))) break;
    const int32_t c = int32_t(counts.size());
    for (int32_t i = p; i < p + s; ++i) {
      const double r = at(sort_positions, first + i - 1, j);
      if (!(r >= 1 && r <= double(n) && r == std::trunc(r))) return false;
      category[size_t(r) - 1] = c;
    }
    counts.push_back(double(s));
    p += s;
  }
  const int32_t K = int32_t(counts.size());
  // Each category's targets summed in row order.
  sums.assign(size_t(K), 0.0);
  for (int32_t i = 0; i < n; ++i)
    if (category[size_t(i)] >= 0) sums[size_t(category[size_t(i)])] += target->data[i];
  runtime::resize_2d(out, n, 1);
  for (int32_t i = 0; i < n; ++i) out->data[i] = 0.0;
  // One category (a sample that drew no other) says nothing: the column
  // holds no variance and enters the fit as zeros.
  if (K < 2) return true;
  // y_c = (sum of the targets of category c) / sqrt(n_c); the values are
  // y / ||y|| over sqrt(n_c): the category means scaled to unit length.
  runtime::resize_1d(w.y.get(), K);
  bool finite = true;
  for (int32_t c = 0; c < K; ++c) {
    w.y->data[c] = sums[size_t(c)] / std::sqrt(counts[size_t(c)]);
    finite = finite && std::isfinite(w.y->data[c]);
  }
  const double length = finite ? runtime::scaled_norm2(K, w.y, 1) : runtime::nan_value();
  if (length == 0) return true;
  runtime::resize_1d(w.values.get(), K);
  for (int32_t c = 0; c < K; ++c) w.values->data[c] = (w.y->data[c] / length) / std::sqrt(counts[size_t(c)]);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = category[size_t(i)];
    if (c >= 0) out->data[i] = w.values->data[c];
  }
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
