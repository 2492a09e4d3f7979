#include "velmora/runtime/linalg/product_nonzero.h"

#include <cmath>

#include <cstdint>
#include <vector>

#include "velmora/runtime/linalg/products.h"
#include "velmora/runtime/stats/reductions.h"
#include "velmora/runtime/linalg/simd_width.h"

#include "linalg/wide_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

bool all_finite(const double* a, int64_t n) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) return wide::all_finite_avx512(a, n);
  if (width == SimdWidth::avx2) return wide::all_finite_avx2(a, n);
  // x - x is 0 for a finite x and NaN otherwise, and a NaN stays in its
  // sum: independent sums keep the pass branch-free and short.
  int64_t i = 0;
#if defined(__SSE2__)
  __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  for (; i + 8 <= n; i += 8) {
    const __m128d x0 = _mm_loadu_pd(a + i), x1 = _mm_loadu_pd(a + i + 2);
    const __m128d x2 = _mm_loadu_pd(a + i + 4), x3 = _mm_loadu_pd(a + i + 6);
    s0 = _mm_add_pd(s0, _mm_sub_pd(x0, x0));
    s1 = _mm_add_pd(s1, _mm_sub_pd(x1, x1));
    s2 = _mm_add_pd(s2, _mm_sub_pd(x2, x2));
    s3 = _mm_add_pd(s3, _mm_sub_pd(x3, x3));
  }
  alignas(16) double lanes[2];
  _mm_store_pd(lanes, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
  double s = lanes[0] + lanes[1];
#else
  double s = 0.0;
#endif
  for (; i < n; ++i) s += a[i] - a[i];
  return s == 0.0;
}

namespace {

// p[i] := p[i] + a_t[i] * y_t for t = 0..n-1 in order (the sums of several
// terms formed in one pass over the rows), where p[i] starts at +0.0 when
// the column has no term yet: the running sums of the full product start
// there.
void add_terms(const double* const* a, const double* y, int n, int64_t m, bool started, double* __restrict p) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) return wide::add_terms_avx512(a, y, n, m, started, p);
  if (width == SimdWidth::avx2) return wide::add_terms_avx2(a, y, n, m, started, p);
  int64_t i = 0;
#if defined(__SSE2__)
  // Two rows per lane pair: each lane rounds the product, then the sum.
  for (; i + 4 <= m; i += 4) {
    __m128d s0 = started ? _mm_loadu_pd(p + i) : _mm_setzero_pd();
    __m128d s1 = started ? _mm_loadu_pd(p + i + 2) : _mm_setzero_pd();
    for (int t = 0; t < n; ++t) {
      const __m128d yy = _mm_set1_pd(y[t]);
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a[t] + i), yy));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a[t] + i + 2), yy));
    }
    _mm_storeu_pd(p + i, s0);
    _mm_storeu_pd(p + i + 2, s1);
  }
#endif
  for (; i < m; ++i) {
    double s = started ? p[i] : 0.0;
    for (int t = 0; t < n; ++t) s = s + a[t][i] * y[t];
    p[i] = s;
  }
}

void add_term(const double* a, double y, int64_t m, bool started, double* p) { add_terms(&a, &y, 1, m, started, p); }

// sum_nonzero_terms for M rows: every sum held at once, the terms added in
// order from +0 as add_terms adds them, with none of its set-up per term.
template <int M, class Column>
void sum_few_rows(Column column, const double* b_column, int64_t k, int64_t r0, double* __restrict out) {
  double s[M];
#pragma GCC unroll 8
  for (int i = 0; i < M; ++i) s[i] = 0.0;
  for (int64_t l = 0; l < k; ++l) {
    const double y = b_column[l];
    if (y == 0.0) continue;
    const double* a = column(l) + r0;
#pragma GCC unroll 8
    for (int i = 0; i < M; ++i) s[i] = s[i] + a[i] * y;
  }
#pragma GCC unroll 8
  for (int i = 0; i < M; ++i) out[i] = s[i];
}

