// The AVX2 forms of the hot kernels; this file alone is compiled with -mavx2
// (never FMA). It includes nothing that could leave an inline copy compiled
// for this width to another file.
#include <immintrin.h>

#include "deviation_row.h"
#include "wide_kernels.h"

namespace velmora::runtime::wide {

void scale_column_avx2(const double* from, int64_t m, double mean, double sd, double* to) {
  int64_t i = 0;
  const __m256d mu = _mm256_set1_pd(mean), s = _mm256_set1_pd(sd);
  for (; i + 4 <= m; i += 4) _mm256_storeu_pd(to + i, _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(from + i), mu), s));
  for (; i < m; ++i) to[i] = (from[i] - mean) / sd;
}

void scale_column_divided_avx2(const double* from, int64_t m, double mean, double sd, double divisor,
                               double* to, double* plain) {
  int64_t i = 0;
  const __m256d mu = _mm256_set1_pd(mean), s = _mm256_set1_pd(sd), d = _mm256_set1_pd(divisor);
  if (plain != nullptr) {
    for (; i + 4 <= m; i += 4) {
      const __m256d z = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(from + i), mu), s);
      _mm256_storeu_pd(plain + i, z);
      _mm256_storeu_pd(to + i, _mm256_div_pd(z, d));
    }
  } else {
    for (; i + 4 <= m; i += 4)
      _mm256_storeu_pd(to + i, _mm256_div_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(from + i), mu), s), d));
  }
  for (; i < m; ++i) {
    const double z = (from[i] - mean) / sd;
    if (plain != nullptr) plain[i] = z;
    to[i] = z / divisor;
  }
}

void deviation_sums4_avx2(const double* const* v, int64_t m, const double* mean, double* scale, double* ssq) {
  const __m256d sign = _mm256_set1_pd(-0.0), mu = _mm256_loadu_pd(mean);
  __m256d sc = _mm256_loadu_pd(scale), sq = _mm256_loadu_pd(ssq);
  const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
  for (int64_t k = 0; k < m; ++k) {
    const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_set_pd(v3[k], v2[k], v1[k], v0[k]), mu));
    if (_mm256_movemask_pd(_mm256_cmp_pd(d, sc, _CMP_GT_OQ)) == 0) {
      const __m256d t = _mm256_div_pd(d, sc);
      sq = _mm256_add_pd(sq, _mm256_mul_pd(t, t));
      continue;
    }
    _mm256_storeu_pd(ssq, sq);
    detail::deviation_row(v, 4, k, mean, scale, ssq);
    sc = _mm256_loadu_pd(scale);
    sq = _mm256_loadu_pd(ssq);
  }
  _mm256_storeu_pd(ssq, sq);
}

void tile_sums4_avx2(double* t, const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
                     int len) {
  __m256d s0 = _mm256_loadu_pd(t), s1 = _mm256_loadu_pd(t + 4);
  __m256d s2 = _mm256_loadu_pd(t + 8), s3 = _mm256_loadu_pd(t + 12);
  for (int l = 0; l < len; ++l) {
    const __m256d x = _mm256_loadu_pd(a + l * a_step);
    const double* bl = b + b_step * l;
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(x, _mm256_broadcast_sd(bl)));
    s1 = _mm256_add_pd(s1, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 1)));
    s2 = _mm256_add_pd(s2, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 2)));
    s3 = _mm256_add_pd(s3, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 3)));
  }
  _mm256_storeu_pd(t, s0), _mm256_storeu_pd(t + 4, s1);
  _mm256_storeu_pd(t + 8, s2), _mm256_storeu_pd(t + 12, s3);
}

}  // namespace velmora::runtime::wide
