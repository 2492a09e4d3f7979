#include "velmora/runtime/bootstrap/centred_moments.h"

#include <algorithm>
#include <cmath>

#include "velmora/runtime/linalg/simd_width.h"

#include "linalg/product_kernel.h"
#include "linalg/wide_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// Row i of a block of weighted rows lies at out + i * ld: the product kernel
// reads it in place, its tiles up to eight columns wide.
int64_t block_stride(int64_t J) { return (J + 7) / 8 * 8; }

#if defined(__SSE2__)
// K column pairs from j over all the rows, their sums in registers.
template <int K, bool Out>
void pair_chunk(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
                int64_t j, double* sums, double* squares, double* out, int64_t ld) {
  __m128d c[K], s[K], q[K];
#pragma GCC unroll 4
  for (int v = 0; v < K; ++v) {
    c[v] = _mm_loadu_pd(centre + j + 2 * v);
    s[v] = _mm_loadu_pd(sums + j + 2 * v);
    q[v] = _mm_loadu_pd(squares + j + 2 * v);
  }
  for (int64_t i = 0; i < m; ++i) {
    const double* xi = x[i] + j;
    const __m128d wi = _mm_set1_pd(w[i]);
#pragma GCC unroll 4
    for (int v = 0; v < K; ++v) {
      const __m128d y = _mm_sub_pd(_mm_loadu_pd(xi + 2 * v), c[v]);
      const __m128d wy = _mm_mul_pd(wi, y);
      s[v] = _mm_add_pd(s[v], wy);
      q[v] = _mm_add_pd(q[v], _mm_mul_pd(wy, y));
      if (Out) _mm_storeu_pd(out + i * ld + j + 2 * v, _mm_mul_pd(_mm_set1_pd(r[i]), y));
    }
  }
#pragma GCC unroll 4
  for (int v = 0; v < K; ++v) {
    _mm_storeu_pd(sums + j + 2 * v, s[v]);
    _mm_storeu_pd(squares + j + 2 * v, q[v]);
  }
}

template <bool Out>
int64_t pairs_sse2(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
                   int64_t J, double* sums, double* squares, double* out, int64_t ld) {
  int64_t j = 0;
  for (; j + 8 <= J; j += 8) pair_chunk<4, Out>(x, w, r, m, centre, j, sums, squares, out, ld);
  switch ((J - j) / 2) {
    case 3: pair_chunk<3, Out>(x, w, r, m, centre, j, sums, squares, out, ld); break;
    case 2: pair_chunk<2, Out>(x, w, r, m, centre, j, sums, squares, out, ld); break;
    case 1: pair_chunk<1, Out>(x, w, r, m, centre, j, sums, squares, out, ld); break;
    default: break;
  }
  return J / 2 * 2;
}
#endif

// The m rows at x[i] (weights w[i], roots r[i]) into the running sums and,
// with `out`, their weighted copies into the block (row i at out + i ld,
// the columns past J left +0.0). Each column's steps are the same in every
// lane of every width and in the scalar tail, so the width changes no value.
void add_rows(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
              int64_t J, double* sums, double* squares, double* out, int64_t ld) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) {
    wide::weighted_rows_avx512(x, w, r, m, centre, J, sums, squares, out, ld);
    return;
  }
  if (width == SimdWidth::avx2) {
    wide::weighted_rows_avx2(x, w, r, m, centre, J, sums, squares, out, ld);
    return;
  }
  int64_t j = 0;
#if defined(__SSE2__)
  j = out != nullptr ? pairs_sse2<true>(x, w, r, m, centre, J, sums, squares, out, ld)
                     : pairs_sse2<false>(x, w, r, m, centre, J, sums, squares, nullptr, 0);
#endif
  for (; j < J; ++j) {
    double s = sums[j], q = squares[j];
    for (int64_t i = 0; i < m; ++i) {
      const double y = x[i][j] - centre[j], wy = w[i] * y;
      s += wy;
      q += wy * y;
      if (out != nullptr) out[i * ld + j] = r[i] * y;
    }
    sums[j] = s;
    squares[j] = q;
  }
}

