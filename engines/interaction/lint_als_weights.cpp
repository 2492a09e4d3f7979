// The weight step. Every component is solved from A after the loading step
// and the scores of the last refresh, so the components of one step do not
// see each other's new weights.
//
// With R the score columns that move with the weights w of component p (p
// itself, then each product term holding p) and G = Gamma0 A - Psi0 the part
// of the model they do not touch, the weights solve the stacked system whose
// block i (model column i) is diag(h_i) X, h_i = sum_r d_r(i) g_r, against
// G(:, i); d_r = e_(J+r) - A(r, :)', g_p = 1 and g_r the partner's score.
// Its normal equations are those of diag(sqrt(omega)) X w = rho / sqrt(omega)
// with omega = sum_i h_i.^2 and rho = sum_i h_i .* G(:, i) = sum_r g_r .* G d_r,
// an N x q problem instead of the (N M) x q one.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/linalg/cholesky.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/linalg/qr.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "lint_als_core.h"
#include "lint_terms.h"
#include "lint_wide_kernels.h"
#include "mg_als_common.h"

namespace velmora::interaction {

using basic::als::at;
using basic::als::copy_columns;
using basic::als::weight_is_free;

namespace {

using detail::WeightRowInputs;

// Lanes per sum: two (the even and the odd rows) for rows each taken once,
// eight for rows weighted by their draw counts.
inline int32_t lanes_per_sum(const WeightRowInputs& in) { return in.w != nullptr ? 8 : 2; }

}  // namespace

#include "lint_eight_lanes.inc"

namespace {

// omega = g'(D'D)g as q00 + sum over k >= 1 of g_k (q0k + sum over l >= k
// of qkl g_l), q the upper triangle of D'D with the off-diagonal cells
// doubled (g_0 = 1): about half the operations of the plain quadratic form.
// Every form of the weight step takes omega this way.
inline void omega_coefficients(const WeightRowInputs& in, double* q) {
  const int32_t nr = in.nr;
  for (int32_t l = 0; l < nr; ++l)
    for (int32_t k = 0; k <= l; ++k)
      q[k + l * nr] = k == l ? in.D[k + int64_t(l) * nr]
                             : in.D[k + int64_t(l) * nr] + in.D[l + int64_t(k) * nr];
}

// omega(n) and rho(n) of one row, q from omega_coefficients.
inline void row_weight(const WeightRowInputs& in, const double* q, int32_t n, double* omega_out,
                       double* rho_out) {
  const int32_t nr = in.nr;
  double omega = q[0];
  for (int32_t k = 1; k < nr; ++k) {
    double inner = q[k * nr];
    for (int32_t l = k; l < nr; ++l) inner = inner + q[k + l * nr] * in.g[l][n];
    omega = omega + in.g[k][n] * inner;
  }
  // rho = t_0 + sum of g_k t_k, t_k = G d_k(n) summed over its columns from
  // the first product; a k without columns adds nothing.
  double rho = 0.0;
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t e0 = in.ts[k], e1 = in.ts[k + 1];
    if (e1 == e0) continue;
    double t = in.tc[e0][n] * in.tk[e0];
    for (int32_t e = e0 + 1; e < e1; ++e) t = t + in.tc[e][n] * in.tk[e];
    rho = k == 0 ? t : rho + in.g[k][n] * t;
  }
  *omega_out = omega;
  *rho_out = rho;
}

#if defined(__SSE2__)
// The same omega for two rows, one in each lane.
template <int NR>
inline __m128d pair_omega(const __m128d* q, const __m128d* g) {
  __m128d omega = q[0];
#pragma GCC unroll 4
  for (int k = 1; k < NR; ++k) {
    __m128d inner = q[k * NR];
#pragma GCC unroll 4
    for (int l = k; l < NR; ++l) inner = _mm_add_pd(inner, _mm_mul_pd(q[k + l * NR], g[l]));
    omega = _mm_add_pd(omega, _mm_mul_pd(g[k], inner));
  }
  return omega;
}
#endif

// The (at most three) entries past the width, which the cross-products
// read and leave out.
inline void pad(double* r, int32_t width, int32_t ld) {
  if (width < ld) r[width] = 0.0;
  if (width + 1 < ld) r[width + 1] = 0.0;
  if (width + 2 < ld) r[width + 2] = 0.0;
}

// Writes [sqrt(omega) x | rho / sqrt(omega)] of every row with omega > 0
// (the others carry no information on w) one after another from `row`;
// returns their number. NR > 0 fixes nr at compile time.
template <int NR>
int32_t form_weight_rows(const WeightRowInputs& in, double* row) {
  const int32_t nr = NR > 0 ? NR : in.nr, nq = in.nq, ld = in.ld, width = nq + 1;
  double q_small[64];
  std::vector<double> q_large(nr * nr > 64 ? size_t(nr) * nr : 0);
  double* const q = nr * nr > 64 ? q_large.data() : q_small;
  omega_coefficients(in, q);
  int32_t kept = 0;
  // A row drawn w times stands as one row of w omega and w rho: its
  // least-squares row is then sqrt(w) times the row drawn once.
  auto keep = [&](int32_t n, double omega, double rho) {
    if (in.w != nullptr) {
      omega = omega * in.w[n];
      rho = rho * in.w[n];
    }
    if (!(omega > 0.0)) return;
    const double root = std::sqrt(omega);
    for (int32_t a = 0; a < nq; ++a) row[a] = root * in.x[a][n];
    row[nq] = rho / root;
    pad(row, width, ld);
    row += ld;
    ++kept;
  };
  int32_t n = 0;
#if defined(__SSE2__)
  if constexpr (NR > 0) {
    // Two rows at a time, one in each lane: the same operations in the same
    // order as row_weight.
    constexpr int32_t kR = NR > 0 ? NR : 1;
    __m128d qv[kR * kR];
    for (int32_t e = 0; e < nr * nr; ++e) qv[e] = _mm_set1_pd(q[e]);
    const __m128d one = _mm_set1_pd(1.0);
    for (; n + 2 <= in.N; n += 2) {
      __m128d g[kR];
      g[0] = one;
      for (int32_t k = 1; k < nr; ++k) g[k] = _mm_loadu_pd(in.g[k] + n);
      __m128d omega = pair_omega<kR>(qv, g);
      __m128d rho = _mm_setzero_pd();
      for (int32_t k = 0; k < nr; ++k) {
        const int32_t e0 = in.ts[k], e1 = in.ts[k + 1];
        if (e1 == e0) continue;
        __m128d t = _mm_mul_pd(_mm_loadu_pd(in.tc[e0] + n), _mm_loadu_pd(in.tk2 + 2 * e0));
        for (int32_t e = e0 + 1; e < e1; ++e)
          t = _mm_add_pd(t, _mm_mul_pd(_mm_loadu_pd(in.tc[e] + n), _mm_loadu_pd(in.tk2 + 2 * e)));
        rho = k == 0 ? t : _mm_add_pd(rho, _mm_mul_pd(g[k], t));
      }
      alignas(16) double om[2], rh[2];
      _mm_store_pd(om, omega);
      _mm_store_pd(rh, rho);
      if (!(om[0] > 0.0 && om[1] > 0.0)) {
        keep(n, om[0], rh[0]);
        keep(n + 1, om[1], rh[1]);
        continue;
      }
      if (in.w != nullptr) {
        const __m128d wv = _mm_loadu_pd(in.w + n);
        omega = _mm_mul_pd(omega, wv);
        rho = _mm_mul_pd(rho, wv);
      }
      const __m128d root = _mm_sqrt_pd(omega);
      double* const r0 = row;
      double* const r1 = row + ld;
      for (int32_t a = 0; a < nq; ++a) {
        const __m128d v = _mm_mul_pd(root, _mm_loadu_pd(in.x[a] + n));
        _mm_storel_pd(r0 + a, v);
        _mm_storeh_pd(r1 + a, v);
      }
      const __m128d y = _mm_div_pd(rho, root);
      _mm_storel_pd(r0 + nq, y);
      _mm_storeh_pd(r1 + nq, y);
      pad(r0, width, ld);
      pad(r1, width, ld);
      row += 2 * int64_t(ld);
      kept += 2;
    }
  }
#endif
  for (; n < in.N; ++n) {
    double omega = 0.0, rho = 0.0;
    row_weight(in, q, n, &omega, &rho);
    keep(n, omega, rho);
  }
  return kept;
}

#if defined(__SSE2__)
// Rows of one chunk: the masked omega and rho of the chunk, and the masked
// weight columns when a row of it is dropped, stay in the first level of
// cache while the blocks of sums below read them again.
constexpr int32_t kChunkRows = 256;

// Index of the sum of y_a x_b (a <= b) among the nq (nq + 1) / 2 of the
// upper triangle in row order; the nq sums of rho x_a follow them.
constexpr int pair_sum(int nq, int a, int b) { return a * nq - a * (a - 1) / 2 + (b - a); }

// The sums of rows A0 .. A0 + NA - 1 of the triangle (y_a x_b, b >= a), and
// with RHO those of rho x_b, over `rows` rows of a chunk (an even count):
// xm the weight columns, om and rh the masked omega and rho, every sum in
// its lane pair in `acc`. The few sums of a block stay in registers through
// the chunk; each is added in row order, as the row-by-row form adds it.
template <int NQ, int A0, int NA, bool RHO>
inline void block_sums(const double* const* xm, const double* om, const double* rh, int32_t rows,
                       __m128d* acc) {
  constexpr int kTriangle = NQ * (NQ + 1) / 2;
  constexpr int kPairs = NA == 0 ? 0 : NA == 1 ? NQ - A0 : 2 * (NQ - A0) - 1;
  constexpr int kSums = kPairs + (RHO ? NQ : 0);
  __m128d s[kSums > 0 ? kSums : 1];
#pragma GCC unroll 16
  for (int e = 0; e < kPairs; ++e) s[e] = acc[pair_sum(NQ, A0, A0) + e];
#pragma GCC unroll 16
  for (int a = 0; a < (RHO ? NQ : 0); ++a) s[kPairs + a] = acc[kTriangle + a];
  for (int32_t i = 0; i < rows; i += 2) {
    const __m128d o = _mm_load_pd(om + i);
    __m128d y[NA > 0 ? NA : 1];
#pragma GCC unroll 2
    for (int k = 0; k < NA; ++k) y[k] = _mm_mul_pd(o, _mm_loadu_pd(xm[A0 + k] + i));
    __m128d r = _mm_setzero_pd();
    if constexpr (RHO) r = _mm_load_pd(rh + i);
#pragma GCC unroll 16
    for (int b = RHO ? 0 : A0; b < NQ; ++b) {
      const __m128d x = _mm_loadu_pd(xm[b] + i);
#pragma GCC unroll 2
      for (int k = 0; k < NA; ++k)
        if (b >= A0 + k) {
          const int e = pair_sum(NQ, A0 + k, b) - pair_sum(NQ, A0, A0);
          s[e] = _mm_add_pd(s[e], _mm_mul_pd(y[k], x));
        }
      if constexpr (RHO) s[kPairs + b] = _mm_add_pd(s[kPairs + b], _mm_mul_pd(r, x));
    }
  }
#pragma GCC unroll 16
  for (int e = 0; e < kPairs; ++e) acc[pair_sum(NQ, A0, A0) + e] = s[e];
#pragma GCC unroll 16
  for (int a = 0; a < (RHO ? NQ : 0); ++a) acc[kTriangle + a] = s[kPairs + a];
}

// Every block of the triangle from row A0, two rows of it at a time, the
// sums of rho with the last block.
template <int NQ, int A0>
inline void chunk_sums(const double* const* xm, const double* om, const double* rh, int32_t rows,
                       __m128d* acc) {
  if constexpr (A0 + 2 < NQ) {
    block_sums<NQ, A0, 2, false>(xm, om, rh, rows, acc);
    chunk_sums<NQ, A0 + 2>(xm, om, rh, rows, acc);
  } else if constexpr (A0 + 2 == NQ) {
    block_sums<NQ, A0, 2, true>(xm, om, rh, rows, acc);
  } else {
    block_sums<NQ, A0, 1, true>(xm, om, rh, rows, acc);
  }
}

// t(i) = sum over w < W of c_w(i) k_w for the even count of rows of a
// chunk, added to what t holds unless First: each row's sum in column order.
template <int W, bool First>
inline void target_pass(const double* const* c, const __m128d* k, double* t, int32_t rows) {
  for (int32_t i = 0; i < rows; i += 2) {
    __m128d v = _mm_mul_pd(_mm_loadu_pd(c[0] + i), k[0]);
    if constexpr (!First) v = _mm_add_pd(_mm_load_pd(t + i), v);
#pragma GCC unroll 4
    for (int w = 1; w < W; ++w) v = _mm_add_pd(v, _mm_mul_pd(_mm_loadu_pd(c[w] + i), k[w]));
    _mm_store_pd(t + i, v);
  }
}

template <bool First>
inline void target_pass_of(int32_t width, const double* const* c, const __m128d* k, double* t,
                           int32_t rows) {
  switch (width) {
    case 1: return target_pass<1, First>(c, k, t, rows);
    case 2: return target_pass<2, First>(c, k, t, rows);
    case 3: return target_pass<3, First>(c, k, t, rows);
    default: return target_pass<4, First>(c, k, t, rows);
  }
}

// omega and rho of the chunk's rows from the partner scores g and the
// targets, masked; bit k of Any says that G d_k has target columns (the
// others add nothing to rho). Returns whether every row was kept.
template <int NR, int Any>
inline bool chunk_omega_rho(const double* const* g, const __m128d* q,
                            const double (*targets)[kChunkRows], int32_t rows, double* om,
                            double* rh) {
  const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
  int kept = 3;
  for (int32_t i = 0; i < rows; i += 2) {
    __m128d gv[NR];
    gv[0] = one;
#pragma GCC unroll 4
    for (int32_t k = 1; k < NR; ++k) gv[k] = _mm_loadu_pd(g[k] + i);
    const __m128d omega = pair_omega<NR>(q, gv);
    // rho = t_0 + sum of g_k t_k.
    __m128d rho = (Any & 1) ? _mm_load_pd(targets[0] + i) : zero;
#pragma GCC unroll 4
    for (int32_t k = 1; k < NR; ++k)
      if ((Any >> k) & 1) rho = _mm_add_pd(rho, _mm_mul_pd(gv[k], _mm_load_pd(targets[k] + i)));
    const __m128d keep = _mm_cmpgt_pd(omega, zero);
    kept &= _mm_movemask_pd(keep);
    _mm_store_pd(om + i, _mm_and_pd(keep, omega));
    _mm_store_pd(rh + i, _mm_and_pd(keep, rho));
  }
  return kept == 3;
}

template <int NR, int Any = 0>
inline bool chunk_omega_rho_of(int any, const double* const* g, const __m128d* q,
                               const double (*targets)[kChunkRows], int32_t rows, double* om,
                               double* rh) {
  if constexpr (Any + 1 < (1 << NR)) {
    if (any != Any) return chunk_omega_rho_of<NR, Any + 1>(any, g, q, targets, rows, om, rh);
  }
  return chunk_omega_rho<NR, Any>(g, q, targets, rows, om, rh);
}

// om and rh of a chunk's rows times the rows' weights w.
inline void weigh_chunk(const double* w, int32_t rows, double* om, double* rh) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= rows; i += 2) {
    const __m128d wv = _mm_loadu_pd(w + i);
    _mm_store_pd(om + i, _mm_mul_pd(_mm_load_pd(om + i), wv));
    _mm_store_pd(rh + i, _mm_mul_pd(_mm_load_pd(rh + i), wv));
  }
