#include "mg_oob.h"

#include <cmath>
#include <vector>

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/centred_moments.h>
#include <velmora/runtime/linalg/product_nonzero.h>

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

// Rows taken at a time: the values of four variables stay in the
// first-level cache while their squares are summed.
constexpr int64_t kRowChunk = 256;

// Standardised scores to unit length: each value divided by sqrt(n), a real
// division, so that every form of the errors gives the same bits.
void divide_by_root_rows(DynArrayF64* F, int64_t n) {
  const double root_n = std::sqrt(double(n));
  int64_t k = 0;
  const int64_t count = element_count(F);
#if defined(__SSE2__)
  const __m128d r = _mm_set1_pd(root_n);
  for (; k + 2 <= count; k += 2) _mm_storeu_pd(F->data + k, _mm_div_pd(_mm_loadu_pd(F->data + k), r));
#endif
  for (; k < count; ++k) F->data[k] /= root_n;
}

}  // namespace

void mg_squared_errors(const double* const* V, const DynArrayF64* L, const double* const* F,
                       const DynArrayF64* A, int64_t n, int64_t JP, double* d) {
  squared_error_sums(V, L->data, rows(L), rows(L), F, A->data, rows(A), rows(A), n, JP, d);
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
  divide_by_root_rows(F, n);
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

namespace {

// s[q] += e[q][r]^2 for r < m in row order, the four sums side by side.
void sum_squares_of_four(const double (*e)[kRowChunk], int64_t m, double* s) {
  int64_t r = 0;
#if defined(__SSE2__)
  __m128d s01 = _mm_set_pd(s[1], s[0]), s23 = _mm_set_pd(s[3], s[2]);
  for (; r + 2 <= m; r += 2) {
    const __m128d e0 = _mm_load_pd(e[0] + r), e1 = _mm_load_pd(e[1] + r);
    const __m128d e2 = _mm_load_pd(e[2] + r), e3 = _mm_load_pd(e[3] + r);
    const __m128d a01 = _mm_unpacklo_pd(e0, e1), b01 = _mm_unpackhi_pd(e0, e1);
    const __m128d a23 = _mm_unpacklo_pd(e2, e3), b23 = _mm_unpackhi_pd(e2, e3);
    s01 = _mm_add_pd(s01, _mm_mul_pd(a01, a01));
    s23 = _mm_add_pd(s23, _mm_mul_pd(a23, a23));
    s01 = _mm_add_pd(s01, _mm_mul_pd(b01, b01));
    s23 = _mm_add_pd(s23, _mm_mul_pd(b23, b23));
  }
  _mm_storel_pd(s + 0, s01), _mm_storeh_pd(s + 1, s01);
  _mm_storel_pd(s + 2, s23), _mm_storeh_pd(s + 3, s23);
#endif
  for (; r < m; ++r)
    for (int32_t q = 0; q < 4; ++q) s[q] += e[q][r] * e[q][r];
}

// The three errors from the column error sums d (J + P of them).
void errors_of_sums(const std::vector<double>& d, int32_t J, int32_t P, double Cd, double* overall,
                    double* structural, double* measurement) {
  double sum_m = 0, sum_s = 0, sum_all = 0;
  for (int32_t w = 1; w <= J + P; ++w) {
    const double dw = d[size_t(w - 1)] / Cd;
    sum_all += dw;
    (w <= J ? sum_m : sum_s) += dw;
  }
  *measurement = sum_m / double(J);
  *structural = sum_s / double(P);
  *overall = sum_all / double(J + P);
}

}  // namespace

void mg_counts_out_of_bag_rows(const runtime::DrawnSample& s, const double* by_rows, const double* centre,
                               DynArrayF64* out) {
  const int64_t J = int64_t(s.oob_offsets.size()), n = s.oob_count.empty() ? 0 : s.oob_count[0];
  resize_2d(out, n, J);
  scaled_rows(by_rows, J, J, s.out_of_bag_rows.data(), 0, n, centre, s.oob_offsets.data(),
              s.oob_unit_coefficients.data(), out->data, n);
}

bool mg_prediction_errors_of_counts(const runtime::DrawnSample& s, const double* by_rows, const double* centre,
                                    const DynArrayF64* W, const DynArrayF64* A, const DynArrayF64* L, double Jd,
                                    double Pd, double Cd, double* overall, double* structural,
                                    double* measurement, MgOobScratch& scratch) {
  const int32_t J = int32_t(Jd), P = int32_t(Pd), JP = J + P;
  if (!s.counts_form || s.group_count != 1 || Cd != 1.0 || s.oob_count.size() != 1 || J < 1 || P < 1 ||
      int64_t(s.oob_offsets.size()) != J || by_rows == nullptr || centre == nullptr)
    return false;
  const int64_t n = s.oob_count[0];
  if (n == 0) {
    *measurement = 0.0 / Jd;
    *structural = 0.0 / Pd;
    *overall = 0.0 / double(JP);
    return true;
  }
  // The shapes under which the whole rows take the product form.
  if (rows(W) != J || cols(W) != P || rows(L) != JP || cols(L) < JP || rows(A) != P || cols(A) < JP)
    return false;
  std::vector<double>& block = scratch.rows_block;
  block.resize(size_t(J) * size_t(kRowChunk));
  std::vector<const double*>& columns = scratch.block_columns;
  columns.resize(size_t(JP));
  for (int32_t j = 0; j < J; ++j) columns[size_t(j)] = block.data() + int64_t(j) * kRowChunk;
  const int32_t* left = s.out_of_bag_rows.data();
  const double *offsets = s.oob_offsets.data(), *coefficients = s.oob_unit_coefficients.data();
  // The scores Zoob W, whole (their moments are over all n rows); standardised in place.
  DynArrayF64* F = scratch.F0;
  resize_2d(F, n, P);
  const int64_t ldw = rows(W);
  for (int64_t r0 = 0; r0 < n; r0 += kRowChunk) {
    const int64_t m = n - r0 < kRowChunk ? n - r0 : kRowChunk;
    scaled_rows(by_rows, J, J, left + r0, 0, m, centre, offsets, coefficients, block.data(), kRowChunk);
    if (!columns_finite(columns.data(), J, m)) return false;
    for (int32_t p = 0; p < P; ++p)
      nonzero_terms_of_rows(columns.data(), W->data + int64_t(p) * ldw, J, 0, m, F->data + int64_t(p) * n + r0);
  }
  zscore_columns(F, F);
  divide_by_root_rows(F, n);
  F_columns(F, n, scratch.F_columns);
  if (!columns_finite(scratch.F_columns.data(), P, n)) return false;
  std::vector<double>& d = scratch.errors;
  d.assign(size_t(JP), 0.0);
  std::vector<const double*>& f = scratch.F_columns;
  for (int64_t r0 = 0; r0 < n; r0 += kRowChunk) {
    const int64_t m = n - r0 < kRowChunk ? n - r0 : kRowChunk;
    scaled_rows(by_rows, J, J, left + r0, 0, m, centre, offsets, coefficients, block.data(), kRowChunk);
    for (int32_t p = 0; p < P; ++p) columns[size_t(J + p)] = f[size_t(p)] = F->data + int64_t(p) * n + r0;
    add_squared_error_sums(columns.data(), L->data, rows(L), rows(L), f.data(), A->data, rows(A), rows(A), m, JP,
                           d.data());
  }
  errors_of_sums(d, J, P, Cd, overall, structural, measurement);
  return true;
}

namespace {

// The terms of variable v's sums over the groups, group after group in the
// order they are added: off(g, p) L((g, J+p), v), then -(off(g, p)
// A((g, p), v)), each only where its factor of L or A is nonzero. A term is
// the same product whichever group's sum it enters, and subtracting a value
// is adding its negation, so group h's sum adds every term of another group.
void other_groups_terms(const DynArrayF64* L, const DynArrayF64* A, const double* off, int32_t v, int32_t J,
                        int32_t P, int32_t C, std::vector<int32_t>& groups, std::vector<double>& terms) {
  const int32_t JP = J + P;
  const double* l = L->data + int64_t(v) * rows(L);
  const double* a = A->data + int64_t(v) * rows(A);
  groups.clear();
  terms.clear();
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t p = 0; p < P; ++p) {
      const double k = off[size_t(g) * P + p];
      const double lv = l[int64_t(g) * JP + J + p], av = a[int64_t(g) * P + p];
      if (lv != 0.0) {
        groups.push_back(g);
        terms.push_back(k * lv);
      }
      if (av != 0.0) {
        groups.push_back(g);
        terms.push_back(-(k * av));
      }
    }
  }
}

