/*
 * Sums, means and true counts over column-major arrays, and running sums of squared differences
 * between paired columns. The plain sums and means add one term at a time in index order and start
 * from the first value rather than from zero. The functions share no state; only mean_omit_nan
 * lets the caller choose a blocked order, and only add_squared_differences picks its kernel by
 * register width.
 */
#include "velmora/runtime/stats/reductions.h"

#include <cmath>
#include <vector>

#include "velmora/runtime/linalg/simd_width.h"

#include "linalg/wide_kernels.h"

namespace velmora::runtime {

void column_sums(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) {
    const double* col = X->data + j * m;
    // Starting from col[0] keeps a column of -0.0 at -0.0, since 0.0 + -0.0 is +0.0; a column
    // without rows sums to 0.0.
    double s = m > 0 ? col[0] : 0.0;
    for (int64_t i = 1; i < m; ++i) s += col[i];
    out->data[j] = s;
  }
}

void row_sums(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  resize_1d(out, m);
  for (int64_t i = 0; i < m; ++i) out->data[i] = n > 0 ? X->data[i] : 0.0;
  // Going column by column reads X in memory order, while each row still adds its terms from left
  // to right.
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
  // A count of zero or below divides 0.0 by 0, so an empty buffer gives NaN.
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
  // When every value was NaN this is 0.0 / 0, so the mean is NaN too.
  return s / static_cast<double>(used);
}

// Adds onto what s already holds, so the caller must set the n totals first; x and y hold one
// pointer per column, each to m values.
void add_squared_differences(const double* const* x, const double* const* y, int64_t n, int64_t m, double* s) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) return wide::add_squared_differences_avx512(x, y, n, m, s);
  if (width == SimdWidth::avx2) return wide::add_squared_differences_avx2(x, y, n, m, s);
  // Four columns side by side, each sum in its own register.
  int64_t q = 0;
  // With n = 10 this takes columns 0 to 3 and 4 to 7, and the loop below takes 8 and 9; both add a
  // column's terms in row order onto its old total.
  for (; q + 4 <= n; q += 4) {
    double s0 = s[q], s1 = s[q + 1], s2 = s[q + 2], s3 = s[q + 3];
    const double *x0 = x[q], *x1 = x[q + 1], *x2 = x[q + 2], *x3 = x[q + 3];
    const double *y0 = y[q], *y1 = y[q + 1], *y2 = y[q + 2], *y3 = y[q + 3];
    for (int64_t r = 0; r < m; ++r) {
      const double e0 = x0[r] - y0[r], e1 = x1[r] - y1[r], e2 = x2[r] - y2[r], e3 = x3[r] - y3[r];
      s0 += e0 * e0;
      s1 += e1 * e1;
      s2 += e2 * e2;
      s3 += e3 * e3;
    }
    s[q] = s0, s[q + 1] = s1, s[q + 2] = s2, s[q + 3] = s3;
  }
  for (; q < n; ++q) {
    double t = s[q];
    for (int64_t r = 0; r < m; ++r) {
      const double e = x[q][r] - y[q][r];
      t += e * e;
    }
    s[q] = t;
  }
}

}  // namespace velmora::runtime