#endif
  for (; i < rows; ++i) {
    om[i] = om[i] * w[i];
    rh[i] = rh[i] * w[i];
  }
}

// omega and rho of rows n .. n + rows - 1 (an even count), two rows at a
// time in the two lanes with the operations of row_weight, masked to 0 where
// omega > 0 fails, into om and rh; returns whether every row was kept. q
// holds omega_coefficients, each twice. With the rows' weights w (from row
// n), om and rh are taken times them, the wider forms in the same pass.
// width: the width in force, asked once for all of a call's chunks.
template <int NR>
inline bool chunk_weights(const WeightRowInputs& in, const __m128d* q, int32_t n, int32_t rows,
                          double* om, double* rh, const double* w, runtime::SimdWidth width) {
  // G d_k of the chunk first, up to four target columns per pass: each
  // row's sum still runs over the columns in their order.
  alignas(16) double targets[NR][kChunkRows];
  int any = 0;
  if (width != runtime::SimdWidth::sse2) {
    const auto combine = width == runtime::SimdWidth::avx512
                             ? wide::combine_columns<wide::Width::avx512>
                             : wide::combine_columns<wide::Width::avx2>;
    for (int32_t k = 0; k < NR; ++k) {
      const int32_t e0 = in.ts[k], e1 = in.ts[k + 1];
      if (e1 == e0) continue;
      any |= 1 << k;
      combine(in.tc + e0, in.tk + e0, 1, e1 - e0, n, rows, targets[k], 0);
    }
    const double* g[NR];
    g[0] = nullptr;
    for (int32_t k = 1; k < NR; ++k) g[k] = in.g[k];
    double qs[NR * NR];
    for (int32_t e = 0; e < NR * NR; ++e) qs[e] = _mm_cvtsd_f64(q[e]);
    const auto omega_rho = width == runtime::SimdWidth::avx512 ? wide::omega_rho<wide::Width::avx512>
                                                                : wide::omega_rho<wide::Width::avx2>;
    return omega_rho(NR, any, g, n, qs, targets[0], kChunkRows, rows, om, rh, w);
  }
  for (int32_t k = 0; k < NR; ++k) {
    const int32_t e0 = in.ts[k], e1 = in.ts[k + 1];
    if (e1 > e0) any |= 1 << k;
    for (int32_t e = e0; e < e1;) {
      const int32_t width = e1 - e < 4 ? e1 - e : 4;
      const double* c[4];
      __m128d coef[4];
      for (int32_t w = 0; w < width; ++w) {
        c[w] = in.tc[e + w] + n;
        coef[w] = _mm_loadu_pd(in.tk2 + 2 * (e + w));
      }
      if (e == e0) target_pass_of<true>(width, c, coef, targets[k], rows);
      else target_pass_of<false>(width, c, coef, targets[k], rows);
      e += width;
    }
  }
  const double* g[NR];
  g[0] = nullptr;
  for (int32_t k = 1; k < NR; ++k) g[k] = in.g[k] + n;
  const bool kept = chunk_omega_rho_of<NR>(any, g, q, targets, rows, om, rh);
  if (w != nullptr) weigh_chunk(w, rows, om, rh);
  return kept;
}
#endif

