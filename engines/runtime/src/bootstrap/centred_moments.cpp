#include "velmora/runtime/bootstrap/centred_moments.h"

#include <algorithm>
#include <cmath>

#include "linalg/product_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// One row into the running sums and its weighted copy into the block. Each
// column's steps are the same in the vector lanes and the scalar tail, so
// the lanes' width changes no value.
void add_row(const double* x, const double* centre, int64_t J, double w, double root_w, double* sums,
             double* squares, double* out) {
  int64_t j = 0;
#if defined(__SSE2__)
  const __m128d wv = _mm_set1_pd(w), rv = _mm_set1_pd(root_w);
  for (; j + 2 <= J; j += 2) {
    const __m128d y = _mm_sub_pd(_mm_loadu_pd(x + j), _mm_loadu_pd(centre + j));
    const __m128d wy = _mm_mul_pd(wv, y);
    _mm_storeu_pd(sums + j, _mm_add_pd(_mm_loadu_pd(sums + j), wy));
    _mm_storeu_pd(squares + j, _mm_add_pd(_mm_loadu_pd(squares + j), _mm_mul_pd(wy, y)));
    if (out != nullptr) _mm_storeu_pd(out + j, _mm_mul_pd(rv, y));
  }
#endif
  for (; j < J; ++j) {
    const double y = x[j] - centre[j], wy = w * y;
    sums[j] += wy;
    squares[j] += wy * y;
    if (out != nullptr) out[j] = root_w * y;
  }
}

// p := the J x J product of the m block rows with themselves, summed in row
// order (the kernel's symmetric form: the upper part summed, mirrored).
void block_product(const double* block, int64_t m, int64_t J, double* p) {
  detail::ProductOperands op;
  op.rows = op.cols = int(J);
  op.inner = int(m);
  op.a = op.b = block;
  op.a_row = op.b_col = 1;
  op.a_inner = op.b_inner = J;
  op.p = p;
  op.ldp = J;
  op.symmetric = true;
  detail::product_kernel(op);
}

}  // namespace

void centred_weighted_moments(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t count,
                              const int32_t* counts, const double* centre, double* sums, double* squares,
                              double* products, CentredMomentsWork& work) {
  std::fill(sums, sums + J, 0.0);
  std::fill(squares, squares + J, 0.0);
  if (products != nullptr) {
    std::fill(products, products + J * J, 0.0);
    work.block.resize(size_t(kCentredBlockRows * J));
    work.partial.resize(size_t(J * J));
  }
  double* block = products != nullptr ? work.block.data() : nullptr;
  for (int64_t b0 = 0; b0 < count; b0 += kCentredBlockRows) {
    const int64_t m = std::min(kCentredBlockRows, count - b0);
    for (int64_t i = 0; i < m; ++i) {
      const int32_t row = rows[b0 + i];
      const double w = counts != nullptr ? double(counts[row]) : 1.0;
      // A row drawn once (most are) needs no root.
      const double root_w = w == 1.0 ? 1.0 : std::sqrt(w);
      add_row(by_rows + int64_t(row) * ld, centre, J, w, root_w, sums, squares,
              block != nullptr ? block + i * J : nullptr);
    }
    if (products == nullptr) continue;
    if (b0 == 0) {
      block_product(block, m, J, products);
      continue;
    }
    double* partial = work.partial.data();
    block_product(block, m, J, partial);
    for (int64_t k = 0; k < J * J; ++k) products[k] += partial[k];
  }
}

void sample_scaling(const double* sums, const double* squares, int64_t J, double n, double root,
                    double* offsets, double* coefficients) {
  for (int64_t j = 0; j < J; ++j) {
    offsets[j] = sums[j] / n;
    const double variance = (squares[j] - sums[j] * offsets[j]) / n;
    // Rounding can leave a constant column a little below 0.
    double sd = variance > 0.0 ? std::sqrt(variance) : 0.0;
    if (sd == 0.0) sd = 1.0;
    coefficients[j] = 1.0 / (sd * root);
  }
}

void standardized_products(const double* products, const double* sums, const double* offsets,
                           const double* coefficients, int64_t J, double* out, int64_t ldo) {
  for (int64_t k = 0; k < J; ++k)
    for (int64_t j = 0; j <= k; ++j) {
      const double q = products[k * J + j] - offsets[j] * sums[k];
      const double v = (q * coefficients[j]) * coefficients[k];
      out[k * ldo + j] = v;
      out[j * ldo + k] = v;
    }
}

void scaled_rows(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t shift, int64_t count,
                 const double* centre, const double* offsets, const double* coefficients, double* to, int64_t ldo) {
  for (int64_t i = 0; i < count; ++i) {
    const double* x = by_rows + (rows[i] + shift) * ld;
    int64_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= J; j += 2) {
      const __m128d y = _mm_sub_pd(_mm_loadu_pd(x + j), _mm_loadu_pd(centre + j));
      const __m128d z = _mm_mul_pd(_mm_sub_pd(y, _mm_loadu_pd(offsets + j)), _mm_loadu_pd(coefficients + j));
      _mm_storel_pd(to + j * ldo + i, z);
      _mm_storeh_pd(to + (j + 1) * ldo + i, z);
    }
#endif
    for (; j < J; ++j) to[j * ldo + i] = ((x[j] - centre[j]) - offsets[j]) * coefficients[j];
  }
}

void copied_rows(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t shift, int64_t count,
                 double* to, int64_t ldo) {
  for (int64_t i = 0; i < count; ++i) {
    const double* x = by_rows + (rows[i] + shift) * ld;
    for (int64_t j = 0; j < J; ++j) to[j * ldo + i] = x[j];
  }
}

}  // namespace velmora::runtime