// add_rows with each column's deviations multiplied by scale[j], a power of
// two: the same steps one value at a time, so that every width gives these
// bits, and with every scale 1 they are add_rows's.
void add_scaled_rows(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
                     const double* scale, int64_t J, double* sums, double* squares, double* out, int64_t ld) {
  for (int64_t j = 0; j < J; ++j) {
    double s = sums[j], q = squares[j];
    for (int64_t i = 0; i < m; ++i) {
      const double y = (x[i][j] - centre[j]) * scale[j], wy = w[i] * y;
      s += wy;
      q += wy * y;
      if (out != nullptr) out[i * ld + j] = r[i] * y;
    }
    sums[j] = s;
    squares[j] = q;
  }
}

constexpr int32_t kRootTable = 16;

// sqrt(c) for the counts below kRootTable, the values std::sqrt gives.
const double* roots() {
  static const struct Table {
    double v[kRootTable];
    Table() {
      for (int32_t c = 0; c < kRootTable; ++c) v[c] = std::sqrt(double(c));
    }
  } table;
  return table.v;
}

}  // namespace

void centred_weighted_moments(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t count,
                              const int32_t* counts, const double* centre, double* sums, double* squares,
                              double* products, CentredMomentsWork& work) {
  centred_weighted_moments(by_rows, ld, J, rows, count, counts, centre, nullptr, sums, squares, products, work);
}

void centred_weighted_moments(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t count,
                              const int32_t* counts, const double* centre, const double* scale, double* sums,
                              double* squares, double* products, CentredMomentsWork& work) {
  std::fill(sums, sums + J, 0.0);
  std::fill(squares, squares + J, 0.0);
  const int64_t stride = block_stride(J);
  if (products != nullptr) {
    std::fill(products, products + J * J, 0.0);
    // Zeros once: no width writes anything else past column J.
    if (work.block_columns != J) {
      work.block.assign(size_t(kCentredBlockRows * stride), 0.0);
      work.block_columns = J;
    }
  }
  double* block = products != nullptr ? work.block.data() : nullptr;
  work.row_at.resize(size_t(kCentredBlockRows));
  work.weight.resize(size_t(kCentredBlockRows));
  work.root.resize(size_t(kCentredBlockRows));
  for (int64_t b0 = 0; b0 < count; b0 += kCentredBlockRows) {
    const int64_t m = std::min(kCentredBlockRows, count - b0);
    for (int64_t i = 0; i < m; ++i) {
      const int32_t row = rows[b0 + i];
      work.row_at[size_t(i)] = by_rows + int64_t(row) * ld;
      if (counts == nullptr) {
        work.weight[size_t(i)] = work.root[size_t(i)] = 1.0;
        continue;
      }
      // The roots of the usual counts from a table: whether a row was drawn
      // once or more is a coin toss a branch would mispredict.
      const int32_t c = counts[row];
      work.weight[size_t(i)] = double(c);
      work.root[size_t(i)] = c < kRootTable ? roots()[c] : std::sqrt(double(c));
    }
    if (scale != nullptr)
      add_scaled_rows(work.row_at.data(), work.weight.data(), work.root.data(), m, centre, scale, J, sums, squares,
                      block, stride);
    else
      add_rows(work.row_at.data(), work.weight.data(), work.root.data(), m, centre, J, sums, squares, block, stride);
    // Each block's product summed from +0.0, then added to the blocks'
    // total: the kernel reads the block where the rows were written.
    if (products != nullptr) detail::packed_gram(block, stride, int(m), int(J), products, J, b0 > 0);
  }
}

namespace {

// A listed row's cache lines asked for while its block's list is made:
// the row loop that follows then reads them from cache, not at the
// latency of memory row by row.
inline void fetch_row(const double* x, int64_t J) {
  for (int64_t j = 0; j < J; j += 8) __builtin_prefetch(x + j, 0, 2);
  __builtin_prefetch(x + J - 1, 0, 2);
}

// One set's m gathered rows into its sums and, with products, its running
// product: the first block's product replaces, the later ones add. Weight
// null: the rows are the out-of-bag set's, each weighed 1, which the wide
// row loops take without multiplying by the ones.
void add_set_block(const double* const* at, const double* weight, const double* root, int64_t m,
                   const double* centre, int64_t J, double* sums, double* squares, double* products,
                   bool& started, CentredMomentsWork& work) {
  if (m == 0) return;
  const int64_t stride = block_stride(J);
  double* block = products != nullptr ? work.block.data() : nullptr;
  if (weight == nullptr && simd_width() == SimdWidth::avx512)
    wide::weighted_rows_avx512(at, nullptr, nullptr, m, centre, J, sums, squares, block, stride);
  else if (weight == nullptr && simd_width() == SimdWidth::avx2)
    wide::weighted_rows_avx2(at, nullptr, nullptr, m, centre, J, sums, squares, block, stride);
  else if (weight == nullptr)
    add_rows(at, work.ones.data(), work.ones.data(), m, centre, J, sums, squares, block, stride);
  else
    add_rows(at, weight, root, m, centre, J, sums, squares, block, stride);
  if (products != nullptr) detail::packed_gram(block, stride, int(m), int(J), products, J, started);
  started = true;
}

}  // namespace