// Rows n0 .. n1 - 1 (n0 even) of the normal equations of the weight step
// (detail::weight_normal_sums) added to the lane sums at the head of
// `scratch`. NR > 0 and NQ > 0 fix nr and nq at compile time.
template <int NR, int NQ>
void weighted_normal_rows(const WeightRowInputs& in, int32_t n0, int32_t n1, double* scratch,
                          bool row_by_row) {
  const int32_t nq = NQ > 0 ? NQ : in.nq;
  const int32_t sums = nq * (nq + 1) / 2 + nq;
  // Lane sums: sums[e][lane], e over the upper triangle (a <= b) in row
  // order, then the nq entries of X'rho.
  constexpr int32_t kFixed = NQ > 0 ? NQ * (NQ + 1) / 2 + NQ : 1;
  const int32_t per = lanes_per_sum(in), lane_mask = per - 1;
  double* const lanes = scratch;
  double* const x = scratch + per * sums;
  double* const y = scratch + per * sums + nq;
  double q_small[64];
  std::vector<double> q_large(in.nr * in.nr > 64 ? size_t(in.nr) * in.nr : 0);
  double* const q = in.nr * in.nr > 64 ? q_large.data() : q_small;
  omega_coefficients(in, q);
  // One row n into lane `lane` (plain form).
  auto add_row = [&](int32_t n, int32_t lane) {
    double omega = 0.0, rho = 0.0;
    row_weight(in, q, n, &omega, &rho);
    const bool keep = omega > 0.0;
    double om = keep ? omega : 0.0, rh = keep ? rho : 0.0;
    if (in.w != nullptr) {
      om = om * in.w[n];
      rh = rh * in.w[n];
    }
    int32_t e = 0;
    for (int32_t a = 0; a < nq; ++a) {
      x[a] = keep ? in.x[a][n] : 0.0;
      y[a] = om * x[a];
    }
    for (int32_t a = 0; a < nq; ++a)
      for (int32_t b = a; b < nq; ++b, ++e) lanes[per * e + lane] = lanes[per * e + lane] + y[a] * x[b];
    for (int32_t a = 0; a < nq; ++a, ++e) lanes[per * e + lane] = lanes[per * e + lane] + rh * x[a];
  };
  int32_t n = n0;
#if defined(__SSE2__)
  if constexpr (NR > 0 && NQ > 0) {
    if (!row_by_row) {
      // A chunk of rows at a time: its omega and rho once, then the sums a
      // few at a time over the chunk, so that they stay in registers.
      __m128d qv[NR * NR];
      for (int32_t e = 0; e < NR * NR; ++e) qv[e] = _mm_set1_pd(q[e]);
      const bool weighted = in.w != nullptr;
      alignas(16) double om[kChunkRows], rh[kChunkRows], masked[NQ * kChunkRows];
      const double* xm[NQ];
      const int32_t paired = n0 + (n1 - n0) / 2 * 2;
      // The wider forms keep the sums in the lanes between chunks.
      const runtime::SimdWidth width = runtime::simd_width();
      const auto wide_sums = width == runtime::SimdWidth::avx512 ? wide::normal_lane_sums<wide::Width::avx512>
                             : width == runtime::SimdWidth::avx2 ? wide::normal_lane_sums<wide::Width::avx2>
                                                                 : nullptr;
      // The SSE2 form of unweighted rows holds its sums in registers; the
      // others add into the lanes and never read these.
      const bool in_registers = !weighted && wide_sums == nullptr;
      __m128d acc[kFixed] = {};
      if (in_registers)
        for (int32_t e = 0; e < kFixed; ++e) acc[e] = _mm_loadu_pd(lanes + 2 * e);
      // Weighted rows in eight lanes: eight rows at once at any width.
      const auto eight_sums = width == runtime::SimdWidth::avx512 ? wide::eight_lane_normal_sums<wide::Width::avx512>
                              : width == runtime::SimdWidth::avx2 ? wide::eight_lane_normal_sums<wide::Width::avx2>
                                                                  : eight_lane_sums<sse2_pair, 2, 3>;
      for (; n < paired; n += kChunkRows) {
        const int32_t rows = std::min(kChunkRows, paired - n);
        // A row drawn w times adds w times its omega and rho.
        const bool all_kept = chunk_weights<NR>(in, qv, n, rows, om, rh, in.w != nullptr ? in.w + n : nullptr, width);
        if (all_kept) {
          for (int32_t a = 0; a < NQ; ++a) xm[a] = in.x[a] + n;
        } else {
          // A dropped row adds zeros: its weight entries too, as its
          // omega and rho.
          for (int32_t a = 0; a < NQ; ++a) {
            double* m = masked + a * kChunkRows;
            for (int32_t i = 0; i < rows; ++i) m[i] = om[i] > 0.0 ? in.x[a][n + i] : 0.0;
            xm[a] = m;
          }
        }
        if (weighted) eight_sums(xm, NQ, om, rh, rows, lanes);
        else if (wide_sums != nullptr) wide_sums(xm, NQ, om, rh, rows, lanes);
        else chunk_sums<NQ, 0>(xm, om, rh, rows, acc);
      }
      n = paired;
      if (in_registers)
        for (int32_t e = 0; e < kFixed; ++e) _mm_storeu_pd(lanes + 2 * e, acc[e]);
    }
  }
#endif
  for (; n < n1; ++n) add_row(n, n & lane_mask);
}

