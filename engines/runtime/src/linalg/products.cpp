/*
 * Forms matrix products by describing each operand to one shared kernel as a pointer and two
 * strides, so a transpose or a block of a larger array needs no copy. Arrays are column-major: the
 * next row is 1 double away and the next column a full row count away. The entry points that use
 * the kernel resize the result, fill a ProductOperands and run it. The triangular product
 * upper_times_column has loops of its own and may decline by returning false.
 */
#include "velmora/runtime/linalg/products.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora/runtime/linalg/block_products.h"

#include "linalg/product_kernel.h"

namespace velmora::runtime {

using detail::ProductOperands;

// The inner length comes from a alone, so cols(a) must equal rows(b).
void matmul(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int32_t m = rows(a), k = cols(a), n = cols(b);
  resize_2d(p, m, n);
  ProductOperands op;
  op.rows = m, op.cols = n, op.inner = k;
  op.a = a->data, op.a_row = 1, op.a_inner = m;
  op.b = b->data, op.b_inner = 1, op.b_col = rows(b);
  op.p = p->data, op.ldp = m;
  detail::product_kernel(op);
}

// Swapping a's two strides reads it as its transpose. With a 3 x 2 a, row 1 and inner index 2 of
// a' is a->data[1 * 3 + 2], the last element.
void matmul_tn(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int32_t m = rows(a), n = cols(a), q = cols(b);
  resize_2d(p, n, q);
  ProductOperands op;
  op.rows = n, op.cols = q, op.inner = m;
  op.a = a->data, op.a_row = m, op.a_inner = 1;
  op.b = b->data, op.b_inner = 1, op.b_col = rows(b);
  op.p = p->data, op.ldp = n;
  // Holds when both operands are the same storage read in the same shape, so the result is a'a,
  // which equals its own transpose.
  op.symmetric = a->data == b->data && n == q && rows(b) == m;
  detail::product_kernel(op);
}

// Here b is the transposed operand: one inner step crosses a whole column of b, n doubles.
void matmul_nt(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int32_t m = rows(a), k = cols(a), n = rows(b);
  resize_2d(p, m, n);
  ProductOperands op;
  op.rows = m, op.cols = n, op.inner = k;
  op.a = a->data, op.a_row = 1, op.a_inner = m;
  op.b = b->data, op.b_inner = n, op.b_col = 1;
  op.p = p->data, op.ldp = m;
  detail::product_kernel(op);
}

// Returns false with p untouched when the shapes do not fit, n is not positive or x has a
// non-finite entry. The part of u below the diagonal must hold stored zeros, because a block reads
// its first columns in all of its rows.
bool upper_times_column(const DynArrayF64* u, const DynArrayF64* x, DynArrayF64* p) {
  const int32_t n = rows(u);
  if (cols(u) != n || rows(x) != n || cols(x) != 1 || n <= 0) return false;
  const double* xv = x->data;
  // Zero times an infinity or NaN is NaN, so leaving out the zero columns matches the full product
  // only while x is finite.
  for (int32_t l = 0; l < n; ++l)
    if (!std::isfinite(xv[l])) return false;
  resize_2d(p, n, 1);
  double* y = p->data;
  // The product kernel's column pass (eight rows at a time, then four, then
  // one, each row's sum over l in order), every block of rows starting at
  // its first row: the columns before it are zero in all of its rows.
  int32_t i = 0;
#if defined(__SSE2__)
  // With n = 13 and SSE2, this loop takes rows 0 to 7, the next one rows 8 to 11 and the last one
  // row 12.
  for (; i + 8 <= n; i += 8) {
    __m128d c0 = _mm_setzero_pd(), c1 = _mm_setzero_pd(), c2 = _mm_setzero_pd(), c3 = _mm_setzero_pd();
    for (int32_t l = i; l < n; ++l) {
      const __m128d yl = _mm_set1_pd(xv[l]);
      const double* al = u->data + i + int64_t(l) * n;
      c0 = _mm_add_pd(c0, _mm_mul_pd(_mm_loadu_pd(al), yl));
      c1 = _mm_add_pd(c1, _mm_mul_pd(_mm_loadu_pd(al + 2), yl));
      c2 = _mm_add_pd(c2, _mm_mul_pd(_mm_loadu_pd(al + 4), yl));
      c3 = _mm_add_pd(c3, _mm_mul_pd(_mm_loadu_pd(al + 6), yl));
    }
    _mm_storeu_pd(y + i, c0), _mm_storeu_pd(y + i + 2, c1);
    _mm_storeu_pd(y + i + 4, c2), _mm_storeu_pd(y + i + 6, c3);
  }
#endif
  for (; i + 4 <= n; i += 4) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int32_t l = i; l < n; ++l) {
      const double yl = xv[l];
      const double* al = u->data + i + int64_t(l) * n;
      s0 = s0 + al[0] * yl;
      s1 = s1 + al[1] * yl;
      s2 = s2 + al[2] * yl;
      s3 = s3 + al[3] * yl;
    }
    y[i] = s0, y[i + 1] = s1, y[i + 2] = s2, y[i + 3] = s3;
  }
  for (; i < n; ++i) {
    double s = 0.0;
    for (int32_t l = i; l < n; ++l) s = s + u->data[i + int64_t(l) * n] * xv[l];
    y[i] = s;
  }
  return true;
}

