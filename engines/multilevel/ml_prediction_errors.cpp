#include "ml_prediction_errors.h"

#include <cmath>
#include <limits>

#include <velmora/runtime/linalg/product_nonzero.h>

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

// The squared-error sum of one variable over rows first .. end: y its
// column, coef its P coefficients, each prediction summed over the
// components in order from +0.0.
double squared_error(const double* y, const double* coef, const double* F, int64_t n, int64_t P,
                     int64_t first, int64_t end) {
  double acc = 0;
  for (int64_t i = first; i < end; ++i) {
    double pred = 0;
    for (int64_t p = 0; p < P; ++p) pred += F[p * n + i] * coef[p];
    const double e = y[i] - pred;
    acc += e * e;
  }
  return acc;
}

#if defined(__SSE2__)
// The same sums of four variables side by side, two to a lane pair, with
// Q (the P components) known here so that the coefficient pairs stay in
// registers: every lane does the scalar steps of its variable.
template <int Q>
void squared_errors_four(const double* const* y, const double* const* coef, const double* F, int64_t n,
                         int64_t first, int64_t end, double* sums) {
  __m128d c0[Q], c1[Q];
  for (int p = 0; p < Q; ++p) {
    c0[p] = _mm_set_pd(coef[1][p], coef[0][p]);
    c1[p] = _mm_set_pd(coef[3][p], coef[2][p]);
  }
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
  for (int64_t i = first; i < end; ++i) {
    __m128d p0 = _mm_setzero_pd(), p1 = _mm_setzero_pd();
    for (int p = 0; p < Q; ++p) {
      const __m128d f = _mm_set1_pd(F[p * n + i]);
      p0 = _mm_add_pd(p0, _mm_mul_pd(f, c0[p]));
      p1 = _mm_add_pd(p1, _mm_mul_pd(f, c1[p]));
    }
    const __m128d e0 = _mm_sub_pd(_mm_set_pd(y[1][i], y[0][i]), p0);
    const __m128d e1 = _mm_sub_pd(_mm_set_pd(y[3][i], y[2][i]), p1);
    s0 = _mm_add_pd(s0, _mm_mul_pd(e0, e0));
    s1 = _mm_add_pd(s1, _mm_mul_pd(e1, e1));
  }
  _mm_storel_pd(sums, s0);
  _mm_storeh_pd(sums + 1, s0);
  _mm_storel_pd(sums + 2, s1);
  _mm_storeh_pd(sums + 3, s1);
}
#endif

// Four variables' sums; false when P has no side-by-side form here.
bool squared_errors_of_four(const double* const* y, const double* const* coef, const double* F,
                            int64_t n, int64_t P, int64_t first, int64_t end, double* sums) {
#if defined(__SSE2__)
  switch (P) {
    case 1: squared_errors_four<1>(y, coef, F, n, first, end, sums); return true;
    case 2: squared_errors_four<2>(y, coef, F, n, first, end, sums); return true;
    case 3: squared_errors_four<3>(y, coef, F, n, first, end, sums); return true;
    case 4: squared_errors_four<4>(y, coef, F, n, first, end, sums); return true;
    case 5: squared_errors_four<5>(y, coef, F, n, first, end, sums); return true;
    case 6: squared_errors_four<6>(y, coef, F, n, first, end, sums); return true;
    default: break;
  }
#endif
  (void)y, (void)coef, (void)F, (void)n, (void)P, (void)first, (void)end, (void)sums;
  return false;
}

// The three averages of the columns' squared-error sums d (J + P).
void error_averages(const double* d, int64_t J, int64_t P, double* overall, double* structural,
                    double* measurement) {
  const int64_t JP = J + P;
  double sm = 0, ss = 0, so = 0;
  for (int64_t v = 0; v < J; ++v) sm += d[v];
  for (int64_t v = J; v < JP; ++v) ss += d[v];
  for (int64_t v = 0; v < JP; ++v) so += d[v];
  *measurement = sm / double(J);
  *structural = ss / double(P);
  *overall = so / double(JP);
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
      if (!squared_errors_of_four(y, coef, F->data, n, P, first, end, sums))
        for (int q = 0; q < 4; ++q) sums[q] = squared_error(y[q], coef[q], F->data, n, P, first, end);
      for (int q = 0; q < 4; ++q) d[v + q] += sums[q];
    }
    for (; v < JP; ++v) d[v] += squared_error(column(v), coefficients(v), F->data, n, P, first, end);
    first = end;
  }
  error_averages(d, J, P, overall, structural, measurement);
}

bool ml_prediction_errors_from_products(const MlSampleProducts& oob, const DynArrayF64* W,
                                        const DynArrayF64* group_loadings, const DynArrayF64* group_paths,
                                        int32_t C, MlOobWork& work, double* overall, double* structural,
                                        double* measurement) {
  const int64_t J = rows(W), P = cols(W), JP = J + P;
  const int64_t ld_c = rows(group_loadings), ld_b = rows(group_paths);
  if (C < 1 || oob.size.size() != size_t(C) || oob.cross.size() != size_t(C * J * J) ||
      oob.sums.size() != size_t(C * J) || ld_c < P * C || ld_b < P * C || cols(group_loadings) != J ||
      cols(group_paths) != P)
    return false;
  // Indicator v's observed column is X e_v, a component's none beyond its
  // score: [I | 0], J x (J + P).
  work.observed.assign(size_t(J * JP), 0.0);
  for (int64_t v = 0; v < J; ++v) work.observed[size_t(v * J + v)] = 1.0;
  // Group g's scores against each variable, P x (J + P): -C_g beside
  // I - B_g, the column's own score less its prediction.
  work.scores.resize(size_t(C * P * JP));
  work.blocks.resize(size_t(C));
  for (int32_t g = 0; g < C; ++g) {
    double* a = work.scores.data() + size_t(g) * size_t(P * JP);
    const int64_t r0 = int64_t(g) * P;
    for (int64_t v = 0; v < JP; ++v)
      for (int64_t p = 0; p < P; ++p) {
        const double coef = v < J ? group_loadings->data[v * ld_c + r0 + p] : group_paths->data[(v - J) * ld_b + r0 + p];
        a[v * P + p] = (v - J == p ? 1.0 : 0.0) - coef;
      }
    runtime::OobProductBlock& b = work.blocks[size_t(g)];
    b.gram = oob.cross.data() + size_t(g) * size_t(J * J);
    b.ld_gram = J;
    b.column_sums = oob.sums.data() + size_t(g * J);
    b.rows = double(oob.size[size_t(g)]);
    b.weights = W->data;
    b.ld_weights = J;
    b.observed = work.observed.data();
    b.ld_observed = J;
    b.scores = a;
    b.ld_scores = P;
  }
  work.d.resize(size_t(JP));
  // The rows' scores are X W over all out-of-bag rows, each column scaled
  // to unit length about 0 (X is centred).
  const runtime::OobScoreScaling scaling{false, true};
  if (!runtime::oob_product_errors(work.blocks.data(), C, J, P, JP, scaling, work.d.data(), work.products))
    return false;
  error_averages(work.d.data(), J, P, overall, structural, measurement);
  return true;
}

}  // namespace velmora::multilevel