// Rows r0 .. r0 + m - 1 of one column of A B over the nonzero factors of
// b_column; column(l) is column l of A.
template <class Column>
void sum_nonzero_terms(Column column, const double* b_column, int64_t k, int64_t r0, int64_t m,
                       double* __restrict out) {
  // A few rows (a component block's rows of a small factor): every sum held
  // at once, the terms added in order from +0 as add_terms adds them, with
  // none of its set-up per term.
  switch (m) {
    case 1: return sum_few_rows<1>(column, b_column, k, r0, out);
    case 2: return sum_few_rows<2>(column, b_column, k, r0, out);
    case 3: return sum_few_rows<3>(column, b_column, k, r0, out);
    case 4: return sum_few_rows<4>(column, b_column, k, r0, out);
    case 5: return sum_few_rows<5>(column, b_column, k, r0, out);
    case 6: return sum_few_rows<6>(column, b_column, k, r0, out);
    case 7: return sum_few_rows<7>(column, b_column, k, r0, out);
    case 8: return sum_few_rows<8>(column, b_column, k, r0, out);
    default: break;
  }
  // The terms go through the rows a few at a time, each row's sum in its
  // register from one term to the next.
  constexpr int kTerms = 8;
  const double* a[kTerms];
  double y[kTerms];
  int held = 0;
  bool started = false;
  for (int64_t l = 0; l <= k; ++l) {
    if (l < k && b_column[l] != 0.0) {
      a[held] = column(l) + r0;
      y[held++] = b_column[l];
    }
    if (held == kTerms || (l == k && held > 0)) {
      add_terms(a, y, held, m, started, out);
      started = true;
      held = 0;
    }
  }
  if (!started)
    for (int64_t i = 0; i < m; ++i) out[i] = 0.0;
}

// P = A B over the nonzero cells of B; column(l) is column l of A, m values.
template <class Column>
void product_of_columns(Column column, int64_t m, int64_t k, const DynArrayF64* b, DynArrayF64* p) {
  const int64_t n = runtime::cols(b);
  runtime::resize_2d(p, m, n);
  // P is a record of its own, apart from both operands.
  for (int64_t j = 0; j < n; ++j) sum_nonzero_terms(column, b->data + j * k, k, 0, m, p->data + j * m);
}

}  // namespace

void matmul_nonzero_terms(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int64_t m = runtime::rows(a), k = runtime::cols(a);
  if (runtime::rows(b) != k || !all_finite(a->data, runtime::element_count(a))) {
    runtime::matmul(a, b, p);
    return;
  }
  product_of_columns([a, m](int64_t l) { return a->data + l * m; }, m, k, b, p);
}

void matmul_tn_nonzero_terms(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int64_t m = runtime::rows(a), n = runtime::cols(a), q = runtime::cols(b);
  if (runtime::rows(b) != m || !all_finite(b->data, runtime::element_count(b))) {
    runtime::matmul_tn(a, b, p);
    return;
  }
  runtime::resize_2d(p, n, q);
  for (int64_t i = 0; i < n; ++i) {
    const double* ai = a->data + i * m;
    // The column's first and last nonzero rows bound its sums.
    int64_t first = 0, last = m;
    while (first < m && ai[first] == 0.0) ++first;
    while (last > first && ai[last - 1] == 0.0) --last;
    for (int64_t j = 0; j < q; ++j) {
      const double* bj = b->data + j * m;
      double s = 0.0;
      for (int64_t l = first; l < last; ++l)
        if (ai[l] != 0.0) s = s + ai[l] * bj[l];
      p->data[j * n + i] = s;
    }
  }
}

bool matmul_nonzero_terms_of_columns(const std::vector<const double*>& a, int64_t m, const DynArrayF64* b,
                                     DynArrayF64* p, bool known_finite) {
  const int64_t k = int64_t(a.size());
  if (runtime::rows(b) != k || !(known_finite || columns_finite(a.data(), k, m))) return false;
  product_of_columns([&a](int64_t l) { return a[size_t(l)]; }, m, k, b, p);
  return true;
}

