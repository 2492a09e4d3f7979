// Z'T and T'T of the product terms in one pass over the rows per term,
// summed as runtime::matmul and runtime::matmul_tn sum them (each element in
// row order from +0.0, every product rounded before it is added), so the
// values are theirs bit for bit. The general kernel tiles for wide
// products; with a handful of term columns against J indicators it spent
// about seven instructions per multiply-add here, which made these sums a
// fifth of a fit.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "lint_als.h"
#include "lint_als_core.h"
#include "lint_wide_kernels.h"

namespace velmora::interaction {

#include "lint_eight_lanes.inc"

namespace {

using CombineColumns = void (*)(const double* const*, const double*, int32_t, int32_t, int32_t,
                                int32_t, double*, int);

// The wide form of the column sums in force, or none at SSE2 width.
CombineColumns wide_combine_columns() {
  switch (runtime::simd_width()) {
    case runtime::SimdWidth::avx512: return wide::combine_columns<wide::Width::avx512>;
    case runtime::SimdWidth::avx2: return wide::combine_columns<wide::Width::avx2>;
    default: return nullptr;
  }
}

#if defined(__SSE2__)
// Columns c0 .. c0 + 2 B - 1 of Z't for one term t: B pairs of sums held in
// registers through all the rows.
template <int B>
void pair_block(const double* zt, int32_t J, int32_t N, int32_t c0, const double* t, double* out) {
  __m128d s[B];
  for (int b = 0; b < B; ++b) s[b] = _mm_setzero_pd();
  const double* z = zt + c0;
  for (int32_t n = 0; n < N; ++n, z += J) {
    const __m128d tt = _mm_set1_pd(t[n]);
    // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) s[b] = _mm_add_pd(s[b], _mm_mul_pd(_mm_loadu_pd(z + 2 * b), tt));
  }
  for (int b = 0; b < B; ++b) _mm_storeu_pd(out + c0 + 2 * b, s[b]);
}

// The same for two terms t0, t1 at once, so that each row of Z' is read once
// for both.
template <int B>
void pair_block_two(const double* zt, int32_t J, int32_t N, int32_t c0, const double* t0,
                    const double* t1, double* out0, double* out1) {
  __m128d s0[B], s1[B];
  for (int b = 0; b < B; ++b) s0[b] = s1[b] = _mm_setzero_pd();
  const double* z = zt + c0;
  for (int32_t n = 0; n < N; ++n, z += J) {
    const __m128d u0 = _mm_set1_pd(t0[n]), u1 = _mm_set1_pd(t1[n]);
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
      const __m128d x = _mm_loadu_pd(z + 2 * b);
      s0[b] = _mm_add_pd(s0[b], _mm_mul_pd(x, u0));
      s1[b] = _mm_add_pd(s1[b], _mm_mul_pd(x, u1));
    }
  }
  for (int b = 0; b < B; ++b) {
    _mm_storeu_pd(out0 + c0 + 2 * b, s0[b]);
    _mm_storeu_pd(out1 + c0 + 2 * b, s1[b]);
  }
}
#endif

}  // namespace

void detail::term_cross_products(const double* zt, int32_t J, int32_t N, const double* T, int32_t K,
                                 DynArrayF64* ztt, DynArrayF64* ttt, const double* Tw) {
  runtime::resize_2d(ztt, J, K);
  runtime::resize_2d(ttt, K, K);
  // Weighted rows: every sum takes the weighted column as its first factor.
  const double* const Ts = Tw != nullptr ? Tw : T;
#if defined(__SSE2__)
  // Two terms at a time; the pairs of columns left to each term's own pass.
  int32_t paired_columns = 0;
  for (int32_t k = 0; k + 2 <= K; k += 2) {
    const double *t0 = Ts + int64_t(k) * N, *t1 = t0 + N;
    double *out0 = ztt->data + int64_t(k) * J, *out1 = out0 + J;
    int32_t c = 0;
    for (; c + 2 <= J;) {
      const int32_t pairs = std::min<int32_t>(6, (J - c) / 2);
      switch (pairs) {
        case 6: pair_block_two<6>(zt, J, N, c, t0, t1, out0, out1); break;
        case 5: pair_block_two<5>(zt, J, N, c, t0, t1, out0, out1); break;
        case 4: pair_block_two<4>(zt, J, N, c, t0, t1, out0, out1); break;
        case 3: pair_block_two<3>(zt, J, N, c, t0, t1, out0, out1); break;
        case 2: pair_block_two<2>(zt, J, N, c, t0, t1, out0, out1); break;
        default: pair_block_two<1>(zt, J, N, c, t0, t1, out0, out1); break;
      }
      c += 2 * pairs;
    }
    paired_columns = c;
  }
#endif
  for (int32_t k = 0; k < K; ++k) {
    const double* t = Ts + int64_t(k) * N;
    double* out = ztt->data + int64_t(k) * J;
    int32_t c = 0;
#if defined(__SSE2__)
    if (k + 1 < K || K % 2 == 0) c = paired_columns;
    for (; c + 2 <= J;) {
      const int32_t pairs = std::min<int32_t>(8, (J - c) / 2);
      switch (pairs) {
        case 8: pair_block<8>(zt, J, N, c, t, out); break;
        case 7: pair_block<7>(zt, J, N, c, t, out); break;
        case 6: pair_block<6>(zt, J, N, c, t, out); break;
        case 5: pair_block<5>(zt, J, N, c, t, out); break;
        case 4: pair_block<4>(zt, J, N, c, t, out); break;
        case 3: pair_block<3>(zt, J, N, c, t, out); break;
        case 2: pair_block<2>(zt, J, N, c, t, out); break;
        default: pair_block<1>(zt, J, N, c, t, out); break;
      }
      c += 2 * pairs;
    }
#endif
    for (; c < J; ++c) {
      double s = 0.0;
      for (int32_t n = 0; n < N; ++n) s += zt[c + int64_t(n) * J] * t[n];
      out[c] = s;
    }
    for (int32_t l = k; l < K; ++l) {
      const double* u = T + int64_t(l) * N;
      double s = 0.0;
      for (int32_t n = 0; n < N; ++n) s += t[n] * u[n];
      ttt->data[k + int64_t(l) * K] = ttt->data[l + int64_t(k) * K] = s;
    }
  }
}

