#include "velmora/runtime/linalg/products.h"

#include "velmora/runtime/linalg/block_products.h"

#include "linalg/product_kernel.h"

namespace velmora::runtime {

using detail::ProductOperands;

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

void matmul_tn(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p) {
  const int32_t m = rows(a), n = cols(a), q = cols(b);
  resize_2d(p, n, q);
  ProductOperands op;
  op.rows = n, op.cols = q, op.inner = m;
  op.a = a->data, op.a_row = m, op.a_inner = 1;
  op.b = b->data, op.b_inner = 1, op.b_col = rows(b);
  op.p = p->data, op.ldp = n;
  op.symmetric = a->data == b->data && n == q && rows(b) == m;
  detail::product_kernel(op);
}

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
  op.b = &kOne, op.b_inner = 0, op.b_col = 0;
  op.p = s->data, op.ldp = n;
  detail::product_kernel(op);
}

} // namespace velmora::runtime