void nonzero_terms_of_rows(const double* const* a, const double* b_column, int64_t k, int64_t r0,
                           int64_t m, double* out) {
  sum_nonzero_terms([a](int64_t l) { return a[l]; }, b_column, k, r0, m, out);
}

namespace {

// The baseline's form: a chunk of each column's rows formed, then their
// squared errors summed.
// b null: column q of A B is a[q] itself, read in place.
void squared_error_sums_of_chunks(const double* const* a, const double* b, int64_t kb, int64_t ldb,
                                  const double* const* c, const double* e, int64_t ke, int64_t lde, int64_t n,
                                  int64_t cols, double* s) {
  constexpr int64_t kColumns = 8, kRows = 128;
  double p[kColumns][kRows], q[kColumns][kRows];
  const double* p_at[kColumns];
  const double* q_at[kColumns];
  for (int64_t k = 0; k < kColumns; ++k) p_at[k] = p[k], q_at[k] = q[k];
  for (int64_t v = 0; v < cols; v += kColumns) {
    const int64_t width = cols - v < kColumns ? cols - v : kColumns;
    for (int64_t r0 = 0; r0 < n; r0 += kRows) {
      const int64_t m = n - r0 < kRows ? n - r0 : kRows;
      for (int64_t k = 0; k < width; ++k) {
        if (b == nullptr)
          p_at[k] = a[v + k] + r0;
        else
          nonzero_terms_of_rows(a, b + (v + k) * ldb, kb, r0, m, p[k]);
        nonzero_terms_of_rows(c, e + (v + k) * lde, ke, r0, m, q[k]);
      }
      add_squared_differences(p_at, q_at, width, m, s + v);
    }
  }
}

// Terms of one call of the wide form, its columns together.
constexpr int kWideTerms = 96;

// Lists the nonzero terms of `cols` columns (column k of the factors at
// f + k ld, k terms each); false when they are more than kWideTerms.
bool list_terms(const double* const* a, const double* f, int64_t k, int64_t ld, int cols, const double** at,
                double* y, int* first) {
  int held = 0;
  first[0] = 0;
  for (int q = 0; q < cols; ++q) {
    const double* fq = f + q * ld;
    for (int64_t l = 0; l < k; ++l) {
      if (fq[l] == 0.0) continue;
      if (held == kWideTerms) return false;
      at[held] = a[l];
      y[held++] = fq[l];
    }
    first[q + 1] = held;
  }
  return true;
}

}  // namespace

void squared_error_sums(const double* const* a, const double* b, int64_t kb, int64_t ldb, const double* const* c,
                        const double* e, int64_t ke, int64_t lde, int64_t n, int64_t count, double* out) {
  for (int64_t k = 0; k < count; ++k) out[k] = 0.0;
  add_squared_error_sums(a, b, kb, ldb, c, e, ke, lde, n, count, out);
}