template <int NR>
void weighted_normal_rows_of(const WeightRowInputs& in, int32_t n0, int32_t n1, double* scratch,
                             bool row_by_row) {
  switch (in.nq) {
    case 1: return weighted_normal_rows<NR, 1>(in, n0, n1, scratch, row_by_row);
    case 2: return weighted_normal_rows<NR, 2>(in, n0, n1, scratch, row_by_row);
    case 3: return weighted_normal_rows<NR, 3>(in, n0, n1, scratch, row_by_row);
    case 4: return weighted_normal_rows<NR, 4>(in, n0, n1, scratch, row_by_row);
    case 5: return weighted_normal_rows<NR, 5>(in, n0, n1, scratch, row_by_row);
    case 6: return weighted_normal_rows<NR, 6>(in, n0, n1, scratch, row_by_row);
    default: return weighted_normal_rows<NR, 0>(in, n0, n1, scratch, row_by_row);
  }
}

}  // namespace

void detail::weight_normal_begin(const WeightRowInputs& in, double* scratch) {
  const int32_t sums = in.nq * (in.nq + 1) / 2 + in.nq;
  for (int32_t e = 0; e < lanes_per_sum(in) * sums; ++e) scratch[e] = 0.0;
}

void detail::weight_normal_rows(const WeightRowInputs& in, int32_t n0, int32_t n1, double* scratch,
                                bool row_by_row) {
  if (in.nr == 2) weighted_normal_rows_of<2>(in, n0, n1, scratch, row_by_row);
  else if (in.nr == 3) weighted_normal_rows_of<3>(in, n0, n1, scratch, row_by_row);
  else weighted_normal_rows_of<0>(in, n0, n1, scratch, row_by_row);
}