void matvec(const DynArrayF64* a, const DynArrayF64* x, DynArrayF64* y) {
  const int32_t m = rows(a), n = cols(a);
  resize_1d(y, m);
  ProductOperands op;
  op.rows = m, op.cols = 1, op.inner = n;
  op.a = a->data, op.a_row = 1, op.a_inner = m;
  op.b = x->data, op.b_inner = 1, op.b_col = 0;
  op.p = y->data, op.ldp = m;
  detail::product_kernel(op);
}

void row_block_cross_products(const DynArrayF64* z, int64_t first, int64_t count, DynArrayF64* s) {
  const int32_t m = rows(z), n = cols(z);
  resize_2d(s, n, n);
  ProductOperands op;
  op.rows = n, op.cols = n, op.inner = int(count);
  // The block begins at zero-based row `first`, yet its columns stay m apart, the height of the
  // whole z.
  op.a = z->data + first, op.a_row = m, op.a_inner = 1;
  op.b = z->data + first, op.b_inner = 1, op.b_col = m;
  op.p = s->data, op.ldp = n;
  op.symmetric = true;
  detail::product_kernel(op);
}

void column_block_cross_products(const DynArrayF64* z, int64_t first, int64_t count, int64_t c0, int64_t n,
                                 DynArrayF64* s) {
  const int32_t m = rows(z);
  resize_2d(s, n, n);
  ProductOperands op;
  op.rows = int(n), op.cols = int(n), op.inner = int(count);
  // Both offsets are zero-based: with m = 10, first = 2 and c0 = 3 the block starts at element 32.
  op.a = z->data + first + c0 * m, op.a_row = m, op.a_inner = 1;
  op.b = op.a, op.b_inner = 1, op.b_col = m;
  op.p = s->data, op.ldp = n;
  op.symmetric = true;
  detail::product_kernel(op);
}

void row_block_column_sums(const DynArrayF64* z, int64_t first, int64_t count, DynArrayF64* s) {
  const int32_t m = rows(z), n = cols(z);
  resize_1d(s, n);
  static const double kOne = 1.0;
  ProductOperands op;
  op.rows = n, op.cols = 1, op.inner = int(count);
  op.a = z->data + first, op.a_row = m, op.a_inner = 1;
  // Both steps are zero, so each inner index reads the same 1.0 and the product becomes a plain
  // column sum.
  op.b = &kOne, op.b_inner = 0, op.b_col = 0;
  op.p = s->data, op.ldp = n;
  detail::product_kernel(op);
}

} // namespace velmora::runtime