void add_squared_error_sums(const double* const* a, const double* b, int64_t kb, int64_t ldb,
                            const double* const* c, const double* e, int64_t ke, int64_t lde, int64_t n,
                            int64_t count, double* out) {
  const SimdWidth width = simd_width();
  const int lanes = width == SimdWidth::avx512 ? 8 : width == SimdWidth::avx2 ? 4 : 0;
  if (lanes == 0) {
    squared_error_sums_of_chunks(a, b, kb, ldb, c, e, ke, lde, n, count, out);
    return;
  }
  // Each column's nonzero terms listed once, then the rows in one pass with
  // no column formed.
  const double* pa[kWideTerms];
  const double* qa[kWideTerms];
  double py[kWideTerms], qy[kWideTerms];
  int pf[9], qf[9];
  for (int64_t v = 0; v < count; v += lanes) {
    const int cols = int(count - v < lanes ? count - v : lanes);
    const bool direct = b == nullptr;
    if ((!direct && !list_terms(a, b + v * ldb, kb, ldb, cols, pa, py, pf)) ||
        !list_terms(c, e + v * lde, ke, lde, cols, qa, qy, qf)) {
      if (direct) squared_error_sums_of_chunks(a + v, nullptr, 0, 0, c, e + v * lde, ke, lde, n, cols, out + v);
      else squared_error_sums_of_chunks(a, b + v * ldb, kb, ldb, c, e + v * lde, ke, lde, n, cols, out + v);
      continue;
    }
    if (direct && width == SimdWidth::avx512) wide::column_error_sums_avx512(a + v, qa, qy, qf, cols, n, out + v);
    else if (direct) wide::column_error_sums_avx2(a + v, qa, qy, qf, cols, n, out + v);
    else if (width == SimdWidth::avx512) wide::squared_error_sums_avx512(pa, py, pf, qa, qy, qf, cols, n, out + v);
    else wide::squared_error_sums_avx2(pa, py, pf, qa, qy, qf, cols, n, out + v);
  }
}

void squared_error_sums_of_columns(const double* const* a, const double* const* c, const double* e, int64_t ke,
                                   int64_t lde, int64_t n, int64_t count, double* out) {
  squared_error_sums(a, nullptr, 0, 0, c, e, ke, lde, n, count, out);
}

void add_scaled_column(const double* a, double y, int64_t m, double* p) { add_term(a, y, m, true, p); }

void subtract_scaled_column(const double* a, double y, int64_t m, double* p) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d yy = _mm_set1_pd(y);
  for (; i + 4 <= m; i += 4) {
    const __m128d s0 = _mm_sub_pd(_mm_loadu_pd(p + i), _mm_mul_pd(_mm_loadu_pd(a + i), yy));
    const __m128d s1 = _mm_sub_pd(_mm_loadu_pd(p + i + 2), _mm_mul_pd(_mm_loadu_pd(a + i + 2), yy));
    _mm_storeu_pd(p + i, s0);
    _mm_storeu_pd(p + i + 2, s1);
  }
#endif
  for (; i < m; ++i) p[i] = p[i] - a[i] * y;
}

void offset_scaled_column(const double* a, double y, double c, int64_t m, double* p) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d yy = _mm_set1_pd(y), cc = _mm_set1_pd(c);
  for (; i + 4 <= m; i += 4) {
    _mm_storeu_pd(p + i, _mm_add_pd(cc, _mm_mul_pd(_mm_loadu_pd(a + i), yy)));
    _mm_storeu_pd(p + i + 2, _mm_add_pd(cc, _mm_mul_pd(_mm_loadu_pd(a + i + 2), yy)));
  }
#endif
  for (; i < m; ++i) p[i] = c + a[i] * y;
}

void scaled_column(const double* a, double y, int64_t m, double* p) { add_term(a, y, m, false, p); }

void difference_column(const double* a, const double* b, int64_t m, double* p) {
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= m; i += 4) {
    _mm_storeu_pd(p + i, _mm_sub_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    _mm_storeu_pd(p + i + 2, _mm_sub_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
  }
#endif
  for (; i < m; ++i) p[i] = a[i] - b[i];
}

bool columns_finite(const double* const* a, int64_t k, int64_t m) {
  for (int64_t l = 0; l < k; ++l)
    if (!all_finite(a[l], m)) return false;
  return true;
}

bool product_terms_within(const DynArrayF64* a, const DynArrayF64* b, double bound) {
  const int64_t m = rows(a), k = cols(a), n = cols(b);
  if (rows(b) != k) return false;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      double sum = 0;
      for (int64_t l = 0; l < k; ++l) sum += std::fabs(a->data[l * m + i]) * std::fabs(b->data[j * k + l]);
      if (!(sum <= bound)) return false;
    }
  return true;
}

}  // namespace velmora::runtime