namespace {

#if defined(__SSE2__)
// Rows n .. N - 1 of one component with L nonzero weights, eight rows at a
// time: the column pointers and weights stay in registers, the sums of each
// row added in weight order from +0.0 as in the general loop below.
template <int L>
int32_t scores_fixed(const double* const* x, const double* y2, int32_t N, double* f) {
  const double* xs[L];
  __m128d ys[L];
#pragma GCC unroll 8
  for (int l = 0; l < L; ++l) {
    xs[l] = x[l];
    ys[l] = _mm_loadu_pd(y2 + 2 * l);
  }
  int32_t n = 0;
  for (; n + 8 <= N; n += 8) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(xs[l] + n), ys[l]));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(xs[l] + n + 2), ys[l]));
      s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(xs[l] + n + 4), ys[l]));
      s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(xs[l] + n + 6), ys[l]));
    }
    _mm_storeu_pd(f + n, s0);
    _mm_storeu_pd(f + n + 2, s1);
    _mm_storeu_pd(f + n + 4, s2);
    _mm_storeu_pd(f + n + 6, s3);
  }
  return n;
}
#endif

}  // namespace

namespace {

// f[n] for rows n0 <= n < n1 of one component: the sum over its `terms`
// nonzero weights (y holding each twice) of x[l][n] y[2 l], from +0.0 in
// weight order.
void score_rows(const double* const* x, const double* y, int32_t terms, int32_t n0, int32_t n1,
                CombineColumns wide_combine, double* f) {
  if (terms > 0 && wide_combine != nullptr) return wide_combine(x, y, 2, terms, n0, n1 - n0, f + n0, 2);
  const double* xs[64];
  const int32_t rows = n1 - n0;
  int32_t n = 0;
#if defined(__SSE2__)
  if (terms <= 64) {
    for (int32_t l = 0; l < terms; ++l) xs[l] = x[l] + n0;
    double* fr = f + n0;
    switch (terms) {
      case 1: n = scores_fixed<1>(xs, y, rows, fr); break;
      case 2: n = scores_fixed<2>(xs, y, rows, fr); break;
      case 3: n = scores_fixed<3>(xs, y, rows, fr); break;
      case 4: n = scores_fixed<4>(xs, y, rows, fr); break;
      case 5: n = scores_fixed<5>(xs, y, rows, fr); break;
      case 6: n = scores_fixed<6>(xs, y, rows, fr); break;
      case 7: n = scores_fixed<7>(xs, y, rows, fr); break;
      case 8: n = scores_fixed<8>(xs, y, rows, fr); break;
      default: break;
    }
  }
  n += n0;
  // Four rows at a time in two lane pairs, the sums in registers through
  // the component's indicators instead of in F between them.
  for (; n + 4 <= n1; n += 4) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0;
    for (int32_t l = 0; l < terms; ++l) {
      const __m128d yy = _mm_loadu_pd(y + 2 * l);
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(x[l] + n), yy));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(x[l] + n + 2), yy));
    }
    _mm_storeu_pd(f + n, s0);
    _mm_storeu_pd(f + n + 2, s1);
  }
#else
  (void)xs;
  (void)rows;
  n = n0;
#endif
  for (; n < n1; ++n) {
    double s = 0.0;
    for (int32_t l = 0; l < terms; ++l) s = s + x[l][n] * y[2 * l];
    f[n] = s;
  }
}

// Component p's nonzero weights and their columns (each weight twice, for
// both lanes).
void nonzero_weights(const double* const* z_columns, const DynArrayF64* W, int32_t p,
                     std::vector<const double*>* columns, std::vector<double>* weights) {
  const int32_t J = runtime::rows(W);
  const double* w = W->data + int64_t(p) * J;
  columns->clear();
  weights->clear();
  for (int32_t j = 0; j < J; ++j)
    if (w[j] != 0.0) {
      columns->push_back(z_columns[j]);
      weights->push_back(w[j]);
      weights->push_back(w[j]);
    }
}

}  // namespace

