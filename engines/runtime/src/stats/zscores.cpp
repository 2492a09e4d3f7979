#include "velmora/runtime/stats/reductions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/linalg/simd_width.h"

#include "stats/deviation_row.h"
#include "linalg/wide_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

constexpr double kScaleStart = 3.312168642111238e-170;  // 2^-563

// The rescaled sums of squared deviations of K columns, two columns per
// lane pair; a row where a lane meets a new largest deviation takes the
// scalar steps, the lanes' steps being the same.
template <int K>
void deviation_sums_sse2(const double* const* v, int64_t m, const double* mean, double* scale, double* ssq) {
  auto scalar_row = [&](int64_t k) { detail::deviation_row(v, K, k, mean, scale, ssq); };
#if defined(__SSE2__)
  if constexpr (K % 2 == 0) {
    constexpr int H = K / 2;
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d mu[H], sc[H], sq[H];
    for (int h = 0; h < H; ++h) {
      mu[h] = _mm_set_pd(mean[2 * h + 1], mean[2 * h]);
      sc[h] = _mm_set_pd(scale[2 * h + 1], scale[2 * h]);
      sq[h] = _mm_set_pd(ssq[2 * h + 1], ssq[2 * h]);
    }
    for (int64_t k = 0; k < m; ++k) {
      __m128d d[H];
      int grows = 0;
      for (int h = 0; h < H; ++h) {
        d[h] = _mm_andnot_pd(sign, _mm_sub_pd(_mm_set_pd(v[2 * h + 1][k], v[2 * h][k]), mu[h]));
        grows |= _mm_movemask_pd(_mm_cmpgt_pd(d[h], sc[h]));
      }
      if (grows == 0) {
        for (int h = 0; h < H; ++h) {
          const __m128d t = _mm_div_pd(d[h], sc[h]);
          sq[h] = _mm_add_pd(sq[h], _mm_mul_pd(t, t));
        }
        continue;
      }
      for (int h = 0; h < H; ++h) _mm_storel_pd(&ssq[2 * h], sq[h]), _mm_storeh_pd(&ssq[2 * h + 1], sq[h]);
      scalar_row(k);
      for (int h = 0; h < H; ++h) {
        sc[h] = _mm_set_pd(scale[2 * h + 1], scale[2 * h]);
        sq[h] = _mm_set_pd(ssq[2 * h + 1], ssq[2 * h]);
      }
    }
    for (int h = 0; h < H; ++h) _mm_storel_pd(&ssq[2 * h], sq[h]), _mm_storeh_pd(&ssq[2 * h + 1], sq[h]);
  } else {
    for (int64_t k = 0; k < m; ++k) scalar_row(k);
  }
#else
  for (int64_t k = 0; k < m; ++k) scalar_row(k);
#endif
}

// Means and deviations of K columns of m values, the columns' sums
// interleaved; every column keeps the order of its own sums.
template <int K>
void column_moments(const double* const* v, int64_t m, double* mean, double* sd) {
  double s[K];
  if (K == 8 && m > 0 && simd_width() == SimdWidth::avx512) {
    wide::column_sums8_avx512(v, m, s);
  } else {
    for (int q = 0; q < K; ++q) s[q] = m > 0 ? v[q][0] : 0.0;
    for (int64_t k = 1; k < m; ++k)
      for (int q = 0; q < K; ++q) s[q] += v[q][k];
  }
  for (int q = 0; q < K; ++q) mean[q] = s[q] / static_cast<double>(m);
  if (m <= 1) {
    for (int q = 0; q < K; ++q) {
      const double d = m == 0 ? nan_value() : std::isfinite(v[q][0]) ? 0.0 : nan_value();
      sd[q] = d == 0.0 ? 1.0 : d;
    }
    return;
  }
  // The root of the sum of squared deviations, rescaled as it goes so that
  // values near the overflow range stay finite.
  double scale[K], ssq[K];
  for (int q = 0; q < K; ++q) scale[q] = kScaleStart, ssq[q] = 0.0;
  const SimdWidth width = simd_width();
  if constexpr (K == 8) {
    if (width == SimdWidth::avx512) wide::deviation_sums8_avx512(v, m, mean, scale, ssq);
    else deviation_sums_sse2<K>(v, m, mean, scale, ssq);
  } else if constexpr (K == 4) {
    if (width != SimdWidth::sse2) wide::deviation_sums4_avx2(v, m, mean, scale, ssq);
    else deviation_sums_sse2<K>(v, m, mean, scale, ssq);
  } else {
    deviation_sums_sse2<K>(v, m, mean, scale, ssq);
  }
  for (int q = 0; q < K; ++q) {
    const double d = std::sqrt(ssq[q]) * scale[q] / std::sqrt(static_cast<double>(m));
    sd[q] = d == 0.0 ? 1.0 : d;
  }
}

// to[i] := (from[i] - mean) / sd: the difference rounded, then the quotient.
void scale_column(const double* from, int64_t m, double mean, double sd, double* to) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) return wide::scale_column_avx512(from, m, mean, sd, to);
  if (width == SimdWidth::avx2) return wide::scale_column_avx2(from, m, mean, sd, to);
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d mu = _mm_set1_pd(mean), s = _mm_set1_pd(sd);
  for (; i + 2 <= m; i += 2) _mm_storeu_pd(to + i, _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(from + i), mu), s));
