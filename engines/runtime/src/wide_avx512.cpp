// The AVX-512 forms of the hot kernels; this file alone is compiled with
// -mavx512f -mno-fma. It includes nothing that could leave an inline copy
// compiled for this width to another file.
#include <immintrin.h>

#include "deviation_row.h"
#include "wide_kernels.h"

namespace velmora::runtime::wide {

// Eight values at a time, then the same two operations singly: with m = 19, two vectors cover 0 to
// 15 and the scalar loop does 16 to 18.
void scale_column_avx512(const double* from, int64_t m, double mean, double sd, double* to) {
  int64_t i = 0;
  const __m512d mu = _mm512_set1_pd(mean), s = _mm512_set1_pd(sd);
  for (; i + 8 <= m; i += 8) _mm512_storeu_pd(to + i, _mm512_div_pd(_mm512_sub_pd(_mm512_loadu_pd(from + i), mu), s));
  for (; i < m; ++i) to[i] = (from[i] - mean) / sd;
}

// Dividing by sd and then by divisor keeps the rounding of the scalar tail; one division by their
// product could differ in the last bit. plain, when not null, receives the value between the two
// divisions.
void scale_column_divided_avx512(const double* from, int64_t m, double mean, double sd, double divisor,
                                 double* to, double* plain) {
  int64_t i = 0;
  const __m512d mu = _mm512_set1_pd(mean), s = _mm512_set1_pd(sd), d = _mm512_set1_pd(divisor);
  if (plain != nullptr) {
    for (; i + 8 <= m; i += 8) {
      const __m512d z = _mm512_div_pd(_mm512_sub_pd(_mm512_loadu_pd(from + i), mu), s);
      _mm512_storeu_pd(plain + i, z);
      _mm512_storeu_pd(to + i, _mm512_div_pd(z, d));
    }
  } else {
    for (; i + 8 <= m; i += 8)
      _mm512_storeu_pd(to + i, _mm512_div_pd(_mm512_div_pd(_mm512_sub_pd(_mm512_loadu_pd(from + i), mu), s), d));
  }
  for (; i < m; ++i) {
    const double z = (from[i] - mean) / sd;
    if (plain != nullptr) plain[i] = z;
    to[i] = z / divisor;
  }
}

// Eight columns share one test per row: if a single lane exceeds its scale, the whole row goes
// through deviation_row. Scales must be nonzero wherever a deviation can be 0, or 0 / 0 enters the
// sum.
void deviation_sums8_avx512(const double* const* v, int64_t m, const double* mean, double* scale,
                            double* ssq) {
  const __m512d mu = _mm512_loadu_pd(mean);
  __m512d sc = _mm512_loadu_pd(scale), sq = _mm512_loadu_pd(ssq);
  const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
  const double *v4 = v[4], *v5 = v[5], *v6 = v[6], *v7 = v[7];
  for (int64_t k = 0; k < m; ++k) {
    const __m512d x = _mm512_set_pd(v7[k], v6[k], v5[k], v4[k], v3[k], v2[k], v1[k], v0[k]);
    const __m512d d = _mm512_abs_pd(_mm512_sub_pd(x, mu));
    // A zero mask means no lane grew. NaN compares false, so it is added here and stays in its
    // column's sum.
    if (_mm512_cmp_pd_mask(d, sc, _CMP_GT_OQ) == 0) {
      const __m512d t = _mm512_div_pd(d, sc);
      sq = _mm512_add_pd(sq, _mm512_mul_pd(t, t));
      continue;
    }
    // deviation_row updates ssq in memory, so the pending sums go out first and both registers are
    // read back after it.
    _mm512_storeu_pd(ssq, sq);
    detail::deviation_row(v, 8, k, mean, scale, ssq);
    sc = _mm512_loadu_pd(scale);
    sq = _mm512_loadu_pd(ssq);
  }
  _mm512_storeu_pd(ssq, sq);
}

// The tile is 8 rows by 4 columns, stored by column: t[8 * c + r] gains a[l * a_step + r] * b[4 *
// l + c], so row 3 of column 2 is t[19]. b is packed four values to a step, with no stride of its
// own.
void tile_sums8_avx512(double* t, const double* a, std::ptrdiff_t a_step, const double* b, int len) {
  __m512d s0 = _mm512_loadu_pd(t), s1 = _mm512_loadu_pd(t + 8);
  __m512d s2 = _mm512_loadu_pd(t + 16), s3 = _mm512_loadu_pd(t + 24);
  for (int l = 0; l < len; ++l) {
    const __m512d x = _mm512_loadu_pd(a + l * a_step);
    const double* bl = b + 4 * l;
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(x, _mm512_set1_pd(bl[0])));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(x, _mm512_set1_pd(bl[1])));
    s2 = _mm512_add_pd(s2, _mm512_mul_pd(x, _mm512_set1_pd(bl[2])));
    s3 = _mm512_add_pd(s3, _mm512_mul_pd(x, _mm512_set1_pd(bl[3])));
  }
  _mm512_storeu_pd(t, s0), _mm512_storeu_pd(t + 8, s1);
  _mm512_storeu_pd(t + 16, s2), _mm512_storeu_pd(t + 24, s3);
}

}  // namespace velmora::runtime::wide
