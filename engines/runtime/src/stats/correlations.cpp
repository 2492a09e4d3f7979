#include "velmora/runtime/stats/reductions.h"

#include <cmath>
#include <cstdint>

#include "velmora/runtime/run/engine_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// x := x - mean(x) for K columns at once, each mean summed from row 0 down.
template <int K>
void centre(double* const* col, int64_t n) {
  double s[K];
  for (int q = 0; q < K; ++q) s[q] = col[q][0];
  for (int64_t i = 1; i < n; ++i)
    for (int q = 0; q < K; ++q) s[q] += col[q][i];
  for (int q = 0; q < K; ++q) {
    const double mean = s[q] / static_cast<double>(n);
    for (int64_t i = 0; i < n; ++i) col[q][i] -= mean;
  }
}

// t_q := sum over r of ci[q][r] * cj[r] for K columns ci, each started from
// the product of row 0 and added up from row 1 down.
template <int K>
void cross_sums(const double* cj, const double* const* ci, int64_t n, double* t) {
  double s[K];
  for (int q = 0; q < K; ++q) s[q] = ci[q][0] * cj[0];
  for (int64_t r = 1; r < n; ++r) {
    const double y = cj[r];
    for (int q = 0; q < K; ++q) s[q] += ci[q][r] * y;
  }
  for (int q = 0; q < K; ++q) t[q] = s[q];
}

#if defined(__SSE2__)
// Eight such sums in four register pairs; each lane rounds its product and
// then its sum, as the scalar loop does.
template <>
void cross_sums<8>(const double* cj, const double* const* ci, int64_t n, double* t) {
  const double *c0 = ci[0], *c1 = ci[1], *c2 = ci[2], *c3 = ci[3];
  const double *c4 = ci[4], *c5 = ci[5], *c6 = ci[6], *c7 = ci[7];
  __m128d y = _mm_set1_pd(cj[0]);
  __m128d s0 = _mm_mul_pd(_mm_set_pd(c1[0], c0[0]), y);
  __m128d s1 = _mm_mul_pd(_mm_set_pd(c3[0], c2[0]), y);
  __m128d s2 = _mm_mul_pd(_mm_set_pd(c5[0], c4[0]), y);
  __m128d s3 = _mm_mul_pd(_mm_set_pd(c7[0], c6[0]), y);
  for (int64_t r = 1; r < n; ++r) {
    y = _mm_set1_pd(cj[r]);
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_set_pd(c1[r], c0[r]), y));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_set_pd(c3[r], c2[r]), y));
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_set_pd(c5[r], c4[r]), y));
    s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_set_pd(c7[r], c6[r]), y));
  }
  _mm_storeu_pd(t, s0);
  _mm_storeu_pd(t + 2, s1);
  _mm_storeu_pd(t + 4, s2);
  _mm_storeu_pd(t + 6, s3);
}
#endif

}  // namespace

// Independent sums run side by side; each keeps the order of its own terms,
// so the result does not depend on how many run together.
void column_correlations_in_place(DynArrayF64* X, DynArrayF64* out) {
  const int64_t n = rows(X), p = cols(X);
  resize_2d(out, p, p);
  double* R = out->data;
  for (int64_t k = 0; k < p * p; ++k) R[k] = 0.0;
  double* c = X->data;
  if (n >= 2) {
    int64_t j = 0;
    for (; j + 4 <= p; j += 4) {
      double* cols[4] = {c + j * n, c + (j + 1) * n, c + (j + 2) * n, c + (j + 3) * n};
      centre<4>(cols, n);
    }
    for (; j < p; ++j) {
      double* cols[1] = {c + j * n};
      centre<1>(cols, n);
    }
    const double divisor = static_cast<double>(n - 1);
    double t[8];
    for (j = 0; j < p; ++j) {
      const double* cj = c + j * n;
      // Rows j..p-1 of column j, the diagonal first.
      int64_t i = j;
      for (; i + 8 <= p; i += 8) {
        const double* ci[8];
        for (int q = 0; q < 8; ++q) ci[q] = c + (i + q) * n;
        cross_sums<8>(cj, ci, n, t);
        for (int q = 0; q < 8; ++q) R[(i + q) + j * p] = t[q] / divisor;
      }
      for (; i + 2 <= p; i += 2) {
        const double* ci[2] = {c + i * n, c + (i + 1) * n};
        cross_sums<2>(cj, ci, n, t);
        for (int q = 0; q < 2; ++q) R[(i + q) + j * p] = t[q] / divisor;
      }
      for (; i < p; ++i) {
        const double* ci[1] = {c + i * n};
        cross_sums<1>(cj, ci, n, t);
        R[i + j * p] = t[0] / divisor;
      }
    }
  } else {
    for (int64_t k = 0; k < p * p; ++k) R[k] = nan_value();
  }
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = j + 1; i < p; ++i) {
      const double di = std::sqrt(R[i + i * p]), dj = std::sqrt(R[j + j * p]);
      R[i + j * p] = (R[i + j * p] / di) / dj;
    }
    for (int64_t i = j + 1; i < p; ++i) {
      double v = R[i + j * p];
      if (std::fabs(v) > 1.0) v = v / std::fabs(v);
      R[i + j * p] = v;
      R[j + i * p] = v;
    }
    R[j + j * p] = R[j + j * p] > 0.0 ? 1.0 : nan_value();
  }
}

void correlations_from_cross_products(const DynArrayF64* S, const double* means, int64_t n,
                                      DynArrayF64* out) {
  const int64_t p = rows(S);
  resize_2d(out, p, p);
  double* R = out->data;
  if (n < 2) {
    for (int64_t k = 0; k < p * p; ++k) R[k] = nan_value();
    return;
  }
  const double divisor = static_cast<double>(n - 1), count = static_cast<double>(n);
  for (int64_t j = 0; j < p; ++j)
    for (int64_t i = 0; i < p; ++i) {
      double c = S->data[i + j * p];
      if (means != nullptr) c = c - count * means[i] * means[j];
      R[i + j * p] = c / divisor;
    }
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = j + 1; i < p; ++i) {
      const double di = std::sqrt(R[i + i * p]), dj = std::sqrt(R[j + j * p]);
      double v = (R[i + j * p] / di) / dj;
      if (std::fabs(v) > 1.0) v = v / std::fabs(v);
      R[i + j * p] = v;
      R[j + i * p] = v;
    }
  }
  for (int64_t j = 0; j < p; ++j) R[j + j * p] = R[j + j * p] > 0.0 ? 1.0 : nan_value();
}

void column_correlations(const DynArrayF64* X, DynArrayF64* out, DynArrayF64* centred) {
  resize_2d(centred, rows(X), cols(X));
  const int64_t count = int64_t(rows(X)) * cols(X);
  for (int64_t k = 0; k < count; ++k) centred->data[k] = X->data[k];
  column_correlations_in_place(centred, out);
}

void column_correlations(const DynArrayF64* X, DynArrayF64* out) {
  ArrayHolder<double> centred(2);
  column_correlations(X, out, centred.get());
}

}  // namespace velmora::runtime