void detail::component_scores(const double* const* z_columns, int32_t N, const DynArrayF64* W,
                              DynArrayF64* F, std::vector<const double*>* columns,
                              std::vector<double>* weights) {
  const int32_t P = runtime::cols(W);
  runtime::resize_2d(F, N, P);
  const CombineColumns wide_combine = wide_combine_columns();
  for (int32_t p = 0; p < P; ++p) {
    nonzero_weights(z_columns, W, p, columns, weights);
    score_rows(columns->data(), weights->data(), int32_t(columns->size()), 0, N, wide_combine,
               F->data + int64_t(p) * N);
  }
}

namespace {

// Rows of one chunk of the lane sums below: their columns stay in the
// first level of cache while every pair of them is summed.
constexpr int32_t kChunk = 256;

// lanes[2 b] += c_b(n) t(n) over the even rows n of n0 .. n1 - 1 and
// lanes[2 b + 1] over the odd ones (n0 even), each in row order, for each
// of B columns c; t read once per row pair.
template <int B>
void shared_products(const double* t, const double* const* c, int32_t n0, int32_t n1,
                     double* lanes) {
  int32_t n = n0;
#if defined(__SSE2__)
  const double* cs[B];
  __m128d acc[B];
#pragma GCC unroll 8
  for (int b = 0; b < B; ++b) {
    cs[b] = c[b];
    acc[b] = _mm_loadu_pd(lanes + 2 * b);
  }
  for (; n + 2 <= n1; n += 2) {
    const __m128d tt = _mm_loadu_pd(t + n);
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) acc[b] = _mm_add_pd(acc[b], _mm_mul_pd(_mm_loadu_pd(cs[b] + n), tt));
  }
#pragma GCC unroll 8
  for (int b = 0; b < B; ++b) _mm_storeu_pd(lanes + 2 * b, acc[b]);
#endif
  for (; n < n1; ++n)
    for (int b = 0; b < B; ++b) lanes[2 * b + (n & 1)] = lanes[2 * b + (n & 1)] + c[b][n] * t[n];
}

// shared_products over any number of columns: at a wider width a vector's
// worth of columns at a time, the rest six at a time.
void shared_products_of(const double* t, const double* const* c, int32_t count, int32_t n0,
                        int32_t n1, double* lanes) {
  int32_t b = 0;
  const runtime::SimdWidth width = runtime::simd_width();
  if (width != runtime::SimdWidth::sse2) {
    const bool widest = width == runtime::SimdWidth::avx512;
    const int32_t per = widest ? 4 : 2, groups = count / per;
    if (groups > 0) {
      if (widest) wide::shared_lane_sums<wide::Width::avx512>(t, c, groups, n0, n1, lanes);
      else wide::shared_lane_sums<wide::Width::avx2>(t, c, groups, n0, n1, lanes);
      b = groups * per;
    }
    // Two columns left over at the widest width take the narrower wide
    // form: their lanes side by side in one vector.
    if (widest && count - b >= 2) {
      wide::shared_lane_sums<wide::Width::avx2>(t, c + b, 1, n0, n1, lanes + 2 * b);
      b += 2;
    }
  }
  for (; b < count;) {
    const int32_t B = count - b < 6 ? count - b : 6;
    switch (B) {
      case 6: shared_products<6>(t, c + b, n0, n1, lanes + 2 * b); break;
      case 5: shared_products<5>(t, c + b, n0, n1, lanes + 2 * b); break;
      case 4: shared_products<4>(t, c + b, n0, n1, lanes + 2 * b); break;
      case 3: shared_products<3>(t, c + b, n0, n1, lanes + 2 * b); break;
      case 2: shared_products<2>(t, c + b, n0, n1, lanes + 2 * b); break;
      default: shared_products<1>(t, c + b, n0, n1, lanes + 2 * b); break;
    }
    b += B;
  }
}

// v[i] := the sum over e0 <= e < e1 of tk[e] tc[e][n0 + i] for the chunk's
// rows, from +0.0 in column order (v 16-byte aligned).
void weighted_columns(const double* const* tc, const double* tk, int32_t e0, int32_t e1, int32_t n0,
                      int32_t rows, double* v) {
  if (e1 > e0) {
    if (const auto combine = wide_combine_columns()) return combine(tc + e0, tk + e0, 1, e1 - e0, n0, rows, v, 2);
  }
  for (int32_t i = 0; i < rows; ++i) v[i] = 0.0;
  for (int32_t e = e0; e < e1; ++e) {
    const double* c = tc[e] + n0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d coef = _mm_set1_pd(tk[e]);
    for (; i + 2 <= rows; i += 2)
      _mm_store_pd(v + i, _mm_add_pd(_mm_load_pd(v + i), _mm_mul_pd(_mm_loadu_pd(c + i), coef)));
#endif
    for (; i < rows; ++i) v[i] = v[i] + c[i] * tk[e];
  }
}

}  // namespace