#endif
  for (; i < m; ++i) to[i] = (from[i] - mean) / sd;
}

// As scale_column, each quotient then divided by `divisor`, and the
// undivided quotients also into `plain` when it is not null.
void scale_column_divided(const double* from, int64_t m, double mean, double sd, double divisor,
                          double* to, double* plain) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) return wide::scale_column_divided_avx512(from, m, mean, sd, divisor, to, plain);
  if (width == SimdWidth::avx2) return wide::scale_column_divided_avx2(from, m, mean, sd, divisor, to, plain);
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d mu = _mm_set1_pd(mean), s = _mm_set1_pd(sd), d = _mm_set1_pd(divisor);
  for (; i + 2 <= m; i += 2) {
    const __m128d z = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(from + i), mu), s);
    if (plain != nullptr) _mm_storeu_pd(plain + i, z);
    _mm_storeu_pd(to + i, _mm_div_pd(z, d));
  }
#endif
  for (; i < m; ++i) {
    const double z = (from[i] - mean) / sd;
    if (plain != nullptr) plain[i] = z;
    to[i] = z / divisor;
  }
}

template <int K>
void zscore_run(const DynArrayF64* X, int64_t j, DynArrayF64* out) {
  const int64_t m = rows(X);
  const double* v[K];
  for (int q = 0; q < K; ++q) v[q] = X->data + (j + q) * m;
  double mean[K], sd[K];
  column_moments<K>(v, m, mean, sd);
  for (int q = 0; q < K; ++q) scale_column(v[q], m, mean[q], sd[q], out->data + (j + q) * m);
}

}  // namespace

// The columns' sums run several at a time; each column keeps the order of
// its own sums, so the result does not depend on how many run together.
void zscore_columns(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t m = rows(X), n = cols(X);
  // A column is read whole before it is written, so out may be X itself.
  resize_2d(out, m, n);
  int64_t j = 0;
  if (simd_width() == SimdWidth::avx512)
    for (; j + 8 <= n; j += 8) zscore_run<8>(X, j, out);
  for (; j + 4 <= n; j += 4) zscore_run<4>(X, j, out);
  for (; j < n; ++j) zscore_run<1>(X, j, out);
}

namespace {

// Columns j..j+K-1 of the m-row block at x (stride ldx): their moments over
// all m rows, then the first `count` rows scaled into the blocks at out and
// plain. The undivided values go to plain first, so that out may be x itself.
template <int K>
void zscore_run_into(const double* x, int64_t ldx, int64_t m, int64_t j, int64_t count, double* out,
                     int64_t ldo, double divisor, double* plain, int64_t ldp) {
  const double* v[K];
  for (int q = 0; q < K; ++q) v[q] = x + (j + q) * ldx;
  double mean[K], sd[K];
  column_moments<K>(v, m, mean, sd);
  for (int q = 0; q < K; ++q) {
    double* to = out + (j + q) * ldo;
    double* also = plain != nullptr ? plain + (j + q) * ldp : nullptr;
    if (divisor == 1.0) {
      if (also != nullptr) scale_column(v[q], count, mean[q], sd[q], also);
      scale_column(v[q], count, mean[q], sd[q], to);
    } else {
      scale_column_divided(v[q], count, mean[q], sd[q], divisor, to, also);
    }
  }
}

void zscore_block_rows(const double* x, int64_t ldx, int64_t m, int64_t n, int64_t count, double* out,
                       int64_t ldo, double divisor, double* plain, int64_t ldp) {
  int64_t j = 0;
  if (simd_width() == SimdWidth::avx512)
    for (; j + 8 <= n; j += 8) zscore_run_into<8>(x, ldx, m, j, count, out, ldo, divisor, plain, ldp);
  for (; j + 4 <= n; j += 4) zscore_run_into<4>(x, ldx, m, j, count, out, ldo, divisor, plain, ldp);
  for (; j < n; ++j) zscore_run_into<1>(x, ldx, m, j, count, out, ldo, divisor, plain, ldp);
}

}  // namespace

void zscore_columns_into(const DynArrayF64* X, int64_t count, DynArrayF64* out, int64_t first_row,
                         int64_t first_col, double divisor, DynArrayF64* plain) {
  count = std::max<int64_t>(0, std::min<int64_t>(count, rows(X)));
  const int64_t ld = rows(out), at = first_col * ld + first_row;
  zscore_block_rows(X->data, rows(X), rows(X), cols(X), count, out->data + at, ld, divisor,
                    plain != nullptr ? plain->data + at : nullptr, ld);
}

void zscore_block_into(const double* x, int64_t ldx, int64_t m, int64_t n, double* out, int64_t ldo,
                       double divisor, double* plain, int64_t ldp) {
  zscore_block_rows(x, ldx, m, n, m, out, ldo, divisor, plain, ldp);
}

}  // namespace velmora::runtime
