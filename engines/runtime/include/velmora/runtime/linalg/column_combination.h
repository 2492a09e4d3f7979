// A combination of a few columns, out = sum over l of column(l) coef(l):
// one column of a small product, formed without the product kernel's
// set-up, which costs more than the sums when the columns are few or short.
//
// The sums keep the kernel's order. Its callers: the second level's weight
// steps and interaction's Z'Z W and A d_r (a column at a time over the
// nonzero entries, lint_als_core.h indexed_combination); interaction's d_r
// and u_r over the row of A's structure and its loading step's fixed part
// over a column's fixed nonzero entries, both of which a_structure lists
// once a run (outside them A holds signed zeros).
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

// out[i] := the sum over l < k, in order from +0.0, of column(l)[i] * coef(l)
// for i < m; nothing past out[m - 1] is written. Each entry's sum adds its
// terms as the product kernel and the plain loop add them, so the values are
// theirs bit for bit; several entries are summed side by side in registers.
// `column(l)` gives a pointer to column l; `coef` is either a pointer to k
// coefficients or a callable giving coefficient l.
template <class Column, class Coef>
inline void combine_columns(Column column, Coef coef, int32_t k, int32_t m, double* __restrict out) {
  const auto coef_at = [&coef](int32_t l) -> double {
    if constexpr (std::is_pointer_v<Coef>)
      return coef[l];
    else
      return coef(l);
  };
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= m; i += 8) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t l = 0; l < k; ++l) {
      const double* a = column(l) + i;
      const __m128d y = _mm_set1_pd(coef_at(l));
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a), y));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + 2), y));
      s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(a + 4), y));
      s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(a + 6), y));
    }
    _mm_storeu_pd(out + i, s0);
    _mm_storeu_pd(out + i + 2, s1);
    _mm_storeu_pd(out + i + 4, s2);
    _mm_storeu_pd(out + i + 6, s3);
  }
  for (; i + 4 <= m; i += 4) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0;
    for (int32_t l = 0; l < k; ++l) {
      const double* a = column(l) + i;
      const __m128d y = _mm_set1_pd(coef_at(l));
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a), y));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + 2), y));
    }
    _mm_storeu_pd(out + i, s0);
    _mm_storeu_pd(out + i + 2, s1);
  }
  for (; i + 2 <= m; i += 2) {
    __m128d s0 = _mm_setzero_pd();
    for (int32_t l = 0; l < k; ++l)
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(column(l) + i), _mm_set1_pd(coef_at(l))));
    _mm_storeu_pd(out + i, s0);
  }
#endif
  for (; i < m; ++i) {
    double s = 0.0;
    for (int32_t l = 0; l < k; ++l) s = s + column(l)[i] * coef_at(l);
    out[i] = s;
  }
}

}  // namespace velmora::runtime