namespace {

// t_c := fa_c .* fb_c for C terms, each product's sum into sum[c] row by
// row; the rows of all C terms in one loop.
template <int C>
void term_products(const double* const* fa, const double* const* fb, int32_t N,
                   double* const* t, double* sum) {
  double s[C];
  for (int c = 0; c < C; ++c) s[c] = sum[c];
  int32_t i = 0;
#if defined(__SSE2__)
  // The products two rows at a time; the sums still row by row.
  for (; i + 2 <= N; i += 2) {
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      const __m128d v = _mm_mul_pd(_mm_loadu_pd(fa[c] + i), _mm_loadu_pd(fb[c] + i));
      _mm_storeu_pd(t[c] + i, v);
      s[c] += _mm_cvtsd_f64(v);
      s[c] += _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    }
  }
#endif
  for (; i < N; ++i)
    for (int c = 0; c < C; ++c) {
      t[c][i] = fa[c][i] * fb[c][i];
      s[c] += t[c][i];
    }
  for (int c = 0; c < C; ++c) sum[c] = s[c];
}

// The same products of rows weighted by their draw counts w, each product
// entering its sum times its row's weight: the sum of term c in the eight
// lanes at lanes + 8 c, row i of the range in lane i mod 8 (the range
// starts at a multiple of 8), each lane in row order, so that no add waits
// for the one before it and every width gives the same bits.
template <int C>
void weighted_term_products(const double* const* fa, const double* const* fb, int32_t N,
                            double* const* t, double* lanes, const double* w) {
  int32_t i = 0;
#if defined(__SSE2__)
  __m128d acc[C][4];
  for (int c = 0; c < C; ++c)
    for (int h = 0; h < 4; ++h) acc[c][h] = _mm_loadu_pd(lanes + 8 * c + 2 * h);
  for (; i + 8 <= N; i += 8) {
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
      for (int h = 0; h < 4; ++h) {
        const int32_t r = i + 2 * h;
        const __m128d v = _mm_mul_pd(_mm_loadu_pd(fa[c] + r), _mm_loadu_pd(fb[c] + r));
        _mm_storeu_pd(t[c] + r, v);
        acc[c][h] = _mm_add_pd(acc[c][h], _mm_mul_pd(v, _mm_loadu_pd(w + r)));
      }
  }
  for (int c = 0; c < C; ++c)
    for (int h = 0; h < 4; ++h) _mm_storeu_pd(lanes + 8 * c + 2 * h, acc[c][h]);
#endif
  for (; i < N; ++i)
    for (int c = 0; c < C; ++c) {
      t[c][i] = fa[c][i] * fb[c][i];
      lanes[8 * c + (i & 7)] = lanes[8 * c + (i & 7)] + t[c][i] * w[i];
    }
}

// Either form for up to four terms: sums holds one entry a term, or with
// weights its eight lanes.
inline void term_products_of(int32_t count, const double* const* fa, const double* const* fb, int32_t N,
                             double* const* t, double* sums, const double* w) {
  if (w != nullptr) {
    switch (runtime::simd_width()) {
      case runtime::SimdWidth::avx512:
        return wide::weighted_term_products<wide::Width::avx512>(count, fa, fb, N, t, sums, w);
      case runtime::SimdWidth::avx2:
        return wide::weighted_term_products<wide::Width::avx2>(count, fa, fb, N, t, sums, w);
      default: break;
    }
    switch (count) {
      case 1: return weighted_term_products<1>(fa, fb, N, t, sums, w);
      case 2: return weighted_term_products<2>(fa, fb, N, t, sums, w);
      case 3: return weighted_term_products<3>(fa, fb, N, t, sums, w);
      default: return weighted_term_products<4>(fa, fb, N, t, sums, w);
    }
  }
  switch (count) {
    case 1: return term_products<1>(fa, fb, N, t, sums);
    case 2: return term_products<2>(fa, fb, N, t, sums);
    case 3: return term_products<3>(fa, fb, N, t, sums);
    default: return term_products<4>(fa, fb, N, t, sums);
  }
}

void centre_column(double* t, int32_t N, double mean) {
  switch (runtime::simd_width()) {
    case runtime::SimdWidth::avx512: return wide::centre_column<wide::Width::avx512>(t, N, mean);
    case runtime::SimdWidth::avx2: return wide::centre_column<wide::Width::avx2>(t, N, mean);
    default: break;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d m = _mm_set1_pd(mean);
  for (; i + 2 <= N; i += 2) _mm_storeu_pd(t + i, _mm_sub_pd(_mm_loadu_pd(t + i), m));
#endif
  for (; i < N; ++i) t[i] -= mean;
}

}  // namespace

