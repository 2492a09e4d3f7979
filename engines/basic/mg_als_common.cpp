/*
 * Moves column-major blocks between matrices, fills matrices with constants and turns a table of
 * group row numbers into clipped ranges. The copy helpers shape their destination themselves,
 * except put_block, which writes into a matrix already sized by the caller. Copies go one column
 * at a time, since a block's cells are contiguous only within a column. Table entries pass through
 * whole before any integer arithmetic touches them.
 */
#include "mg_als_common.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/arrays/builders.h>

namespace velmora::basic::als {

using runtime::cols;
using runtime::rows;

int32_t whole(double x) {
  // Written as a negated test so that NaN, which fails every comparison, also returns here instead
  // of reaching the cast.
  if (!(x > 0)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(x);
}

double sum_of_squares(const DynArrayF64* x) {
  return dot_in_order(x->data, x->data, runtime::element_count(x));
}

double euclidean_norm(const DynArrayF64* x) { return std::sqrt(sum_of_squares(x)); }

void copy_block(const DynArrayF64* src, int32_t r0, int32_t c0, int32_t m, int32_t n,
                DynArrayF64* dst) {
  // dst must not be src: it is reshaped before src's row count is read.
  runtime::resize_2d(dst, m, n);
  const int64_t ld = rows(src);
  for (int32_t j = 0; j < n; ++j) {
    if (m > 0) {
      // With ld = 5, r0 = 2 and c0 = 1, column 0 is read from cell 1 * 5 + 2 = 7.
      std::memcpy(dst->data + int64_t(j) * m, src->data + (c0 + j) * ld + r0,
                  sizeof(double) * size_t(m));
    }
  }
}

void put_block(const DynArrayF64* src, DynArrayF64* dst, int32_t r0, int32_t c0) {
  const int32_t m = rows(src), n = cols(src);
  const int64_t ld = rows(dst);
  for (int32_t j = 0; j < n; ++j) {
    if (m > 0) {
      std::memcpy(dst->data + (c0 + j) * ld + r0, src->data + int64_t(j) * m,
                  sizeof(double) * size_t(m));
    }
  }
}

void copy_columns(const DynArrayF64* src, const std::vector<int32_t>& list, DynArrayF64* dst) {
  const int32_t m = rows(src);
  runtime::resize_2d(dst, m, int64_t(list.size()));
  for (size_t j = 0; j < list.size(); ++j) {
    if (m > 0) {
      std::memcpy(dst->data + int64_t(j) * m, src->data + int64_t(list[j]) * m,
                  sizeof(double) * size_t(m));
    }
  }
}

void copy_matrix(const DynArrayF64* src, DynArrayF64* dst) {
  copy_block(src, 0, 0, rows(src), cols(src), dst);
}

void fill(DynArrayF64* a, int32_t m, int32_t n, double v) {
  runtime::resize_2d(a, m, n);
  const int64_t cells = int64_t(m) * n;
  double* p = a->data;
  int64_t k = 0;
#if defined(__SSE2__)
  // Four cells to a step: the stacked weights are cleared in every call.
  const __m128d vv = _mm_set1_pd(v);
  // For 10 cells this writes 0 to 7, and the loop below writes 8 and 9.
  for (; k + 4 <= cells; k += 4) {
    _mm_storeu_pd(p + k, vv);
    _mm_storeu_pd(p + k + 2, vv);
  }
#endif
  for (; k < cells; ++k) p[k] = v;
}

void identity_with_hole(int32_t n, int32_t hole, DynArrayF64* out) {
  fill(out, n, n, 0.0);
  for (int32_t k = 0; k < n; ++k) out->data[int64_t(k) * n + k] = (k == hole) ? 0.0 : 1.0;
}

std::vector<GroupRows> read_group_rows(const double* table, const int32_t* table_size,
                                       int32_t groups, int32_t data_rows) {
  std::vector<GroupRows> out;
  read_group_rows(table, table_size, groups, data_rows, out);
  return out;
}

void read_group_rows(const double* table, const int32_t* table_size, int32_t groups,
                     int32_t data_rows, std::vector<GroupRows>& out) {
  // A null size gives a stride of 0, so the loop below never reads the table.
  const int32_t stride = table_size != nullptr ? std::max(table_size[0], 0) : 0;
  const int32_t used = std::min(groups, stride);
  // Groups past the table's rows have no rows at all.
  out.assign(size_t(std::max(groups, 0)), GroupRows{});
  for (int32_t g = 0; g < used; ++g) {
    // Row numbers are whole numbers stored as doubles; clip them to the data.
    const double first = table[g], last = table[stride + g];
    const int32_t f = std::max(whole(first), 1);
    const int32_t l = std::min(whole(last), data_rows);
    out[size_t(g)].first = f - 1;
    // First 3 and last 7 with 5 data rows give f = 3 and l = 5, stored as first 2 and count 3.
    out[size_t(g)].count = l >= f ? l - f + 1 : 0;
  }
}

}  // namespace velmora::basic::als