void detail::weight_normal_end(const WeightRowInputs& in, const double* scratch, double* normal) {
  // The lanes added, into both triangles.
  const int32_t nq = in.nq, width = nq + 1;
  const double* lanes = scratch;
  const bool eight = lanes_per_sum(in) == 8;
  auto total = [&](int32_t e) { return eight ? eight_lane_total(lanes + 8 * e) : lanes[2 * e] + lanes[2 * e + 1]; };
  // Every cell is written below but the corner.
  normal[nq + int64_t(nq) * width] = 0.0;
  int32_t e = 0;
  for (int32_t a = 0; a < nq; ++a)
    for (int32_t b = a; b < nq; ++b, ++e)
      normal[a + int64_t(b) * width] = normal[b + int64_t(a) * width] = total(e);
  for (int32_t a = 0; a < nq; ++a, ++e)
    normal[a + int64_t(nq) * width] = normal[nq + int64_t(a) * width] = total(e);
}

void detail::weight_normal_sums(const WeightRowInputs& in, double* normal, double* scratch,
                                bool row_by_row) {
  weight_normal_begin(in, scratch);
  weight_normal_rows(in, 0, in.N, scratch, row_by_row);
  weight_normal_end(in, scratch, normal);
}

void InteractionAls::weight_targets(int32_t p, const std::vector<int32_t>& S,
                                    const std::vector<int32_t>& R) {
  const int32_t nr = int32_t(R.size());
  const int32_t lda = rows(m_.A);
  const double* A = m_.A->data;
  runtime::resize_2d(d_.get(), M_, nr);
  runtime::resize_2d(ad_.get(), Q_, nr);
  runtime::resize_2d(u_.get(), M_, nr);
  // G d_r = Psi u_r: u_r(i) = -d_r(i) on the indicators, (A d_r)(q) - d_r(J+q)
  // on every score column q outside R, 0 on those in R.
  std::vector<uint8_t>& in_r = in_r_;
  in_r.assign(size_t(Q_), 0);
  for (int32_t r : R) in_r[size_t(r)] = 1;
  // Each d_r's nonzero entries (every entry when A is not finite), kept
  // for D'D: nz_k from d_nonzeros_ + k M, d_counts_[k] of them.
  d_nonzeros_.resize(size_t(nr) * M_ + M_);
  d_counts_.resize(size_t(nr));
  u_candidates_.resize(size_t(nr) * M_);
  u_counts_.resize(size_t(nr));
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t r = R[size_t(k)];
    double* const dk = d_->data + int64_t(k) * M_;
    int32_t* const nz = d_nonzeros_.data() + int64_t(k) * M_;
    // A d_r over the nonzero entries of d_r when A is finite (a zero adds
    // only a signed zero to a sum from +0.0): matmul's bits.
    const double* const a_r = A + r;
    int32_t count = 0;
    if (a_finite_) {
      // Outside row r's structure A holds signed zeros, where d_r is +0.0.
      std::fill(dk, dk + M_, 0.0);
      const int32_t c1 = row_candidate_starts_[size_t(r) + 1];
      for (int32_t c = row_candidate_starts_[size_t(r)]; c < c1; ++c) {
        const int32_t i = row_candidates_[size_t(c)];
        dk[i] = (i == J_ + r ? 1.0 : 0.0) - a_r[int64_t(i) * lda];
        nz[count] = i;
        count += dk[i] != 0.0 ? 1 : 0;
      }
    } else {
      for (int32_t i = 0; i < M_; ++i) dk[i] = 0.0 - a_r[int64_t(i) * lda];
      dk[J_ + r] = 1.0 - a_r[int64_t(J_ + r) * lda];
      for (int32_t i = 0; i < M_; ++i) nz[i] = i;
      count = M_;
    }
    d_counts_[size_t(k)] = count;
    double* const adk = ad_->data + int64_t(k) * Q_;
    detail::indexed_combination(A, lda, nz, count, dk, Q_, adk);
    double* const uk = u_->data + int64_t(k) * M_;
    // The entries of u_r that may be nonzero, in column order: d_r's on
    // the indicators, then every score column.
    int32_t* const uc = u_candidates_.data() + int64_t(k) * M_;
    int32_t n_uc = 0;
    if (a_finite_) {
      std::fill(uk, uk + J_, -0.0);
      for (int32_t e = 0; e < count && nz[e] < J_; ++e) {
        uk[nz[e]] = -dk[nz[e]];
        uc[n_uc++] = nz[e];
      }
    } else {
      for (int32_t i = 0; i < J_; ++i) {
        uk[i] = -dk[i];
        uc[n_uc++] = i;
      }
    }
    for (int32_t q = 0; q < Q_; ++q) {
      uk[J_ + q] = in_r[size_t(q)] ? 0.0 : adk[q] - dk[J_ + q];
      uc[n_uc++] = J_ + q;
    }
    u_counts_[size_t(k)] = n_uc;
  }
  int32_t* const nz = d_nonzeros_.data() + int64_t(nr) * M_;
  const int32_t nq = int32_t(S.size());
  // X'G d_p from Z'Psi = [Z'Z | Z'Gamma]: the whole right-hand side when p is
  // in no term, else the part of X'rho that does not scale with a partner.
  runtime::resize_1d(rhs_.get(), nq);
  {
    // Over the nonzero entries of u_0 when Z'Psi is finite, as above; each
    // weight's sum in the order of the entries, a column of Z'Psi at a time.
    const double* u0 = u_->data;
    int32_t count = 0;
    if (psi_products_finite_) {
      for (int32_t e = 0; e < u_counts_[0]; ++e) {
        const int32_t i = u_candidates_[size_t(e)];
        nz[count] = i;
        count += u0[i] != 0.0 ? 1 : 0;
      }
    } else {
      for (int32_t i = 0; i < M_; ++i) nz[count++] = i;
    }
    const int32_t ldz = rows(ztz_.get()), ldg = rows(ztg_.get());
    double* const rhs = rhs_->data;
    for (int32_t a = 0; a < nq; ++a) rhs[a] = 0.0;
    for (int32_t e = 0; e < count; ++e) {
      const int32_t i = nz[e];
      const double* const col = i < J_ ? ztz_->data + int64_t(i) * ldz : ztg_->data + int64_t(i - J_) * ldg;
      const double c = u0[i];
      for (int32_t a = 0; a < nq; ++a) rhs[a] = rhs[a] + col[S[size_t(a)]] * c;
    }
  }
  if (nr == 1 && !direct_terms_) return;
  // The nonzero entries of each u_r with the Psi column they scale, in
  // column order: the weight rows form G d_r(n) from them row by row.
  target_starts_.assign(size_t(nr) + 1, 0);
  target_columns_.clear();
  target_coefs_.clear();
  first_term_target_ = 0;
  for (int32_t k = 0; k < nr; ++k) {
    const double* uk = u_->data + int64_t(k) * M_;
    const int32_t* uc = u_candidates_.data() + int64_t(k) * M_;
    for (int32_t e = 0; e < u_counts_[size_t(k)]; ++e) {
      const int32_t i = uc[e];
      const double c = uk[i];
      if (c == 0.0) continue;
      target_columns_.push_back(i < J_ ? m_.Z->data + int64_t(i) * N_
                                       : G_->data + int64_t(i - J_) * N_);
      target_coefs_.push_back(c);
      if (k == 0 && i < J_ + P_) first_term_target_ = int32_t(target_coefs_.size());
    }
    target_starts_[size_t(k) + 1] = int32_t(target_coefs_.size());
  }
  // The normal equations take p's own part of rho from rhs_: their pass
  // over the rows forms only the parts that scale with a partner, and the
  // part of the term columns when Z'T is not formed (rhs_ holds none).
  partner_starts_.assign(target_starts_.begin(), target_starts_.end());
  partner_starts_[0] = direct_terms_ ? first_term_target_ : partner_starts_[1];
  (void)p;
}

