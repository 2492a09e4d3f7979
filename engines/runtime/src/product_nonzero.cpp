#include "velmora/runtime/product_nonzero.h"

#include <cstdint>
#include <vector>

#include "velmora/runtime/products.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

bool all_finite(const double* a, int64_t n) {
  // x - x is 0 for a finite x and NaN otherwise, and a NaN stays in its
  // sum: four independent sums keep the pass branch-free and short.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] - a[i];
    s1 += a[i + 1] - a[i + 1];
    s2 += a[i + 2] - a[i + 2];
    s3 += a[i + 3] - a[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] - a[i];
  return s0 + s1 + s2 + s3 == 0.0;
}

// p[i] := p[i] + a[i] * y, where the first term of a column adds to +0.0
// itself: the running sums of the full product start there.
void add_term(const double* __restrict a, double y, int64_t m, bool started, double* __restrict p) {
  int64_t i = 0;
#if defined(__SSE2__)
  // Two rows per lane pair: each lane rounds the product, then the sum.
  const __m128d yy = _mm_set1_pd(y);
  if (started) {
    for (; i + 4 <= m; i += 4) {
      const __m128d s0 = _mm_add_pd(_mm_loadu_pd(p + i), _mm_mul_pd(_mm_loadu_pd(a + i), yy));
      const __m128d s1 = _mm_add_pd(_mm_loadu_pd(p + i + 2), _mm_mul_pd(_mm_loadu_pd(a + i + 2), yy));
      _mm_storeu_pd(p + i, s0);
      _mm_storeu_pd(p + i + 2, s1);
    }
  } else {
    const __m128d zero = _mm_setzero_pd();
    for (; i + 4 <= m; i += 4) {
      _mm_storeu_pd(p + i, _mm_add_pd(zero, _mm_mul_pd(_mm_loadu_pd(a + i), yy)));
      _mm_storeu_pd(p + i + 2, _mm_add_pd(zero, _mm_mul_pd(_mm_loadu_pd(a + i + 2), yy)));
    }
  }
#endif
  for (; i < m; ++i) p[i] = (started ? p[i] : 0.0) + a[i] * y;
}

// Rows r0 .. r0 + m - 1 of one column of A B over the nonzero factors of
// b_column; column(l) is column l of A.
template <class Column>
void sum_nonzero_terms(Column column, const double* b_column, int64_t k, int64_t r0, int64_t m,
                       double* __restrict out) {
  bool started = false;
  for (int64_t l = 0; l < k; ++l) {
    const double y = b_column[l];
    if (y == 0.0) continue;
    add_term(column(l) + r0, y, m, started, out);
    started = true;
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

}  // namespace velmora::runtime