double other_groups_sum(const std::vector<int32_t>& groups, const std::vector<double>& terms, int32_t h) {
  double c = 0.0;
  const size_t n = terms.size();
  for (size_t t = 0; t < n; ++t)
    if (groups[t] != h) c += terms[t];
  return c;
}

}  // namespace

double mg_other_groups_term(const DynArrayF64* L, const DynArrayF64* A, const double* off, int32_t h, int32_t v,
                            int32_t J, int32_t P, int32_t C) {
  std::vector<int32_t> groups;
  std::vector<double> terms;
  other_groups_terms(L, A, off, v, J, P, C, groups, terms);
  return other_groups_sum(groups, terms, h);
}

void mg_prediction_errors_by_group(const DynArrayF64* Zoob, const double* group_rows, int32_t group_count,
                                   const DynArrayF64* W, const DynArrayF64* A, const DynArrayF64* L,
                                   double Jd, double Pd, double Cd, double* overall, double* structural,
                                   double* measurement, MgOobScratch& scratch) {
  const int32_t J = int32_t(Jd), P = int32_t(Pd), C = int32_t(Cd), JP = J + P;
  const int64_t n = rows(Zoob);
  bool blocks = C > 1 && group_rows != nullptr && group_count >= C && J >= 1 && P >= 1 &&
                cols(Zoob) == int64_t(J) * C && rows(W) == int64_t(J) * C && cols(W) == int64_t(P) * C &&
                rows(A) == int64_t(P) * C && cols(A) >= JP && rows(L) == int64_t(JP) * C && cols(L) >= JP;
  int64_t total = 0;
  for (int32_t g = 0; g < C && blocks; ++g) {
    const double count = group_rows[g];
    blocks = count >= 0 && count == std::floor(count) && count <= double(n);
    if (blocks) total += int64_t(count);
  }
  if (!blocks || total != n || n == 0) {
    mg_prediction_errors(Zoob, W, A, L, Jd, Pd, Cd, overall, structural, measurement, scratch);
    return;
  }
  // F0 and F hold, n x P, each row's scores on its own group's components.
  DynArrayF64 *F0 = scratch.F0, *F = scratch.F;
  resize_2d(F0, n, P);
  resize_2d(F, n, P);
  std::vector<double>& off = scratch.off_rows;  // C x P: a score column's value off its group's rows
  off.assign(size_t(C) * size_t(P), 0.0);
  const double nd = double(n), root_n = std::sqrt(nd);
  const int64_t ldw = rows(W);
  int64_t first = 0;
  for (int32_t g = 0; g < C; ++g) {
    const int64_t ng = int64_t(group_rows[g]);
    for (int32_t p = 0; p < P; ++p) {
      double* f0 = F0->data + int64_t(p) * n + first;
      for (int64_t r = 0; r < ng; ++r) f0[r] = 0.0;
      const double* w = W->data + (int64_t(g) * P + p) * ldw + int64_t(g) * J;
      for (int32_t j = 0; j < J; ++j) {
        if (w[j] == 0.0) continue;
        add_scaled_column(Zoob->data + (int64_t(g) * J + j) * n + first, w[j], ng, f0);
      }
      // Mean and population deviation over all n rows, the other groups'
      // rows counting as zeros.
      double sum = 0.0;
      for (int64_t r = 0; r < ng; ++r) sum += f0[r];
      const double mean = sum / nd;
      double ssq = 0.0;
      for (int64_t r = 0; r < ng; ++r) ssq += (f0[r] - mean) * (f0[r] - mean);
      ssq += double(n - ng) * (mean * mean);
      const double dev = std::sqrt(ssq / nd), sd = dev == 0.0 ? 1.0 : dev;
      double* f = F->data + int64_t(p) * n + first;
      for (int64_t r = 0; r < ng; ++r) f[r] = ((f0[r] - mean) / sd) / root_n;
      off[size_t(g) * P + p] = ((0.0 - mean) / sd) / root_n;
    }
    first += ng;
  }
  // Row r of group h predicts variable v by its own terms and by the other
  // groups' constant score values: c_h(v) = sum over g != h, p of
  // off(g, p) (L((g, J+p), v) - A((g, p), v)). Four variables are formed a
  // chunk of rows at a time and their squared errors summed side by side;
  // each variable's terms and sums keep their order.
  std::vector<double>& d = scratch.errors;
  d.assign(size_t(JP), 0.0);
  const int64_t ldl = rows(L), lda = rows(A);
  std::vector<const double*>& x = scratch.V_columns;
  // Every group's constant term of every variable, c_h(v) at h JP + v.
  std::vector<double>& other = scratch.other_sums;
  other.resize(size_t(C) * size_t(JP));
  {
    std::vector<int32_t>& term_groups = scratch.other_groups;
    std::vector<double>& terms = scratch.other_values;
    for (int32_t v = 0; v < JP; ++v) {
      other_groups_terms(L, A, off.data(), v, J, P, C, term_groups, terms);
      for (int32_t h = 0; h < C; ++h) other[size_t(h) * JP + v] = other_groups_sum(term_groups, terms, h);
    }
  }
  first = 0;
  for (int32_t h = 0; h < C; ++h) {
    const int64_t nh = int64_t(group_rows[h]);
    x.clear();
    for (int32_t u = 0; u < J; ++u) x.push_back(Zoob->data + (int64_t(h) * J + u) * n + first);
    for (int32_t p = 0; p < P; ++p) x.push_back(F->data + int64_t(p) * n + first);
    for (int32_t v0 = 0; v0 < JP; v0 += 4) {
      const int32_t width = JP - v0 < 4 ? JP - v0 : 4;
      double c[4] = {0, 0, 0, 0}, s[4] = {0, 0, 0, 0};
      for (int32_t q = 0; q < width; ++q) {
        c[q] = other[size_t(h) * JP + v0 + q];
        s[q] = d[size_t(v0 + q)];
      }
      for (int64_t r0 = 0; r0 < nh; r0 += kRowChunk) {
        const int64_t m = nh - r0 < kRowChunk ? nh - r0 : kRowChunk;
        alignas(16) double e[4][kRowChunk];
        for (int32_t q = 0; q < width; ++q) {
          const int32_t v = v0 + q;
          const double* l = L->data + int64_t(v) * ldl + int64_t(h) * JP;
          const double* a = A->data + int64_t(v) * lda + int64_t(h) * P;
          double* eq = e[q];
          // The constant, then the terms: the first one added as it is filled in.
          int32_t u = 0;
          while (u < JP && l[u] == 0.0) ++u;
          if (u < JP) {
            runtime::offset_scaled_column(x[size_t(u)] + r0, l[u], c[q], m, eq);
            ++u;
          } else {
            for (int64_t r = 0; r < m; ++r) eq[r] = c[q];
          }
          for (; u < JP; ++u)
            if (l[u] != 0.0) add_scaled_column(x[size_t(u)] + r0, l[u], m, eq);
          for (int32_t p = 0; p < P; ++p)
            if (a[p] != 0.0) runtime::subtract_scaled_column(x[size_t(J + p)] + r0, a[p], m, eq);
        }
        if (width == 4) sum_squares_of_four(e, m, s);
        else
          for (int32_t q = 0; q < width; ++q)
            for (int64_t r = 0; r < m; ++r) s[q] += e[q][r] * e[q][r];
      }
      for (int32_t q = 0; q < width; ++q) d[size_t(v0 + q)] = s[q];
    }
    first += nh;
  }
  errors_of_sums(d, J, P, Cd, overall, structural, measurement);
}

}  // namespace velmora::basic
