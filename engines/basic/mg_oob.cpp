#include "mg_oob.h"

#include <cmath>
#include <vector>

#include <velmora/runtime.h>

#include "mg_product_nonzero.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::basic {

using namespace velmora::runtime;

void mg_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                          const DynArrayF64* L, double Jd, double Pd, double Cd, double* overall,
                          double* structural, double* measurement) {
  MgOobScratch scratch;
  mg_prediction_errors(Zoob, W, A, L, Jd, Pd, Cd, overall, structural, measurement, scratch);
}

void mg_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                          const DynArrayF64* L, double Jd, double Pd, double Cd, double* overall,
                          double* structural, double* measurement, MgOobScratch& scratch) {
  const int32_t J = int32_t(Jd), P = int32_t(Pd), C = int32_t(Cd), JP = J + P;
  const int32_t n = rows(Zoob);
  if (n == 0) {
    *measurement = 0.0 / Jd;
    *structural = 0.0 / Pd;
    *overall = 0.0 / double(JP);
    return;
  }
  DynArrayF64 *F0 = scratch.F0, *F = scratch.F, *V = scratch.V, *VL = scratch.VL, *FA = scratch.FA;
  matmul_nonzero_terms(Zoob, W, F0);
  // Standardised over every row of a column, other groups' rows included.
  zscore_columns(F0, F);
  const double root_n = std::sqrt(double(n));
  {
    int64_t k = 0;
    const int64_t count = element_count(F);
#if defined(__SSE2__)
    const __m128d r = _mm_set1_pd(root_n);
    for (; k + 2 <= count; k += 2) _mm_storeu_pd(F->data + k, _mm_div_pd(_mm_loadu_pd(F->data + k), r));
#endif
    for (; k < count; ++k) F->data[k] /= root_n;
  }
  // Every column of V = [Z_1 F_1 .. Z_C F_C] belongs to one group's
  // indicators or components; the product reads them in place.
  std::vector<const double*>& columns = scratch.V_columns;
  columns.clear();
  for (int32_t g = 1; g <= C; ++g) {
    for (int32_t j = 1; j <= J; ++j) columns.push_back(Zoob->data + int64_t((g - 1) * J + j - 1) * n);
    for (int32_t p = 1; p <= P; ++p) columns.push_back(F->data + int64_t((g - 1) * P + p - 1) * n);
  }
  if (!matmul_nonzero_terms_of_columns(columns, n, L, VL)) {
    resize_2d(V, n, int64_t(JP) * C);
    for (int64_t c = 0; c < int64_t(columns.size()); ++c)
      for (int32_t r = 0; r < n; ++r) V->data[c * n + r] = columns[size_t(c)][r];
    matmul_nonzero_terms(V, L, VL);
  }
  matmul_nonzero_terms(F, A, FA);
  // The squared-error sum of each variable, four variables side by side,
  // each summed over the rows in order.
  std::vector<double>& d = scratch.errors;
  d.assign(size_t(JP), 0.0);
  const int64_t ld_vl = rows(VL), ld_fa = rows(FA);
  int32_t v = 0;
  for (; v + 4 <= JP; v += 4) {
    const double *x0 = VL->data + v * ld_vl, *x1 = x0 + ld_vl, *x2 = x1 + ld_vl, *x3 = x2 + ld_vl;
    const double *y0 = FA->data + v * ld_fa, *y1 = y0 + ld_fa, *y2 = y1 + ld_fa, *y3 = y2 + ld_fa;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int32_t r = 0; r < n; ++r) {
      const double e0 = x0[r] - y0[r], e1 = x1[r] - y1[r], e2 = x2[r] - y2[r], e3 = x3[r] - y3[r];
      s0 += e0 * e0;
      s1 += e1 * e1;
      s2 += e2 * e2;
      s3 += e3 * e3;
    }
    d[size_t(v)] = s0, d[size_t(v + 1)] = s1, d[size_t(v + 2)] = s2, d[size_t(v + 3)] = s3;
  }
  for (; v < JP; ++v) {
    const double *x = VL->data + v * ld_vl, *y = FA->data + v * ld_fa;
    double s = 0;
    for (int32_t r = 0; r < n; ++r) {
      const double e = x[r] - y[r];
      s += e * e;
    }
    d[size_t(v)] = s;
  }
  double sum_m = 0, sum_s = 0, sum_all = 0;
  for (int32_t w = 1; w <= JP; ++w) {
    const double dw = d[size_t(w - 1)] / Cd;
    sum_all += dw;
    (w <= J ? sum_m : sum_s) += dw;
  }
  *measurement = sum_m / Jd;
  *structural = sum_s / Pd;
  *overall = sum_all / double(JP);
}

}  // namespace velmora::basic
