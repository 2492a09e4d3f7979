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

namespace {

// The columns of F, read in place.
void F_columns(const DynArrayF64* F, int64_t n, std::vector<const double*>& out) {
  out.clear();
  for (int64_t c = 0; c < cols(F); ++c) out.push_back(F->data + c * n);
}

// Rows taken at a time: the predictions of four variables stay in the
// first-level cache while their squared errors are summed.
constexpr int64_t kRowChunk = 256;

}  // namespace

// Four variables are summed side by side.
void mg_squared_errors(const double* const* V, const DynArrayF64* L, const double* const* F,
                       const DynArrayF64* A, int64_t n, int64_t JP, double* d) {
  const int64_t kv = rows(L), kf = rows(A);
  double vl[4][kRowChunk], fa[4][kRowChunk];
  for (int64_t v = 0; v < JP; v += 4) {
    const int64_t width = JP - v < 4 ? JP - v : 4;
    double s[4] = {0, 0, 0, 0};
    for (int64_t r0 = 0; r0 < n; r0 += kRowChunk) {
      const int64_t m = n - r0 < kRowChunk ? n - r0 : kRowChunk;
      for (int64_t q = 0; q < width; ++q) {
        nonzero_terms_of_rows(V, L->data + (v + q) * kv, kv, r0, m, vl[q]);
        nonzero_terms_of_rows(F, A->data + (v + q) * kf, kf, r0, m, fa[q]);
      }
      if (width == 4) {
        double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
        for (int64_t r = 0; r < m; ++r) {
          const double e0 = vl[0][r] - fa[0][r], e1 = vl[1][r] - fa[1][r];
          const double e2 = vl[2][r] - fa[2][r], e3 = vl[3][r] - fa[3][r];
          s0 += e0 * e0;
          s1 += e1 * e1;
          s2 += e2 * e2;
          s3 += e3 * e3;
        }
        s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3;
      } else {
        for (int64_t q = 0; q < width; ++q)
          for (int64_t r = 0; r < m; ++r) {
            const double e = vl[q][r] - fa[q][r];
            s[q] += e * e;
          }
      }
    }
    for (int64_t q = 0; q < width; ++q) d[v + q] = s[q];
  }
}

namespace {

// The same sums from the formed products VL and FA.
void squared_errors_of_products(const DynArrayF64* VL, const DynArrayF64* FA, int64_t n, int64_t JP,
                                double* d) {
  const int64_t ld_vl = rows(VL), ld_fa = rows(FA);
  for (int64_t v = 0; v < JP; ++v) {
    const double *x = VL->data + v * ld_vl, *y = FA->data + v * ld_fa;
    double s = 0;
    for (int64_t r = 0; r < n; ++r) {
      const double e = x[r] - y[r];
      s += e * e;
    }
    d[v] = s;
  }
}

}  // namespace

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
  std::vector<double>& d = scratch.errors;
  d.assign(size_t(JP), 0.0);
  const int64_t k = int64_t(columns.size());
  if (rows(L) == k && cols(L) >= JP && rows(A) == cols(F) && cols(A) >= JP &&
      columns_finite(columns.data(), k, n)) {
    F_columns(F, n, scratch.F_columns);
    mg_squared_errors(columns.data(), L, scratch.F_columns.data(), A, n, JP, d.data());
  } else {
    // A value that is not finite, or operands of other shapes: the products
    // as the runtime forms them.
    resize_2d(V, n, k);
    for (int64_t c = 0; c < k; ++c)
      for (int32_t r = 0; r < n; ++r) V->data[c * n + r] = columns[size_t(c)][r];
    matmul_nonzero_terms(V, L, VL);
    matmul_nonzero_terms(F, A, FA);
    squared_errors_of_products(VL, FA, n, JP, d.data());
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