namespace {

detail::WeightRowInputs inputs_of(const ComponentWeightStep& c, int32_t N, const double* w) {
  const int32_t width = c.nq + 1, ld = (width + 3) / 4 * 4;
  return {N,
          c.nr,
          c.nq,
          ld,
          c.D.data(),
          c.g.data(),
          c.x.data(),
          c.tc.data(),
          c.tk.data(),
          c.tk2.data(),
          c.ts.data(),
          w};
}

}  // namespace

void InteractionAls::prepare_component(int32_t p, const std::vector<int32_t>& S,
                                       const std::vector<int32_t>& R, ComponentWeightStep& c) {
  const int32_t nq = int32_t(S.size()), nr = int32_t(R.size());
  weight_targets(p, S, R);
  c.p = p;
  c.nq = nq;
  c.nr = nr;
  c.S.assign(S.begin(), S.end());
  c.rhs.assign(rhs_->data, rhs_->data + nq);
  c.x.clear();
  for (int32_t j : S) c.x.push_back(m_.Z->data + int64_t(j) * N_);
  c.term_targets = false;
  if (nr == 1) {
    double dd = 0.0;
    for (int32_t i = 0; i < M_; ++i) dd += at(d_, i, 0) * at(d_, i, 0);
    c.dd = dd;
    c.term_targets = direct_terms_ && first_term_target_ < target_starts_[1];
    if (!c.term_targets) return;
    // X'(term part of G d_p), the part that Z'Gamma does not hold.
    c.tc.assign(target_columns_.begin() + first_term_target_,
                target_columns_.begin() + target_starts_[1]);
    c.tk.assign(target_coefs_.begin() + first_term_target_, target_coefs_.begin() + target_starts_[1]);
    c.lanes.assign((w_ != nullptr ? 8 : 2) * size_t(nq), 0.0);
    return;
  }
  // Row n of the reduced system: h(n) = sum_r d_r g_r(n) over the M model
  // columns gives omega(n) = |h(n)|^2 = g(n)' (D'D) g(n) and
  // rho(n) = sum_r g_r(n) (G d_r)(n); one pass over the rows sums
  // X'diag(omega)X and X'rho, the normal equations of the rows
  // [sqrt(omega) X | rho / sqrt(omega)], without forming those rows.
  // D'D over the rows where either column is nonzero, when A is finite.
  // Over d_k's nonzero entries (every entry when A is not finite), each
  // sum once for both of its cells: the products commute exactly.
  c.D.resize(size_t(nr) * nr);
  for (int32_t l = 0; l < nr; ++l)
    for (int32_t k = 0; k <= l; ++k) {
      const double* dk = d_->data + int64_t(k) * M_;
      const double* dl = d_->data + int64_t(l) * M_;
      const int32_t* nz = d_nonzeros_.data() + int64_t(k) * M_;
      const int32_t count = d_counts_[size_t(k)];
      double s = 0.0;
      if (a_finite_) {
        for (int32_t e = 0; e < count; ++e)
          if (dl[nz[e]] != 0.0) s += dk[nz[e]] * dl[nz[e]];
      } else {
        for (int32_t i = 0; i < M_; ++i) s += dk[i] * dl[i];
      }
      c.D[size_t(k) + size_t(l) * nr] = c.D[size_t(l) + size_t(k) * nr] = s;
    }
  c.g.assign(size_t(nr), nullptr);
  for (int32_t k = 1; k < nr; ++k) {
    const int32_t partner = int32_t(at(m_.incidence, p, R[size_t(k)])) - 1;
    c.g[size_t(k)] = G_->data + int64_t(partner) * N_;
  }
  c.tc.assign(target_columns_.begin(), target_columns_.end());
  c.tk.assign(target_coefs_.begin(), target_coefs_.end());
  c.tk2.resize(2 * c.tk.size());
  for (size_t e = 0; e < c.tk.size(); ++e) c.tk2[2 * e] = c.tk2[2 * e + 1] = c.tk[e];
  c.ts.assign(target_starts_.begin(), target_starts_.end());
  // The normal equations take p's own part of rho from rhs: their pass
  // over the rows forms only the parts that scale with a partner, and the
  // part of the term columns when Z'T is not formed (rhs holds none).
  c.partner_ts.assign(partner_starts_.begin(), partner_starts_.end());
  c.scratch.resize(w_ != nullptr ? 4 * size_t(nq) * (nq + 1) + 10 * size_t(nq)
                                  : size_t(nq) * (nq + 1) + 4 * size_t(nq));
  WeightRowInputs partners_only = inputs_of(c, N_, w_);
  partners_only.ts = c.partner_ts.data();
  detail::weight_normal_begin(partners_only, c.scratch.data());
}

