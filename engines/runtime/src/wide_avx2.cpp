// The AVX2 forms of the hot kernels; this file alone is compiled with -mavx2
// (never FMA). It includes nothing that could leave an inline copy compiled
// for this width to another file.
#include <immintrin.h>

#include "deviation_row.h"
#include "listed_rows.h"
#include "wide_kernels.h"

namespace velmora::runtime::wide {

// Each value becomes (from[i] - mean) / sd. The tail repeats the vector's subtract and divide, so
// rounding does not depend on where a value falls: with m = 10, elements 0 to 7 go through two
// vectors, 8 and 9 through the scalar loop.
void scale_column_avx2(const double* from, int64_t m, double mean, double sd, double* to) {
  int64_t i = 0;
  const __m256d mu = _mm256_set1_pd(mean), s = _mm256_set1_pd(sd);
  for (; i + 4 <= m; i += 4) _mm256_storeu_pd(to + i, _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(from + i), mu), s));
  for (; i < m; ++i) to[i] = (from[i] - mean) / sd;
}

// The divisor is a second division, not folded into sd, so to[i] is plain[i] / divisor to the last
// bit, whether or not plain is wanted. A null plain means only to is written.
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

// Keeps a running scale and sum of squares per column. A deviation no larger than its scale adds
// (d / scale) squared to ssq: scale 4 and deviation 2 add 0.25. A scale of 0 must not meet a
// deviation of 0 on this path, since 0 / 0 would make the sum NaN.
void deviation_sums4_avx2(const double* const* v, int64_t m, const double* mean, double* scale, double* ssq) {
  // -0.0 has only the sign bit set, so the andnot below clears the sign and leaves the absolute
  // value.
  const __m256d sign = _mm256_set1_pd(-0.0), mu = _mm256_loadu_pd(mean);
  __m256d sc = _mm256_loadu_pd(scale), sq = _mm256_loadu_pd(ssq);
  const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
  for (int64_t k = 0; k < m; ++k) {
    // set_pd takes its highest lane first, so v0 lands in lane 0, beside mean[0].
    const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_set_pd(v3[k], v2[k], v1[k], v0[k]), mu));
    // The ordered compare is false for NaN, so a NaN deviation stays on this path and carries into
    // its column's sum. A deviation equal to the scale stays too and adds 1.
    if (_mm256_movemask_pd(_mm256_cmp_pd(d, sc, _CMP_GT_OQ)) == 0) {
      const __m256d t = _mm256_div_pd(d, sc);
      sq = _mm256_add_pd(sq, _mm256_mul_pd(t, t));
      continue;
    }
    // The scalar row works on memory, so the sums must be stored first. The scales need no store:
    // the vector path never changes them. Both are reloaded afterwards.
    _mm256_storeu_pd(ssq, sq);
    detail::deviation_row(v, 4, k, mean, scale, ssq);
    sc = _mm256_loadu_pd(scale);
    sq = _mm256_loadu_pd(ssq);
  }
  _mm256_storeu_pd(ssq, sq);
}

// Adds to a 4 by 4 tile held column by column: t[4 * c + r] gains a[l * a_step + r] * b[l * b_step
// + c] for each l. Row 1 of column 2 is t[9], lane 1 of s2. What t held on entry is kept in the
// sum.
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

namespace {

// Sizes the per-vector arrays below, so n must not exceed four times this.
constexpr int kListedVectors4 = int(kListedColumns / 4);

// The lanes of columns j..j+3 that exist, as a mask of loads.
__m256i live_lanes4(int64_t left) {
  // Lane 0 is live without a test, so left must be at least 1; the callers stop at the vector
  // holding the last column. With n = 6, vector 1 has left = 2 and loads lanes 0 and 1.
  const int64_t n = left >= 4 ? 4 : left;
  return _mm256_set_epi64x(n > 3 ? -1 : 0, n > 2 ? -1 : 0, n > 1 ? -1 : 0, -1);
}

}  // namespace

// Rows are picked by 1-based numbers in list, each row's columns lying side by side, ldt apart
// from the next row. The sums replace what s held.
void listed_column_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n, double* s) {
  const int nv = int((n + 3) / 4);
  __m256i live[kListedVectors4];
  __m256d acc[kListedVectors4];
  // The first row seeds the sums, so list[0] is read before any test of m, and m must be at least
  // 1.
  const double* first = zt + int64_t(list[0] - 1) * ldt;
  for (int v = 0; v < nv; ++v) {
    live[v] = live_lanes4(n - 4 * v);
    acc[v] = _mm256_maskload_pd(first + 4 * v, live[v]);
  }
  for (int64_t k = 1; k < m; ++k) {
    detail::fetch_ahead(zt, ldt, list, k, m, n);
    const double* x = zt + int64_t(list[k] - 1) * ldt;
    for (int v = 0; v < nv; ++v) acc[v] = _mm256_add_pd(acc[v], _mm256_maskload_pd(x + 4 * v, live[v]));
  }
  // The masked store leaves s untouched past column n.
  for (int v = 0; v < nv; ++v) _mm256_maskstore_pd(s + 4 * v, live[v], acc[v]);
}

