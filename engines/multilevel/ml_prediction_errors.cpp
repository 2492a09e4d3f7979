#include "ml_prediction_errors.h"

#include <cmath>
#include <limits>

#include <velmora/runtime/product_nonzero.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

bool counts_fit(const double* counts, int32_t C, int64_t n) {
  double total = 0;
  for (int32_t g = 0; g < C; ++g) {
    const double c = counts[g];
    if (!(c >= 0) || c != std::trunc(c)) return false;
    total += c;
  }
  return total == double(n);
}

// The squared-error sums of variables v .. v + K - 1 over rows first .. end:
// y[q] the column of variable v + q, coef[q] its P coefficients. Each sum
// runs over the rows in order as a scalar loop would, two variables to a
// lane pair, every prediction summed over the components in order from +0.0.
template <int K>
void squared_errors(const double* const* y, const double* const* coef, const double* F, int64_t n,
                    int64_t P, int64_t first, int64_t end, double* sums) {
#if defined(__SSE2__)
  static_assert(K % 2 == 0, "variables come in pairs");
  constexpr int H = K / 2;
  __m128d c[H][8];
  const bool held = P <= 8;  // the coefficient pairs kept at hand
  for (int h = 0; h < H && held; ++h)
    for (int64_t p = 0; p < P; ++p) c[h][p] = _mm_set_pd(coef[2 * h + 1][p], coef[2 * h][p]);
  __m128d s[H];
  for (int h = 0; h < H; ++h) s[h] = _mm_setzero_pd();
  for (int64_t i = first; i < end; ++i) {
    __m128d pred[H];
    for (int h = 0; h < H; ++h) pred[h] = _mm_setzero_pd();
    for (int64_t p = 0; p < P; ++p) {
      const __m128d f = _mm_set1_pd(F[p * n + i]);
      for (int h = 0; h < H; ++h) {
        const __m128d k = held ? c[h][p] : _mm_set_pd(coef[2 * h + 1][p], coef[2 * h][p]);
        pred[h] = _mm_add_pd(pred[h], _mm_mul_pd(f, k));
      }
    }
    for (int h = 0; h < H; ++h) {
      const __m128d e = _mm_sub_pd(_mm_set_pd(y[2 * h + 1][i], y[2 * h][i]), pred[h]);
      s[h] = _mm_add_pd(s[h], _mm_mul_pd(e, e));
    }
  }
  for (int h = 0; h < H; ++h) {
    _mm_storel_pd(sums + 2 * h, s[h]);
    _mm_storeh_pd(sums + 2 * h + 1, s[h]);
  }
#else
  for (int q = 0; q < K; ++q) {
    double acc = 0;
    for (int64_t i = first; i < end; ++i) {
      double pred = 0;
      for (int64_t p = 0; p < P; ++p) pred += F[p * n + i] * coef[q][p];
      const double e = y[q][i] - pred;
      acc += e * e;
    }
    sums[q] = acc;
  }
#endif
}

template <>
void squared_errors<1>(const double* const* y, const double* const* coef, const double* F, int64_t n,
                       int64_t P, int64_t first, int64_t end, double* sums) {
  double acc = 0;
  for (int64_t i = first; i < end; ++i) {
    double pred = 0;
    for (int64_t p = 0; p < P; ++p) pred += F[p * n + i] * coef[0][p];
    const double e = y[0][i] - pred;
    acc += e * e;
  }
  sums[0] = acc;
}

}  // namespace

void ml_prediction_errors(const DynArrayF64* X, const DynArrayF64* W,
                          const DynArrayF64* group_loadings, const DynArrayF64* group_paths,
                          const double* counts, int32_t C, MlOobWork& work, double* overall,
                          double* structural, double* measurement) {
  const int64_t n = rows(X), J = cols(X), P = cols(W), JP = J + P;
  const int64_t ld_c = rows(group_loadings), ld_b = rows(group_paths);
  if (!counts_fit(counts, C, n) || rows(W) != J || ld_c < P * C || ld_b < P * C ||
      cols(group_loadings) != J || cols(group_paths) != P) {
    *overall = *structural = *measurement = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // Scores over all out-of-bag rows, every column scaled to unit length.
  DynArrayF64* F = work.F;
  matmul_nonzero_terms(X, W, F);
  for (int64_t p = 0; p < P; ++p) {
    double ss = 0;
    for (int64_t i = 0; i < n; ++i) ss += F->data[p * n + i] * F->data[p * n + i];
    const double s = std::sqrt(ss);
    for (int64_t i = 0; i < n; ++i) F->data[p * n + i] = F->data[p * n + i] / s;
  }
  work.d.assign(size_t(JP), 0.0);
  double* d = work.d.data();
  int64_t first = 0;
  for (int32_t g = 0; g < C; ++g) {
    const int64_t end = first + int64_t(counts[g]);
    const int64_t r0 = int64_t(g) * P;
    // Column v of [X, F] against F_g times column v of [C_g | B_g].
    auto column = [&](int64_t v) { return v < J ? X->data + v * n : F->data + (v - J) * n; };
    auto coefficients = [&](int64_t v) {
      return v < J ? group_loadings->data + v * ld_c + r0 : group_paths->data + (v - J) * ld_b + r0;
    };
    const double* y[4];
    const double* coef[4];
    double sums[4];
    int64_t v = 0;
    for (; v + 4 <= JP; v += 4) {
      for (int q = 0; q < 4; ++q) y[q] = column(v + q), coef[q] = coefficients(v + q);
      squared_errors<4>(y, coef, F->data, n, P, first, end, sums);
      for (int q = 0; q < 4; ++q) d[v + q] += sums[q];
    }
    for (; v < JP; ++v) {
      y[0] = column(v), coef[0] = coefficients(v);
      squared_errors<1>(y, coef, F->data, n, P, first, end, sums);
      d[v] += sums[0];
    }
    first = end;
  }
  double sm = 0, ss = 0, so = 0;
  for (int64_t v = 0; v < J; ++v) sm += d[v];
  for (int64_t v = J; v < JP; ++v) ss += d[v];
  for (int64_t v = 0; v < JP; ++v) so += d[v];
  *measurement = sm / double(J);
  *structural = ss / double(P);
  *overall = so / double(JP);
}

}  // namespace velmora::multilevel