void detail::score_term_products(double* G, int32_t N, int32_t P, int32_t K, DynArrayF64* ft,
                                 DynArrayF64* tt, DynArrayF64* lanes, const double* term_means,
                                 const double* w) {
  runtime::resize_2d(ft, P, K);
  runtime::resize_2d(tt, K, K);
  const int32_t pairs = P * K + K * (K + 1) / 2;
  // Weighted rows in eight lanes a sum (row n in lane n mod 8), eight rows
  // at once at any width.
  const int32_t per = w != nullptr ? 8 : 2;
  runtime::resize_1d(lanes, per * int64_t(pairs));
  double* l = lanes->data;
  for (int32_t e = 0; e < per * pairs; ++e) l[e] = 0.0;
  const runtime::SimdWidth width = runtime::simd_width();
  const auto eight_lanes = width == runtime::SimdWidth::avx512 ? wide::eight_lane_products<wide::Width::avx512>
                           : width == runtime::SimdWidth::avx2  ? wide::eight_lane_products<wide::Width::avx2>
                                                                : eight_lane_column_sums<sse2_pair, 2, 3>;
  // Term k against the components and the terms from k on: P + K - k
  // columns, the same as the sums of its lanes, from the chunk in cache.
  const double* columns[64];
  for (int32_t n0 = 0; n0 < N; n0 += kChunk) {
    const int32_t n1 = N - n0 > kChunk ? n0 + kChunk : N;
    // The chunk's terms centred first, in the same pass.
    if (term_means != nullptr)
      for (int32_t k = 0; k < K; ++k) centre_column(G + int64_t(P + k) * N + n0, n1 - n0, term_means[k]);
    int32_t e = 0;
    for (int32_t k = 0; k < K; ++k) {
      const double* t = G + int64_t(P + k) * N;
      // Weighted rows: the term's chunk times the weights, the columns read
      // from the chunk's first row (even, so each row keeps its lane).
      // (the chunk's weights taken in the same pass).
      const double* first = t;
      int32_t r0 = n0, r1 = n1, shift = 0;
      if (w != nullptr) {
        first = t + n0;
        r0 = 0;
        r1 = n1 - n0;
        shift = n0;
      }
      const int32_t count = P + K - k;
      for (int32_t b = 0; b < count; b += 64) {
        const int32_t B = count - b < 64 ? count - b : 64;
        for (int32_t i = 0; i < B; ++i) {
          const int32_t c = b + i < P ? b + i : P + k + (b + i - P);
          columns[i] = G + int64_t(c) * N + shift;
        }
        if (w != nullptr) eight_lanes(first, columns, B, r1 - r0, l + 8 * (e + b), w + n0);
        else shared_products_of(first, columns, B, r0, r1, l + 2 * (e + b));
      }
      e += count;
    }
  }
  auto total = [&](int32_t e) { return w != nullptr ? eight_lane_total(l + 8 * e) : l[2 * e] + l[2 * e + 1]; };
  int32_t e = 0;
  for (int32_t k = 0; k < K; ++k) {
    for (int32_t p = 0; p < P; ++p, ++e) ft->data[p + int64_t(k) * P] = total(e);
    for (int32_t m = k; m < K; ++m, ++e)
      tt->data[k + int64_t(m) * K] = tt->data[m + int64_t(k) * K] = total(e);
  }
}

void detail::add_target_products(const double* const* x, int32_t nq, const double* const* tc,
                                 const double* tk, int32_t e0, int32_t e1, int32_t N, double* out) {
  alignas(16) double v[kChunk];
  // Two lanes per weight, a block of weights at a time on the stack.
  constexpr int32_t kBlock = 32;
  double lanes[2 * kBlock];
  for (int32_t a0 = 0; a0 < nq; a0 += kBlock) {
    const int32_t na = nq - a0 > kBlock ? kBlock : nq - a0;
    for (int32_t e = 0; e < 2 * na; ++e) lanes[e] = 0.0;
    for (int32_t n0 = 0; n0 < N; n0 += kChunk) {
      const int32_t rows = N - n0 > kChunk ? kChunk : N - n0;
      weighted_columns(tc, tk, e0, e1, n0, rows, v);
      // v is indexed from the chunk's first row, which is even.
      const double* xs[kBlock];
      for (int32_t a = 0; a < na; ++a) xs[a] = x[a0 + a] + n0;
      shared_products_of(v, xs, na, 0, rows, lanes);
    }
    for (int32_t a = 0; a < na; ++a) out[a0 + a] += lanes[2 * a] + lanes[2 * a + 1];
  }
}

