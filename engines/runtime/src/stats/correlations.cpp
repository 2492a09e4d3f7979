#include "velmora/runtime/stats/reductions.h"

#include <cmath>
#include <cstdint>

#include "velmora/runtime/linalg/products.h"
#include "velmora/runtime/run/engine_state.h"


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


}  // namespace

// Every cross-product is the one sequential sum over the rows, from row 0
// down; the product kernel forms all of them at once, at the kernel's width,
// with the same terms in the same order. It starts each sum from +0.0 where
// the plain sum starts from the first product, which differs only in a sum
// whose every product is -0.0: the only sums the kernel leaves at zero are
// therefore summed again as the plain loop does, to keep the sign.
void column_correlations_in_place(DynArrayF64* X, DynArrayF64* out) {
  const int64_t n = rows(X), p = cols(X);
  double* c = X->data;
  if (n < 2) {
    resize_2d(out, p, p);
    for (int64_t k = 0; k < p * p; ++k) out->data[k] = nan_value();
  } else {
    int64_t j = 0;
    for (; j + 4 <= p; j += 4) {
      double* cols[4] = {c + j * n, c + (j + 1) * n, c + (j + 2) * n, c + (j + 3) * n};
      centre<4>(cols, n);
    }
    for (; j < p; ++j) {
      double* cols[1] = {c + j * n};
      centre<1>(cols, n);
    }
    matmul_tn(X, X, out);
    double* R = out->data;
    const double divisor = static_cast<double>(n - 1);
    for (j = 0; j < p; ++j)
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
