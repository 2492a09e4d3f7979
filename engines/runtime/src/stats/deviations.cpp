#include "velmora/runtime/stats/reductions.h"

#include <cmath>

#include "velmora/runtime/run/engine_state.h"

#include "stats/deviation_row.h"

namespace velmora::runtime {
namespace {

constexpr double kScaleStart = 3.312168642111238e-170; // 2^-563

double sum_of(const double* v, int64_t n, SumOrder order) { return sum_run(v, n, order); }

// Root of the sum of squared deviations from mean, rescaled as it goes so
// that values near the overflow range stay finite.
double scaled_root_ssq(const double* v, int64_t n, double mean) {
  double scale = kScaleStart, ssq = 0.0;
  for (int64_t k = 0; k < n; ++k) detail::deviation_cell(v[k], mean, scale, ssq);
  return std::sqrt(ssq) * scale;
}

// Deviation of one column of m values with the given divisor; the
// undefined cases of zero or one value as the callers state them.
double column_deviation(const double* v, int64_t m, double divisor, SumOrder order) {
  if (m == 0) return nan_value();
  if (m == 1) return std::isfinite(v[0]) ? 0.0 : nan_value();
  const double mean = sum_of(v, m, order) / static_cast<double>(m);
  return scaled_root_ssq(v, m, mean) / std::sqrt(divisor);
}

} // namespace

double vector_std(const DynArrayF64* x, int32_t n, SumOrder order) {
  int64_t count = n > 0 ? n : 0;
  if (count > element_count(x)) count = element_count(x);
  return column_deviation(x->data, count, static_cast<double>(count - 1), order);
}

void column_std(const DynArrayF64* X, DynArrayF64* out, SumOrder order) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) out->data[j] = 0.0;
  ArrayHolder<double> work(1);
  resize_1d(work.get(), m);
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < m; ++i) work->data[i] = X->data[i + j * m];
    out->data[j] = vector_std(work.get(), static_cast<int32_t>(m), order);
  }
}

void column_std_pop(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j)
    out->data[j] = column_deviation(X->data + j * m, m, static_cast<double>(m), SumOrder::Sequential);
}

namespace {

// Two passes over every column: the mean, then the squared deviations from
// it over m (population) or m - 1 (sample).
void column_variance(const DynArrayF64* X, DynArrayF64* out, SumOrder order, bool sample) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) {
    const double* col = X->data + j * m;
    if (m == 0) {
      out->data[j] = nan_value();
    } else if (m == 1) {
      out->data[j] = std::isfinite(col[0]) ? 0.0 : nan_value();
    } else {
      const double mean = sum_of(col, m, order) / static_cast<double>(m);
      double s = 0.0;
      for (int64_t i = 0; i < m; ++i) s += (col[i] - mean) * (col[i] - mean);
      out->data[j] = s / static_cast<double>(sample ? m - 1 : m);
    }
  }
}

} // namespace

void column_var_pop(const DynArrayF64* X, DynArrayF64* out, SumOrder order) {
  column_variance(X, out, order, false);
}

void column_var_sample(const DynArrayF64* X, DynArrayF64* out, SumOrder order) {
  column_variance(X, out, order, true);
}

} // namespace velmora::runtime