void detail::add_target_rows(const double* const* x, int32_t nq, const double* const* tc,
                             const double* tk, int32_t e0, int32_t e1, int32_t n0, int32_t n1,
                             double* lanes, const double* w) {
  alignas(16) double v[kChunk];
  const int32_t rows = n1 - n0;
  // v as add_target_products forms it.
  weighted_columns(tc, tk, e0, e1, n0, rows, v);
  constexpr int32_t kBlock = 32;
  const double* xs[kBlock];
  if (w != nullptr) {
    // Weighted rows in eight lanes a sum (row n in lane n mod 8; n0 is a
    // multiple of 8), eight rows at once at any width.
    const runtime::SimdWidth width = runtime::simd_width();
    const auto eight_lanes = width == runtime::SimdWidth::avx512 ? wide::eight_lane_products<wide::Width::avx512>
                             : width == runtime::SimdWidth::avx2  ? wide::eight_lane_products<wide::Width::avx2>
                                                                  : eight_lane_column_sums<sse2_pair, 2, 3>;
    for (int32_t a0 = 0; a0 < nq; a0 += kBlock) {
      const int32_t na = nq - a0 > kBlock ? kBlock : nq - a0;
      for (int32_t a = 0; a < na; ++a) xs[a] = x[a0 + a] + n0;
      eight_lanes(v, xs, na, rows, lanes + 8 * a0, w + n0);
    }
    return;
  }
  for (int32_t a0 = 0; a0 < nq; a0 += kBlock) {
    const int32_t na = nq - a0 > kBlock ? kBlock : nq - a0;
    for (int32_t a = 0; a < na; ++a) xs[a] = x[a0 + a] + n0;
    shared_products_of(v, xs, na, 0, rows, lanes + 2 * a0);
  }
}


void detail::divide_column(double* f, int32_t N, double s) {
  switch (runtime::simd_width()) {
    case runtime::SimdWidth::avx512: return wide::divide_column<wide::Width::avx512>(f, N, s);
    case runtime::SimdWidth::avx2: return wide::divide_column<wide::Width::avx2>(f, N, s);
    default: break;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d d = _mm_set1_pd(s);
  for (; i + 2 <= N; i += 2) _mm_storeu_pd(f + i, _mm_div_pd(_mm_loadu_pd(f + i), d));
#endif
  for (; i < N; ++i) f[i] = f[i] / s;
}

void detail::weighted_square_lanes(const double* x, double c, const double* w, int32_t N, double* lanes) {
  switch (runtime::simd_width()) {
    case runtime::SimdWidth::avx512: return wide::eight_lane_squares<wide::Width::avx512>(x, c, w, N, lanes);
    case runtime::SimdWidth::avx2: return wide::eight_lane_squares<wide::Width::avx2>(x, c, w, N, lanes);
    default: return eight_lane_squares_of<sse2_pair, 2>(x, c, w, N, lanes);
  }
}

void detail::transpose_data(const DynArrayF64* Z, DynArrayF64* zt) {
  const int32_t N = runtime::rows(Z), J = runtime::cols(Z);
  runtime::resize_2d(zt, J, N);
  const double* z = Z->data;
  double* out = zt->data;
  int32_t j = 0;
#if defined(__SSE2__)
  // Two columns by two rows at a time: each pair of loads gives two rows'
  // pairs of entries.
  for (; j + 2 <= J; j += 2) {
    const double* c0 = z + int64_t(j) * N;
    const double* c1 = c0 + N;
    int32_t n = 0;
    for (; n + 2 <= N; n += 2) {
      const __m128d a = _mm_loadu_pd(c0 + n), b = _mm_loadu_pd(c1 + n);
      _mm_storeu_pd(out + j + int64_t(n) * J, _mm_unpacklo_pd(a, b));
      _mm_storeu_pd(out + j + int64_t(n + 1) * J, _mm_unpackhi_pd(a, b));
    }
    for (; n < N; ++n) {
      out[j + int64_t(n) * J] = c0[n];
      out[j + 1 + int64_t(n) * J] = c1[n];
    }
  }
#endif
  for (; j < J; ++j)
    for (int32_t n = 0; n < N; ++n) out[j + int64_t(n) * J] = z[n + int64_t(j) * N];
}

namespace {

// The K terms of the component columns at F (N rows a column) into the
// columns at T: each term's sum runs row by row, one add waiting for the
// last, so a few terms go at a time, their chains of adds overlapping.
void form_terms(const DynArrayF64* pairs, const double* F, int32_t N, int32_t K, double* T, const double* w,
                double draws) {
  constexpr int32_t kTogether = 4;
  for (int32_t k0 = 0; k0 < K; k0 += kTogether) {
    const int32_t count = K - k0 < kTogether ? K - k0 : kTogether;
    const double* fa[kTogether];
    const double* fb[kTogether];
    double* t[kTogether];
    double sum[8 * kTogether];
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = k0 + c;
      fa[c] = F + (int64_t(pairs->data[k]) - 1) * N;
      fb[c] = F + (int64_t(pairs->data[k + K]) - 1) * N;
      t[c] = T + int64_t(k) * N;
    }
    for (int32_t e = 0; e < 8 * kTogether; ++e) sum[e] = 0.0;
    term_products_of(count, fa, fb, N, t, sum, w);
    for (int32_t c = 0; c < count; ++c)
      centre_column(t[c], N, w != nullptr ? eight_lane_total(sum + 8 * c) / draws : sum[c] / double(N));
  }
}

}  // namespace