void listed_deviation_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                                const double* mean, double* scale, double* ssq) {
  const int nv = int((n + 3) / 4);
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  __m256i live[kListedVectors4];
  __m256d mu[kListedVectors4], sc[kListedVectors4], sq[kListedVectors4];
  // The lanes past the columns hold scale 1 and deviation 0.
  auto scales = [&](int v) {
    // Masked loads give 0 in dead lanes; blending in 1 makes their step 0 / 1 rather than 0 / 0,
    // and they never pass the test for a larger deviation.
    return _mm256_blendv_pd(one, _mm256_maskload_pd(scale + 4 * v, live[v]), _mm256_castsi256_pd(live[v]));
  };
  for (int v = 0; v < nv; ++v) {
    live[v] = live_lanes4(n - 4 * v);
    mu[v] = _mm256_maskload_pd(mean + 4 * v, live[v]);
    sc[v] = scales(v);
    sq[v] = _mm256_maskload_pd(ssq + 4 * v, live[v]);
  }
  for (int64_t k = 0; k < m; ++k) {
    detail::fetch_ahead(zt, ldt, list, k, m, n);
    const double* x = zt + int64_t(list[k] - 1) * ldt;
    for (int v = 0; v < nv; ++v) {
      const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_maskload_pd(x + 4 * v, live[v]), mu[v]));
      // The test is made per vector, so a new largest deviation sends only its own four columns to
      // the scalar step.
      if (_mm256_movemask_pd(_mm256_cmp_pd(d, sc[v], _CMP_GT_OQ)) == 0) {
        const __m256d t = _mm256_div_pd(d, sc[v]);
        sq[v] = _mm256_add_pd(sq[v], _mm256_mul_pd(t, t));
        continue;
      }
      // A new largest deviation in a lane: the scalar steps of this row.
      const int64_t j = 4 * v;
      _mm256_maskstore_pd(ssq + j, live[v], sq[v]);
      // The last vector may be partial: with n = 6 and v = 1, j is 4 and two columns are stepped.
      detail::deviation_step(x, j, n - j < 4 ? n - j : 4, mean, scale, ssq);
      sc[v] = scales(v);
      sq[v] = _mm256_maskload_pd(ssq + j, live[v]);
    }
  }
  for (int v = 0; v < nv; ++v) _mm256_maskstore_pd(ssq + 4 * v, live[v], sq[v]);
}

void scale_listed_rows_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                            const double* mean, const double* sd, double divisor, double* out, int64_t ldo,
                            double* plain, int64_t ldp) {
  const int nv = int((n + 3) / 4);
  // Dividing by 1 changes no value, so that division is skipped.
  const bool divide = divisor != 1.0;
  const __m256d dv = _mm256_set1_pd(divisor), one = _mm256_set1_pd(1.0);
  __m256i live[kListedVectors4];
  __m256d mu[kListedVectors4], s[kListedVectors4];
  for (int v = 0; v < nv; ++v) {
    live[v] = live_lanes4(n - 4 * v);
    mu[v] = _mm256_maskload_pd(mean + 4 * v, live[v]);
    s[v] = _mm256_blendv_pd(one, _mm256_maskload_pd(sd + 4 * v, live[v]), _mm256_castsi256_pd(live[v]));
  }
  // _mm256_store_pd needs 32-byte alignment. Whole vectors are stored here, dead lanes included,
  // and only the first n values are copied out.
  alignas(32) double zb[kListedColumns], pb[kListedColumns];
  for (int64_t k = 0; k < m; ++k) {
    detail::fetch_ahead(zt, ldt, list, k, m, n);
    const double* x = zt + int64_t(list[k] - 1) * ldt;
    for (int v = 0; v < nv; ++v) {
      const __m256d z = _mm256_div_pd(_mm256_sub_pd(_mm256_maskload_pd(x + 4 * v, live[v]), mu[v]), s[v]);
      if (plain != nullptr) _mm256_store_pd(pb + 4 * v, z);
      _mm256_store_pd(zb + 4 * v, divide ? _mm256_div_pd(z, dv) : z);
    }
    // The output is laid out by column, so a row's neighbours lie ldo apart and are written
    // singly. Row k follows the order of list, not the row's number in zt.
    for (int64_t j = 0; j < n; ++j) out[k + j * ldo] = zb[j];
    if (plain != nullptr)
      for (int64_t j = 0; j < n; ++j) plain[k + j * ldp] = pb[j];
  }
}

}  // namespace velmora::runtime::wide