void split_centred_moments(const double* by_rows, int64_t J, const int32_t* drawn, int64_t drawn_count,
                           const int32_t* left, int64_t left_count, const int32_t* counts, const double* centre,
                           double* drawn_sums, double* drawn_squares, double* drawn_products, double* left_sums,
                           double* left_squares, double* left_products, CentredMomentsWork& work) {
  for (double* v : {drawn_sums, drawn_squares, left_sums, left_squares}) std::fill(v, v + J, 0.0);
  for (double* v : {drawn_products, left_products})
    if (v != nullptr) std::fill(v, v + J * J, 0.0);
  if ((drawn_products != nullptr || left_products != nullptr) && work.block_columns != J) {
    work.block.assign(size_t(kCentredBlockRows * block_stride(J)), 0.0);
    work.block_columns = J;
  }
  const size_t K = size_t(kCentredBlockRows);
  work.row_at.resize(K);
  work.weight.resize(K);
  work.root.resize(K);
  work.left_at.resize(K);
  work.ones.assign(K, 1.0);
  const double* table = roots();
  bool drawn_started = false, left_started = false;
  int64_t d = 0, l = 0;
  // A block of the set whose next row comes first: the two sets' blocks
  // then walk the rows in about data order, each row read once.
  while (d < drawn_count || l < left_count) {
    if (l == left_count || (d < drawn_count && drawn[d] < left[l])) {
      const int64_t m = std::min<int64_t>(kCentredBlockRows, drawn_count - d);
      for (int64_t i = 0; i < m; ++i) {
        const int32_t row = drawn[d + i];
        const double* x = by_rows + int64_t(row) * J;
        fetch_row(x, J);
        const int32_t c = counts[row];
        work.row_at[size_t(i)] = x;
        work.weight[size_t(i)] = double(c);
        work.root[size_t(i)] = c < kRootTable ? table[c] : std::sqrt(double(c));
      }
      add_set_block(work.row_at.data(), work.weight.data(), work.root.data(), m, centre, J, drawn_sums,
                    drawn_squares, drawn_products, drawn_started, work);
      d += m;
    } else {
      const int64_t m = std::min<int64_t>(kCentredBlockRows, left_count - l);
      for (int64_t i = 0; i < m; ++i) {
        const double* x = by_rows + int64_t(left[l + i]) * J;
        fetch_row(x, J);
        work.left_at[size_t(i)] = x;
      }
      add_set_block(work.left_at.data(), nullptr, nullptr, m, centre, J, left_sums, left_squares, left_products,
                    left_started, work);
      l += m;
    }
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

void part_standardized_products(const double* products, const double* sums, double n, const double* offsets,
                                const double* coefficients, int64_t J, double* out, int64_t ldo,
                                double* column_sums) {
  for (int64_t k = 0; k < J; ++k) {
    const double d = sums[k] - n * offsets[k];
    column_sums[k] = d * coefficients[k];
    for (int64_t j = 0; j <= k; ++j) {
      const double q = (products[k * J + j] - sums[j] * offsets[k]) - offsets[j] * d;
      const double v = (q * coefficients[j]) * coefficients[k];
      out[k * ldo + j] = v;
      out[j * ldo + k] = v;
    }
  }
}

void scaled_rows(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t shift, int64_t count,
                 const double* centre, const double* offsets, const double* coefficients, double* to, int64_t ldo) {
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) {
    wide::scaled_rows_avx512(by_rows, ld, J, rows, shift, count, centre, offsets, coefficients, to, ldo);
    return;
  }
  if (width == SimdWidth::avx2) {
    wide::scaled_rows_avx2(by_rows, ld, J, rows, shift, count, centre, offsets, coefficients, to, ldo);
    return;
  }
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