void detail::append_term_scores(const DynArrayF64* pairs, int32_t P, DynArrayF64* G, const double* w,
                                double draws) {
  const int32_t N = runtime::rows(G);
  const int32_t K = runtime::element_count(pairs) == 0 ? 0 : runtime::rows(pairs);
  runtime::resize_2d(G, N, P + K);  // keeps the N x P block in place
  form_terms(pairs, G->data, N, K, G->data + int64_t(N) * P, w, draws);
}

void detail::term_scores(const DynArrayF64* pairs, const DynArrayF64* F, DynArrayF64* T) {
  const int32_t N = runtime::rows(F);
  const int32_t K = runtime::element_count(pairs) == 0 ? 0 : runtime::rows(pairs);
  runtime::resize_2d(T, N, K);
  form_terms(pairs, F->data, N, K, T->data, nullptr, 0.0);
}

namespace {

// Rows of a chunk of the scores: the component columns just written stay
// in the first level of cache while the terms are formed from them, and a
// chunk's calls (the kernels' set-up, the terms' sums) are few beside its
// rows.
constexpr int32_t kScoreRows = 256;

// Every component's nonzero weights of W and their columns one after
// another (each weight twice, for both lanes), component p's from starts[p].
void flat_nonzero_weights(const double* const* z_columns, const DynArrayF64* W,
                          std::vector<const double*>* columns, std::vector<double>* weights,
                          int32_t* starts) {
  const int32_t J = runtime::rows(W), P = runtime::cols(W);
  columns->clear();
  weights->clear();
  for (int32_t p = 0; p < P; ++p) {
    starts[p] = int32_t(columns->size());
    const double* w = W->data + int64_t(p) * J;
    for (int32_t j = 0; j < J; ++j)
      if (w[j] != 0.0) {
        columns->push_back(z_columns[j]);
        weights->push_back(w[j]);
        weights->push_back(w[j]);
      }
  }
  starts[P] = int32_t(columns->size());
}

// The product terms of G's component columns formed a range of rows at a
// time, as append_term_scores forms them: each term's sum row by row, then
// its mean taken off (or handed over).
class TermRows {
 public:
  // With row weights w the sums weigh each row and the means divide by
  // `draws`, the rows the weights stand for.
  TermRows(const DynArrayF64* pairs, int32_t P, DynArrayF64* G, const double* w = nullptr, double draws = 0.0)
      : N_(runtime::rows(G)), K_(runtime::element_count(pairs) == 0 ? 0 : runtime::rows(pairs)), w_(w),
        n_(w != nullptr ? draws : double(N_)) {
    for (int32_t k = 0; k < K_; ++k) {
      fa_[k] = G->data + (int64_t(pairs->data[k]) - 1) * N_;
      fb_[k] = G->data + (int64_t(pairs->data[k + K_]) - 1) * N_;
      t_[k] = G->data + (int64_t(P) + k) * N_;
    }
    // Only the terms' sums are read.
    for (int32_t e = 0; e < 8 * K_; ++e) sum_[e] = 0.0;
  }
  void add_rows(int32_t n0, int32_t n1) {
    for (int32_t k0 = 0; k0 < K_; k0 += 4) {
      const int32_t count = K_ - k0 < 4 ? K_ - k0 : 4;
      const double* a[4];
      const double* b[4];
      double* t[4];
      for (int32_t c = 0; c < count; ++c) {
        a[c] = fa_[k0 + c] + n0;
        b[c] = fb_[k0 + c] + n0;
        t[c] = t_[k0 + c] + n0;
      }
      // Weighted rows: a range starts at a multiple of 8, so that each row
      // keeps its lane.
      const double* w = w_ != nullptr ? w_ + n0 : nullptr;
      term_products_of(count, a, b, n1 - n0, t, w != nullptr ? sum_ + 8 * k0 : sum_ + k0, w);
    }
  }
  // The means into term_means, the columns left as they are; or, without
  // it, each column centred.
  void finish(double* term_means) {
    for (int32_t k = 0; k < K_; ++k) {
      const double mean = w_ != nullptr ? eight_lane_total(sum_ + 8 * k) / n_ : sum_[k] / n_;
      if (term_means != nullptr) term_means[k] = mean;
      else centre_column(t_[k], N_, mean);
    }
  }

 private:
  static constexpr int32_t kMost = 64;
  int32_t N_, K_;
  const double* w_;
  double n_;
  const double* fa_[kMost];
  const double* fb_[kMost];
  double* t_[kMost];
  // One sum a term, or with weights its eight lanes.
  double sum_[8 * kMost];
};

}  // namespace

namespace {

// Terms formed centred already: a mean of 0 leaves every value as it is.
void no_term_means(double* term_means, int32_t K) {
  if (term_means != nullptr)
    for (int32_t k = 0; k < K; ++k) term_means[k] = 0.0;
}

}  // namespace

