#include "velmora/runtime/stats/reductions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/runtime/linalg/products.h"
#include "velmora/runtime/run/engine_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// The mean of each column, summed from row 0 down in one running sum per
// column; several columns side by side, each lane its own sum.
void column_means(const double* c, int64_t n, int64_t p, double* mean) {
  int64_t j = 0;
#if defined(__SSE2__)
  for (; j + 8 <= p; j += 8) {
    const double* x[8];
    for (int q = 0; q < 8; ++q) x[q] = c + (j + q) * n;
    __m128d s0 = _mm_set_pd(x[1][0], x[0][0]), s1 = _mm_set_pd(x[3][0], x[2][0]);
    __m128d s2 = _mm_set_pd(x[5][0], x[4][0]), s3 = _mm_set_pd(x[7][0], x[6][0]);
    for (int64_t i = 1; i < n; ++i) {
      s0 = _mm_add_pd(s0, _mm_set_pd(x[1][i], x[0][i]));
      s1 = _mm_add_pd(s1, _mm_set_pd(x[3][i], x[2][i]));
      s2 = _mm_add_pd(s2, _mm_set_pd(x[5][i], x[4][i]));
      s3 = _mm_add_pd(s3, _mm_set_pd(x[7][i], x[6][i]));
    }
    _mm_storeu_pd(mean + j, s0);
    _mm_storeu_pd(mean + j + 2, s1);
    _mm_storeu_pd(mean + j + 4, s2);
    _mm_storeu_pd(mean + j + 6, s3);
  }
#endif
  for (; j + 4 <= p; j += 4) {
    const double *x0 = c + j * n, *x1 = x0 + n, *x2 = x1 + n, *x3 = x2 + n;
    double s0 = x0[0], s1 = x1[0], s2 = x2[0], s3 = x3[0];
    for (int64_t i = 1; i < n; ++i) {
      s0 += x0[i];
      s1 += x1[i];
      s2 += x2[i];
      s3 += x3[i];
    }
    mean[j] = s0, mean[j + 1] = s1, mean[j + 2] = s2, mean[j + 3] = s3;
  }
  for (; j < p; ++j) {
    const double* x = c + j * n;
    double s = x[0];
    for (int64_t i = 1; i < n; ++i) s += x[i];
    mean[j] = s;
  }
  for (j = 0; j < p; ++j) mean[j] = mean[j] / static_cast<double>(n);
}

// to := from - mean(from) for every column (to may be from itself): the
// copy of a caller that keeps its data is centred on the way.
void centre(const double* from, double* to, int64_t n, int64_t p) {
  std::vector<double> mean(static_cast<size_t>(p));
  column_means(from, n, p, mean.data());
  for (int64_t j = 0; j < p; ++j) {
    const double* x = from + j * n;
    double* y = to + j * n;
    const double m = mean[size_t(j)];
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128d mm = _mm_set1_pd(m);
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(y + i, _mm_sub_pd(_mm_loadu_pd(x + i), mm));
#endif
    for (; i < n; ++i) y[i] = x[i] - m;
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


}  // namespace

namespace {

// Every cross-product is the one sequential sum over the rows, from row 0
// down; the product kernel forms all of them at once, at the kernel's width,
// with the same terms in the same order. It starts each sum from +0.0 where
// the plain sum starts from the first product, which differs only in a sum
// whose every product is -0.0: the only sums the kernel leaves at zero are
// therefore summed again as the plain loop does, to keep the sign.
// The columns of `from` (n x p) are centred into X, which may hold them.
void correlations_centred_into(const double* from, int64_t n, int64_t p, DynArrayF64* X, DynArrayF64* out) {
  double* c = X->data;
  if (n < 2) {
    if (from != c) std::copy(from, from + n * p, c);
    resize_2d(out, p, p);
    for (int64_t k = 0; k < p * p; ++k) out->data[k] = nan_value();
  } else {
    centre(from, c, n, p);
    matmul_tn(X, X, out);
    double* R = out->data;
    const double divisor = static_cast<double>(n - 1);
    for (int64_t j = 0; j < p; ++j)
      for (int64_t i = j; i < p; ++i) {
        double t = R[i + j * p];
        if (t == 0.0) {
          const double* ci[1] = {c + i * n};
          cross_sums<1>(c + j * n, ci, n, &t);
        }
        R[i + j * p] = t / divisor;
      }
  }
  double* R = out->data;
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

}  // namespace

void column_correlations_in_place(DynArrayF64* X, DynArrayF64* out) {
  correlations_centred_into(X->data, rows(X), cols(X), X, out);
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
  correlations_centred_into(X->data, rows(X), cols(X), centred, out);
}

void column_correlations(const DynArrayF64* X, DynArrayF64* out) {
  ArrayHolder<double> centred(2);
  column_correlations(X, out, centred.get());
}

}  // namespace velmora::runtime
