#include "reg_prediction_errors.h"

#include <cmath>

#include <velmora/runtime/builders.h>
#include <velmora/runtime/products.h>

namespace velmora::regularized {

using namespace velmora::runtime;

namespace {

// First and last row (0-based; first > last when none) holding a nonzero
// cell in columns c0..c0+J-1. The groups' rows are stacked, so every row
// between them is the group's; a row that is 0 in its whole block adds
// nothing to any sum.
void group_rows(const DynArrayF64* X, int64_t c0, int64_t J, int64_t* first, int64_t* last) {
  const int64_t n = rows(X);
  *first = n;
  *last = -1;
  for (int64_t c = c0; c < c0 + J; ++c) {
    const double* col = X->data + c * n;
    for (int64_t r = 0; r < n; ++r)
      if (col[r] != 0) {
        if (r < *first) *first = r;
        if (r > *last) *last = r;
      }
  }
}

}  // namespace

void reg_prediction_errors(const DynArrayF64* oob, const DynArrayF64* W, const DynArrayF64* A,
                           double Jd, double Pd, double Cd, double* overall, double* structural,
                           double* measurement, RegOobScratch* scratch) {
  RegOobScratch own;
  RegOobScratch& s = scratch != nullptr ? *scratch : own;
  const int64_t J = whole_extent(Jd), P = whole_extent(Pd), C = whole_extent(Cd);
  const int64_t n = rows(oob);
  s.errors.assign(size_t(J + P), 0.0);
  for (int64_t g = 0; g < C && n > 0; ++g) {
    int64_t first = 0, last = 0;
    group_rows(oob, g * J, J, &first, &last);
    if (first > last) continue;
    const int64_t ng = last - first + 1;
    resize_2d(s.Zg.get(), ng, J);
    for (int64_t c = 0; c < J; ++c)
      for (int64_t r = 0; r < ng; ++r) s.Zg->data[c * ng + r] = oob->data[(g * J + c) * n + first + r];
    resize_2d(s.Wg.get(), J, P);
    for (int64_t p = 0; p < P; ++p)
      for (int64_t j = 0; j < J; ++j) s.Wg->data[p * J + j] = elem(W, g * J + j + 1, g * P + p + 1);
    matmul(s.Zg, s.Wg, s.Fg);
    double* F = s.Fg->data;
    for (int64_t p = 0; p < P; ++p) {
      double ssq = 0;
      for (int64_t r = 0; r < ng; ++r) ssq += F[p * ng + r] * F[p * ng + r];
      const double length = std::sqrt(ssq);
      const double d = length == 0 ? 1.0 : length;
      for (int64_t r = 0; r < ng; ++r) F[p * ng + r] /= d;
    }
    const double* Z = s.Zg->data;
    for (int64_t r = 0; r < ng; ++r) {
      for (int64_t j = 0; j < J; ++j) {
        double predicted = 0;
        for (int64_t p = 0; p < P; ++p) predicted += F[p * ng + r] * elem(A, g * P + p + 1, j + 1);
        const double e = Z[j * ng + r] - predicted;
        s.errors[size_t(j)] += e * e;
      }
      for (int64_t q = 0; q < P; ++q) {
        double predicted = 0;
        for (int64_t p = 0; p < P; ++p) predicted += F[p * ng + r] * elem(A, g * P + p + 1, J + q + 1);
        const double e = F[q * ng + r] - predicted;
        s.errors[size_t(J + q)] += e * e;
      }
    }
  }
  double all = 0, m = 0, st = 0;
  for (int64_t k = 0; k < J + P; ++k) {
    const double e = s.errors[size_t(k)] / Cd;
    all += e;
    (k < J ? m : st) += e;
  }
  *measurement = m / Jd;
  *structural = st / Pd;
  *overall = all / (Jd + Pd);
}

}  // namespace velmora::regularized
