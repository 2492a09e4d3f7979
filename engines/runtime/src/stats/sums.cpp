#include "velmora/runtime/stats/reductions.h"

#include <cmath>
#include <vector>

namespace velmora::runtime {

void column_sums(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) {
    const double* col = X->data + j * m;
    double s = m > 0 ? col[0] : 0.0;
    for (int64_t i = 1; i < m; ++i) s += col[i];
    out->data[j] = s;
  }
}

void row_sums(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_1d(out, m);
  for (int64_t i = 0; i < m; ++i) out->data[i] = n > 0 ? X->data[i] : 0.0;
  for (int64_t j = 1; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) out->data[i] += X->data[i + j * m];
}

void count_true_columns(const DynArrayBool* mask, DynArrayI32* out) {
  const int64_t m = rows(mask), n = cols(mask);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) {
    int32_t c = 0;
    for (int64_t i = 0; i < m; ++i) c += mask->data[i + j * m] != 0;
    out->data[j] = c;
  }
}

void count_true_rows(const DynArrayBool* mask, DynArrayI32* out) {
  const int64_t m = rows(mask), n = cols(mask);
  resize_1d(out, m);
  for (int64_t i = 0; i < m; ++i) out->data[i] = 0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) out->data[i] += mask->data[i + j * m] != 0;
}

double mean_buffer(const double* values, const int32_t* count) {
  const int32_t n = *count;
  double s = n > 0 ? values[0] : 0.0;
  for (int32_t k = 1; k < n; ++k) s += values[k];
  return s / static_cast<double>(n > 0 ? n : 0);
}

double mean_vector(const DynArrayF64* x) {
  const int64_t n = element_count(x);
  double s = n > 0 ? x->data[0] : 0.0;
  for (int64_t k = 1; k < n; ++k) s += x->data[k];
  return s / static_cast<double>(n);
}

double mean_omit_nan(const DynArrayF64* x, SumOrder order) {
  const int64_t n = element_count(x);
  if (order == SumOrder::Blocked) {
    // The blocks run over the values that take part.
    std::vector<double> used;
    for (int64_t k = 0; k < n; ++k)
      if (!std::isnan(x->data[k])) used.push_back(x->data[k]);
    return sum_run(used.data(), int64_t(used.size()), order) / static_cast<double>(used.size());
  }
  double s = 0.0;
  int64_t used = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double v = x->data[k];
    if (std::isnan(v)) continue;
    s = used == 0 ? v : s + v;
    ++used;
  }
  return s / static_cast<double>(used);
}

} // namespace velmora::runtime