void InteractionAls::finish_component(ComponentWeightStep& c) {
  const int32_t nq = c.nq, nr = c.nr;
  const std::vector<int32_t>& S = c.S;
  if (nr == 1) {
    if (c.term_targets)
      for (int32_t a = 0; a < nq; ++a)
        c.rhs[size_t(a)] += w_ != nullptr ? eight_lane_total(c.lanes.data() + 8 * a) : c.lanes[2 * a] + c.lanes[2 * a + 1];
    runtime::resize_1d(rhs_.get(), nq);
    for (int32_t a = 0; a < nq; ++a) rhs_->data[a] = c.rhs[size_t(a)];
    runtime::resize_2d(system_.get(), nq, nq);
    for (int32_t b = 0; b < nq; ++b)
      for (int32_t a = 0; a < nq; ++a)
        at(system_, a, b) = at(ztz_, S[size_t(a)], S[size_t(b)]) * c.dd;
    pivots_work_.resize(size_t(nq));
    runtime::solve_left_in_place(nq, system_->data, nq, pivots_work_.data(), rhs_->data);
    runtime::resize_2d(wsol_.get(), nq, 1);
    for (int32_t a = 0; a < nq; ++a) wsol_->data[a] = rhs_->data[a];
    return;
  }
  const WeightRowInputs in = inputs_of(c, N_, w_);
  const int32_t width = nq + 1, ld = in.ld;
  runtime::resize_2d(normal_.get(), width, width);
  double* const normal = normal_->data;
  detail::weight_normal_end(in, c.scratch.data(), normal);
  for (int32_t a = 0; a < nq; ++a)
    normal[a + int64_t(nq) * width] = normal[nq + int64_t(a) * width] =
        normal[a + int64_t(nq) * width] + c.rhs[size_t(a)];
  if (solve_normal_equations(nq)) return;
  // Nearly dependent weighted columns: the normal equations would lose
  // twice the digits that the factorisation of the rows loses, so the rows
  // themselves are formed and factorised.
  runtime::resize_1d(rows_.get(), int64_t(N_) * ld);
  double* const row = rows_->data;
  const int32_t kept = nr == 2   ? form_weight_rows<2>(in, row)
                       : nr == 3 ? form_weight_rows<3>(in, row)
                                 : form_weight_rows<0>(in, row);
  runtime::resize_2d(x_.get(), kept, nq);
  runtime::resize_2d(y_.get(), kept, 1);
  for (int32_t n = 0; n < kept; ++n) {
    const double* r = rows_->data + int64_t(n) * ld;
    for (int32_t a = 0; a < nq; ++a) x_->data[n + int64_t(a) * kept] = r[a];
    y_->data[n] = r[nq];
  }
  runtime::least_squares_qr(x_, y_, wsol_, &least_squares_);
}

void InteractionAls::component_row_sums(size_t count) {
  // Every component's sums in one pass over the rows, a block at a time, so
  // that the partner and target columns they share are read from cache.
  // A block is four of the sums' own chunks: each call's set-up (the omega
  // coefficients, the kernels of the width) is paid once for four chunks,
  // and the block's columns still fit the second-level cache.
  constexpr int32_t kTargetRows = 256;
  constexpr int32_t kPassRows = 4 * kTargetRows;
  for (int32_t n0 = 0; n0 < N_; n0 += kPassRows) {
    const int32_t n1 = N_ - n0 > kPassRows ? n0 + kPassRows : N_;
    for (size_t i = 0; i < count; ++i) {
      ComponentWeightStep& c = component_steps_[i];
      if (c.nr > 1) {
        WeightRowInputs partners_only = inputs_of(c, N_, w_);
        partners_only.ts = c.partner_ts.data();
        detail::weight_normal_rows(partners_only, n0, n1, c.scratch.data());
      } else if (c.term_targets) {
        for (int32_t r0 = n0; r0 < n1; r0 += kTargetRows)
          detail::add_target_rows(c.x.data(), c.nq, c.tc.data(), c.tk.data(), 0, int32_t(c.tk.size()), r0,
                                  n1 - r0 > kTargetRows ? r0 + kTargetRows : n1, c.lanes.data(), w_);
      }
    }
  }
}

bool InteractionAls::solve_normal_equations(int32_t nq) {
  // The leading nq x nq block of normal_ is X'diag(omega)X, its last column
  // the right-hand side X'rho.
  const int32_t ld = nq + 1;
  runtime::resize_2d(chol_.get(), nq, nq);
  for (int32_t b = 0; b < nq; ++b)
    for (int32_t a = 0; a < nq; ++a) at(chol_, a, b) = normal_->data[a + int64_t(b) * ld];
  // Factorised where it lies: cholesky_upper's arithmetic, without its
  // zeroing of the lower triangle, which nothing below reads.
  if (!runtime::cholesky_factor_in_place(nq, chol_->data, nq)) return false;
  // R(a, a)^2 / S(a, a) is the share of weighted column a that the columns
  // before it leave unexplained; below kDependentShare the normal equations
  // would lose more than about a third of the digits.
  constexpr double kDependentShare = 1e-6;
  for (int32_t a = 0; a < nq; ++a) {
    const double r = at(chol_, a, a), s = normal_->data[a + int64_t(a) * ld];
    if (!(r * r >= kDependentShare * s)) return false;
  }
  runtime::resize_2d(wsol_.get(), nq, 1);
  double* w = wsol_->data;
  const double* rhs = normal_->data + int64_t(nq) * ld;
  // R'R w = X'rho: R'v = X'rho, then R w = v.
  for (int32_t a = 0; a < nq; ++a) {
    double v = rhs[a];
    for (int32_t c = 0; c < a; ++c) v -= at(chol_, c, a) * w[c];
    w[a] = v / at(chol_, a, a);
  }
  for (int32_t a = nq - 1; a >= 0; --a) {
    double v = w[a];
    for (int32_t c = a + 1; c < nq; ++c) v -= at(chol_, a, c) * w[c];
    w[a] = v / at(chol_, a, a);
  }
  return true;
}