void detail::scores_with_terms(const double* const* z_columns, int32_t N, const DynArrayF64* W,
                               const DynArrayF64* pairs, DynArrayF64* G,
                               std::vector<const double*>* columns, std::vector<double>* weights,
                               double* term_means, const double* w, double draws) {
  const int32_t P = runtime::cols(W);
  const int32_t K = runtime::element_count(pairs) == 0 ? 0 : runtime::rows(pairs);
  constexpr int32_t kMost = 64;
  if (K == 0 || P >= kMost || K > kMost) {
    component_scores(z_columns, N, W, G, columns, weights);
    if (K > 0) append_term_scores(pairs, P, G, w, draws);
    no_term_means(term_means, K);
    return;
  }
  runtime::resize_2d(G, N, P + K);
  int32_t starts[kMost + 1];
  flat_nonzero_weights(z_columns, W, columns, weights, starts);
  TermRows terms(pairs, P, G, w, draws);
  // A chunk of rows at a time: the components' rows, then the terms' from
  // them while they are in cache, each term's sum going on row by row; the
  // chains of adds overlap the next chunk's scores.
  const CombineColumns wide_combine = wide_combine_columns();
  for (int32_t n0 = 0; n0 < N; n0 += kScoreRows) {
    const int32_t n1 = N - n0 > kScoreRows ? n0 + kScoreRows : N;
    for (int32_t p = 0; p < P; ++p)
      score_rows(columns->data() + starts[p], weights->data() + 2 * starts[p],
                 starts[p + 1] - starts[p], n0, n1, wide_combine, G->data + int64_t(p) * N);
    terms.add_rows(n0, n1);
  }
  terms.finish(term_means);
}

void detail::start_scores_with_terms(const double* const* z_columns, int32_t N, DynArrayF64* W,
                                     DynArrayF64* V, const DynArrayF64* pairs, DynArrayF64* G,
                                     std::vector<const double*>* columns,
                                     std::vector<double>* weights, double* term_means,
                                     const double* w, double draws) {
  const int32_t J = runtime::rows(W), P = runtime::cols(W);
  const int32_t K = runtime::element_count(pairs) == 0 ? 0 : runtime::rows(pairs);
  constexpr int32_t kMost = 64;
  if (P >= kMost || K > kMost) {
    component_scores(z_columns, N, W, G, columns, weights);
    lint_scale_start_scores(N, W, V, pairs, G);
    no_term_means(term_means, K);
    return;
  }
  runtime::resize_2d(G, N, P + K);
  int32_t starts[kMost + 1];
  flat_nonzero_weights(z_columns, W, columns, weights, starts);
  // The scores and their sums of squares a chunk at a time, each sum row
  // by row, so that the chains of adds overlap the next chunk's scores.
  const CombineColumns wide_combine = wide_combine_columns();
  double ss[kMost];
  for (int32_t p = 0; p < P; ++p) ss[p] = 0.0;
  double lanes[8 * kMost];
  if (w != nullptr)
    for (int32_t e = 0; e < 8 * P; ++e) lanes[e] = 0.0;
  for (int32_t n0 = 0; n0 < N; n0 += kScoreRows) {
    const int32_t n1 = N - n0 > kScoreRows ? n0 + kScoreRows : N;
    for (int32_t p = 0; p < P; ++p)
      score_rows(columns->data() + starts[p], weights->data() + 2 * starts[p],
                 starts[p + 1] - starts[p], n0, n1, wide_combine, G->data + int64_t(p) * N);
    if (w == nullptr) {
      for (int32_t i = n0; i < n1; ++i)
        for (int32_t p = 0; p < P; ++p) {
          const double f = G->data[i + int64_t(p) * N];
          ss[p] += f * f;
        }
    } else {
      // Weighted rows: each sum in eight lanes (row i in lane i mod 8; a
      // chunk starts at a multiple of 8), so that no add waits for the one
      // before it.
      for (int32_t p = 0; p < P; ++p)
        weighted_square_lanes(G->data + int64_t(p) * N + n0, 0.0, w + n0, n1 - n0, lanes + 8 * p);
    }
  }
  if (w != nullptr)
    for (int32_t p = 0; p < P; ++p) ss[p] = eight_lane_total(lanes + 8 * p);
  const double n = w != nullptr ? draws : double(N);
  // Each component and its weights to mean square 1, as
  // lint_scale_start_scores scales them.
  double scale[kMost];
  for (int32_t p = 0; p < P; ++p) {
    scale[p] = std::sqrt(ss[p] / n);
    for (int32_t j = 0; j < J; ++j) {
      W->data[j + int64_t(p) * J] = W->data[j + int64_t(p) * J] / scale[p];
      V->data[j + int64_t(J + p) * J] = W->data[j + int64_t(p) * J];
    }
  }
  TermRows terms(pairs, P, G, w, draws);
  for (int32_t n0 = 0; n0 < N; n0 += kScoreRows) {
    const int32_t n1 = N - n0 > kScoreRows ? n0 + kScoreRows : N;
    for (int32_t p = 0; p < P; ++p) divide_column(G->data + int64_t(p) * N + n0, n1 - n0, scale[p]);
    terms.add_rows(n0, n1);
  }
  terms.finish(term_means);
}

}  // namespace velmora::interaction
