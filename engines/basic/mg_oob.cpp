#include "mg_oob.h"

#include <cmath>

#include <velmora/runtime.h>

#include "mg_product_nonzero.h"
#include "mg_zscores.h"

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
  zscore_columns_interleaved(F0, F);
  const double root_n = std::sqrt(double(n));
  for (int64_t k = 0; k < element_count(F); ++k) F->data[k] /= root_n;
  // Every column of V belongs to one group's indicators or components.
  resize_2d(V, n, int64_t(JP) * C);
  for (int32_t g = 1; g <= C; ++g) {
    for (int32_t j = 1; j <= J; ++j)
      for (int32_t r = 1; r <= n; ++r) elem(V, r, (g - 1) * JP + j) = elem(Zoob, r, (g - 1) * J + j);
    for (int32_t p = 1; p <= P; ++p)
      for (int32_t r = 1; r <= n; ++r)
        elem(V, r, (g - 1) * JP + J + p) = elem(F, r, (g - 1) * P + p);
  }
  matmul_nonzero_terms(V, L, VL);
  matmul_nonzero_terms(F, A, FA);
  double sum_m = 0, sum_s = 0, sum_all = 0;
  for (int32_t v = 1; v <= JP; ++v) {
    double d = 0;
    for (int32_t r = 1; r <= n; ++r) {
      const double e = elem(VL, r, v) - elem(FA, r, v);
      d += e * e;
    }
    d /= Cd;
    sum_all += d;
    (v <= J ? sum_m : sum_s) += d;
  }
  *measurement = sum_m / Jd;
  *structural = sum_s / Pd;
  *overall = sum_all / double(JP);
}

}  // namespace velmora::basic