void InteractionAls::weights_kronecker(int32_t p, const std::vector<int32_t>& S,
                                       const std::vector<int32_t>& R) {
  const int32_t nq = int32_t(S.size()), nr = int32_t(R.size());
  // G = Gamma0 A - Psi0, literally.
  basic::als::copy_matrix(G_, h_);
  for (int32_t r : R)
    for (int32_t n = 0; n < N_; ++n) at(h_, n, r) = 0.0;
  runtime::matmul(h_, m_.A, resid_);
  for (int32_t i = 0; i < M_; ++i) {
    const bool zeroed = i >= J_ && at(m_.incidence, p, i - J_) != 0.0;
    for (int32_t n = 0; n < N_; ++n) at(resid_, n, i) -= zeroed ? 0.0 : psi(n, i);
  }
  runtime::resize_2d(d_.get(), M_, nr);
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t i = 0; i < M_; ++i)
      at(d_, i, k) = (i == J_ + R[size_t(k)] ? 1.0 : 0.0) - at(m_.A, R[size_t(k)], i);
  copy_columns(m_.Z, S, x_);
  if (nr == 1) {
    double dd = 0.0;
    for (int32_t i = 0; i < M_; ++i) dd += at(d_, i, 0) * at(d_, i, 0);
    runtime::matmul_tn(x_, x_, system_);
    for (int64_t e = 0; e < int64_t(nq) * nq; ++e) system_->data[e] *= dd;
    basic::als::copy_columns(d_, {0}, col_);
    runtime::matvec(resid_, col_, fit_);
    runtime::matmul_tn(x_, fit_, rhs_);
    runtime::resize_1d(rhs_.get(), nq);
    runtime::solve_left(system_, rhs_);
    runtime::resize_2d(wsol_.get(), nq, 1);
    for (int32_t a = 0; a < nq; ++a) wsol_->data[a] = rhs_->data[a];
    return;
  }
  for (int32_t k = 0; k < nr; ++k) {
    basic::als::copy_matrix(x_, y_);
    if (k > 0) {
      const int32_t partner = int32_t(at(m_.incidence, p, R[size_t(k)])) - 1;
      for (int32_t a = 0; a < nq; ++a)
        for (int32_t n = 0; n < N_; ++n) at(y_, n, a) *= at(G_, n, partner);
    }
    basic::als::copy_columns(d_, {k}, col_);
    runtime::resize_1d(col_.get(), M_);
    lint_kron_vector_matrix(col_, y_, kron_);
    if (k == 0) {
      basic::als::copy_matrix(kron_, dsum_);
    } else {
      for (int64_t e = 0; e < runtime::element_count(kron_.get()); ++e)
        dsum_->data[e] += kron_->data[e];
    }
  }
  runtime::resize_2d(gvec_.get(), int64_t(N_) * M_, 1);
  for (int64_t e = 0; e < int64_t(N_) * M_; ++e) gvec_->data[e] = resid_->data[e];
  runtime::least_squares_qr(dsum_, gvec_, wsol_);
}

void InteractionAls::update_weights() {
  std::vector<int32_t>& S = weight_rows_;
  std::vector<int32_t>& R = moving_columns_;
  // Component p's free weights S and the terms R it enters; false when
  // nothing is free (the column keeps its values).
  // (Both fixed for a run: the lists of prepare.)
  auto free_set = [&](int32_t p) {
    const int32_t s0 = free_weight_starts_[size_t(p)], s1 = free_weight_starts_[size_t(p) + 1];
    if (s1 == s0) return false;
    S.assign(free_weights_.begin() + s0, free_weights_.begin() + s1);
    R.assign(moving_sets_.begin() + moving_set_starts_[size_t(p)],
             moving_sets_.begin() + moving_set_starts_[size_t(p) + 1]);
    return true;
  };
  // Each component is solved from the same scores: their row sums are
  // taken in one pass, then each is solved and written in turn.
  size_t count = 0;
  if (!s_.literal) {
    a_finite_ = products_finite(m_.A->data, runtime::element_count(m_.A));
    psi_products_finite_ = ztz_finite_ && products_finite(ztg_->data, int64_t(J_) * Q_);
    for (int32_t p = 0; p < P_; ++p) {
      if (!free_set(p)) continue;
      if (component_steps_.size() <= count) component_steps_.emplace_back();
      prepare_component(p, S, R, component_steps_[count++]);
    }
    component_row_sums(count);
  }
  size_t next = 0;
  for (int32_t p = 0; p < P_; ++p) {
    if (!s_.literal) {
      if (next == count || component_steps_[next].p != p) continue;
      ComponentWeightStep& c = component_steps_[next++];
      finish_component(c);
      S.assign(c.S.begin(), c.S.end());
    } else {
      if (!free_set(p)) continue;
      weights_kronecker(p, S, R);
    }
    const int32_t nq = int32_t(S.size());
    double ff = 0.0;
    if (s_.literal) {
      copy_columns(m_.Z, S, x_);
      runtime::matvec(x_, wsol_, fit_);
      for (int32_t n = 0; n < N_; ++n) ff += fit_->data[n] * fit_->data[n];
    } else {
      // |X w|^2 = w'(Z'Z)(S, S) w.
      for (int32_t a = 0; a < nq; ++a) {
        double row = 0.0;
        for (int32_t b = 0; b < nq; ++b)
          row += at(ztz_, S[size_t(a)], S[size_t(b)]) * wsol_->data[b];
        ff += wsol_->data[a] * row;
      }
    }
    const double s = std::sqrt(ff / n_);
    for (int32_t a = 0; a < nq; ++a) {
      const double w = wsol_->data[a] / s;
      at(m_.W, S[size_t(a)], p) = w;
      at(m_.V, S[size_t(a)], J_ + p) = w;
    }
  }
}

}  // namespace velmora::interaction
