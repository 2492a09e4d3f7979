// Element-wise updates of the factorisations. Each element is updated on its
// own (one rounded product, then one addition or subtraction), so handling
// two elements per SSE2 instruction gives the same bits as the plain loop.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime::detail {

// y[i] = y[i] + a * x[i]
inline void add_scaled(int32_t n, double a, const double* x, double* y) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d av = _mm_set1_pd(a);
  for (; i + 2 <= n; i += 2)
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), _mm_mul_pd(av, _mm_loadu_pd(x + i))));
#endif
  for (; i < n; ++i) y[i] = y[i] + a * x[i];
}

// y[i] = y[i] - a * x[i]
inline void sub_scaled(int32_t n, double a, const double* x, double* y) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d av = _mm_set1_pd(a);
  for (; i + 2 <= n; i += 2)
    _mm_storeu_pd(y + i, _mm_sub_pd(_mm_loadu_pd(y + i), _mm_mul_pd(av, _mm_loadu_pd(x + i))));
#endif
  for (; i < n; ++i) y[i] = y[i] - a * x[i];
}

// The plane rotation applied to two columns: x' = c x + s y, y' = c y - s x.
inline void rotate_columns(int32_t n, double* x, double* y, double c, double s) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d cv = _mm_set1_pd(c), sv = _mm_set1_pd(s);
  for (; i + 2 <= n; i += 2) {
    const __m128d xi = _mm_loadu_pd(x + i), yi = _mm_loadu_pd(y + i);
    _mm_storeu_pd(x + i, _mm_add_pd(_mm_mul_pd(cv, xi), _mm_mul_pd(sv, yi)));
    _mm_storeu_pd(y + i, _mm_sub_pd(_mm_mul_pd(cv, yi), _mm_mul_pd(sv, xi)));
  }
#endif
  for (; i < n; ++i) {
    const double xi = x[i], yi = y[i];
    x[i] = c * xi + s * yi;
    y[i] = c * yi - s * xi;
  }
}

} // namespace velmora::runtime::detail
