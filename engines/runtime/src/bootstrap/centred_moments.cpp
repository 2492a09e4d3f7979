#include "velmora/runtime/bootstrap/centred_moments.h"

#include <algorithm>
#include <cmath>

#include "linalg/product_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// The m rows at x[i] (weights w[i], roots r[i]) into the running sums and,
// with `out`, their weighted copies into the block (row i at out + i J).
// Columns are taken two at a time over all the rows, so each pair's sums
// stay in registers; every column's steps are the same in the vector lanes
// and the scalar tail, so the lanes' width changes no value.
void add_rows(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
              int64_t J, double* sums, double* squares, double* out) {
  int64_t j = 0;
#if defined(__SSE2__)
  for (; j + 2 <= J; j += 2) {
    const __m128d c = _mm_loadu_pd(centre + j);
    __m128d s = _mm_loadu_pd(sums + j), q = _mm_loadu_pd(squares + j);
    for (int64_t i = 0; i < m; ++i) {
      const __m128d y = _mm_sub_pd(_mm_loadu_pd(x[i] + j), c);
      const __m128d wy = _mm_mul_pd(_mm_set1_pd(w[i]), y);
      s = _mm_add_pd(s, wy);
      q = _mm_add_pd(q, _mm_mul_pd(wy, y));
      if (out != nullptr) _mm_storeu_pd(out + i * J + j, _mm_mul_pd(_mm_set1_pd(r[i]), y));
    }
    _mm_storeu_pd(sums + j, s);
    _mm_storeu_pd(squares + j, q);
  }
#endif
  for (; j < J; ++j) {
    double s = sums[j], q = squares[j];
    for (int64_t i = 0; i < m; ++i) {
      const double y = x[i][j] - centre[j], wy = w[i] * y;
      s += wy;
      q += wy * y;
      if (out != nullptr) out[i * J + j] = r[i] * y;
    }
    sums[j] = s;
    squares[j] = q;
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
  work.row_at.resize(size_t(kCentredBlockRows));
  work.weight.resize(size_t(kCentredBlockRows));
  work.root.resize(size_t(kCentredBlockRows));
  for (int64_t b0 = 0; b0 < count; b0 += kCentredBlockRows) {
    const int64_t m = std::min(kCentredBlockRows, count - b0);
    for (int64_t i = 0; i < m; ++i) {
      const int32_t row = rows[b0 + i];
      const double w = counts != nullptr ? double(counts[row]) : 1.0;
      work.row_at[size_t(i)] = by_rows + int64_t(row) * ld;
      work.weight[size_t(i)] = w;
      // A row drawn once (most are) needs no root.
      work.root[size_t(i)] = w == 1.0 ? 1.0 : std::sqrt(w);
    }
    add_rows(work.row_at.data(), work.weight.data(), work.root.data(), m, centre, J, sums, squares, block);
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
  // A block of rows at a time, two columns over all its rows: each output
  // column is written in order while the block's rows stay in cache.
  for (int64_t i0 = 0; i0 < count; i0 += kCentredBlockRows) {
    const int64_t i1 = std::min(count, i0 + kCentredBlockRows);
    int64_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= J; j += 2) {
      const __m128d c = _mm_loadu_pd(centre + j), d = _mm_loadu_pd(offsets + j), k = _mm_loadu_pd(coefficients + j);
      double* to0 = to + j * ldo;
      double* to1 = to0 + ldo;
      for (int64_t i = i0; i < i1; ++i) {
        const __m128d y = _mm_sub_pd(_mm_loadu_pd(by_rows + (rows[i] + shift) * ld + j), c);
        const __m128d z = _mm_mul_pd(_mm_sub_pd(y, d), k);
        _mm_storel_pd(to0 + i, z);
        _mm_storeh_pd(to1 + i, z);
      }
    }
#endif
    for (; j < J; ++j)
      for (int64_t i = i0; i < i1; ++i)
        to[j * ldo + i] = ((by_rows[(rows[i] + shift) * ld + j] - centre[j]) - offsets[j]) * coefficients[j];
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
