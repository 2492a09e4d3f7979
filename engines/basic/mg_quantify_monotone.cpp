// Pool-adjacent-violators fit of a non-decreasing sequence with equal weights.
#include <cmath>
#include <vector>

#include <velmora/runtime/run/engine_state.h>

#include "mg_als_common.h"
#include "mg_quantify_nonmetric.h"

namespace velmora::basic {

void mg_monotone_regression(const DynArrayF64* x, const DynArrayF64* order, double n_value,
                            DynArrayF64* out) {
  const int32_t n = als::whole(n_value);
  runtime::resize_1d(out, n);
  if (n < 1) return;
  // The order must be a permutation of 1 .. n; anything else would read
  // past the values, so it yields NaN instead.
  const int64_t have = runtime::element_count(x);
  for (int32_t p = 0; p < n; ++p) {
    const double o = order->data[p];
    if (!(o >= 1 && o <= double(n) && o <= double(have) && o == std::trunc(o))) {
      for (int32_t i = 0; i < n; ++i) out->data[i] = runtime::nan_value();
      return;
    }
  }

  // Per thread, so a bootstrap worker allocates only while n grows.
  thread_local std::vector<double> w, f;
  w.assign(static_cast<size_t>(n), 0.0);
  f.assign(static_cast<size_t>(n), 0.0);
  for (int32_t p = 0; p < n; ++p) w[size_t(p)] = x->data[int64_t(order->data[p]) - 1];
  f[0] = w[0];
  for (int32_t p = 1; p < n; ++p) {
    const bool violated = w[size_t(p)] < f[size_t(p - 1)] || std::isnan(w[size_t(p)]) ||
                          std::isnan(f[size_t(p - 1)]);
    if (!violated) {
      f[size_t(p)] = w[size_t(p)];
      continue;
    }
    // Pool backwards while the pooled mean stays below the value before it
    // (a NaN comparison keeps pooling).
    double sum = w[size_t(p)];
    int32_t count = 1;
    int32_t i = p - 1;
    for (;;) {
      sum = sum + w[size_t(i)];
      count += 1;
      f[size_t(i)] = sum / count;
      if (i == 0 || f[size_t(i)] >= w[size_t(i - 1)]) break;
      --i;
    }
    double block = 0.0;
    for (int32_t k = i; k <= p; ++k) block += w[size_t(k)];
    const double mean = block / count;
    for (int32_t k = i + 1; k <= p; ++k) f[size_t(k)] = mean;
    for (int32_t k = i; k <= p; ++k) w[size_t(k)] = f[size_t(k)];
  }
  for (int32_t p = 0; p < n; ++p) out->data[int64_t(order->data[p]) - 1] = f[size_t(p)];
}

}  // namespace velmora::basic
