#include "ml_prediction_errors.h"

#include <cmath>
#include <limits>

#include <velmora/runtime/products.h>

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
  matmul(X, W, F);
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
    for (int64_t v = 0; v < JP; ++v) {
      // Column v of [X, F] against F_g times column v of [C_g | B_g].
      const bool indicator = v < J;
      const double* y = indicator ? X->data + v * n : F->data + (v - J) * n;
      const double* coef = indicator ? group_loadings->data + v * ld_c + r0
                                     : group_paths->data + (v - J) * ld_b + r0;
      double s = 0;
      for (int64_t i = first; i < end; ++i) {
        double pred = 0;
        for (int64_t p = 0; p < P; ++p) pred += F->data[p * n + i] * coef[p];
        const double e = y[i] - pred;
        s += e * e;
      }
      d[v] += s;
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
