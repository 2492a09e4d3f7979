/*
 * Moves rows between column-major matrices by 1-based row numbers, for data processed group by
 * group. A group's bounds come from a two-column table, its rows are copied out by a range or a
 * list, and a finished block is written back to chosen rows and columns of a larger matrix. Row
 * numbers held as doubles are checked one by one and those naming no row are skipped, whereas the
 * raw gathers check nothing and rely on their caller.
 */
#include "velmora/runtime/arrays/group_block_rows.h"

#include <algorithm>
#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/stats/listed_zscores.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

// g is 1-based and not checked here; it must lie within the table's rows, the bound
// groups_to_process gives. With 3 table rows, g = 2 reads entries 1 and 4, its cells in the first
// and second column.
GroupRows group_rows(const double* row_table, const int32_t* row_table_size, int64_t g) {
  const int64_t stride = row_table_size[0];
  return {row_table[g - 1], row_table[stride + g - 1]};
}

// C is truncated and then limited to the table's rows: 3.7 with 5 rows gives 3. Zero, negative and
// NaN give 0.
int64_t groups_to_process(double C, const int32_t* row_table_size) {
  return std::min<int64_t>(whole_extent(C), std::max<int32_t>(row_table_size[0], 0));
}

namespace {

// A 1-based row number held as a double, or 0 when it names no row of a.
int64_t row_within(const DynArrayF64* a, double row) {
  // The negated comparisons also turn NaN away. A fraction is cut off only after the range test,
  // so with 5 rows 2.7 names row 2, but 5.5 names none.
  if (!(row >= 1.0) || !(row <= static_cast<double>(runtime::rows(a)))) return 0;
  return static_cast<int64_t>(row);
}

template <class RowAt>
void copy_rows(const DynArrayF64* src, int64_t count, RowAt row_at, DynArrayF64* out) {
  int64_t kept = 0;
  // Counted before copying because the number kept is also the column stride of out. Rows 2, 9, 2
  // of a 5-row matrix give two output rows, both copies of row 2.
  for (int64_t i = 1; i <= count; ++i)
    if (row_within(src, row_at(i)) != 0) ++kept;
  const int64_t ncols = runtime::cols(src);
  // out must not be src, whose shape and elements are still read below.
  runtime::resize_2d(out, kept, ncols);
  // Column after column, so that both matrices are read in storage order.
  const int64_t m = runtime::rows(src);
  for (int64_t j = 0; j < ncols; ++j) {
    const double* from_col = src->data + j * m;
    double* to = out->data + j * kept;
    for (int64_t i = 1; i <= count; ++i) {
      const int64_t from = row_within(src, row_at(i));
      if (from != 0) *to++ = from_col[from - 1];
    }
  }
}

}  // namespace

void copy_rows_of_range(const DynArrayF64* src, const DynArrayF64* rows, DynArrayF64* out) {
  copy_rows(src, element_count(rows), [rows](int64_t i) { return elem(rows, i); }, out);
}

void copy_rows_of_list(const DynArrayF64* src, const DynArrayI32* rows, DynArrayF64* out) {
  const int64_t count = element_count(rows), m = runtime::rows(src);
  // One entry outside the matrix sends the whole list through the checked copy, which drops it;
  // gather_rows_into would index with it directly.
  bool all_inside = true;
  for (int64_t i = 0; i < count && all_inside; ++i) all_inside = rows->data[i] >= 1 && rows->data[i] <= m;
  if (!all_inside) {
    copy_rows(src, count, [rows](int64_t i) { return static_cast<double>(elem(rows, i)); }, out);
    return;
  }
  runtime::resize_2d(out, count, runtime::cols(src));
  gather_rows_into(src, rows->data, count, runtime::cols(src), out->data, count);
}

// Precondition: list entries lie in 1..rows(src), ncols is at most the columns of src, and out has
// room for count rows in each column at stride ldo.
void gather_rows_into(const DynArrayF64* src, const int32_t* list, int64_t count, int64_t ncols,
                      double* out, int64_t ldo) {
  // Four columns at a time, so that each listed row is read once per four
  // columns.
  const int64_t m = runtime::rows(src);
  int64_t j = 0;
  for (; j + 4 <= ncols; j += 4) {
    // The - 1 lets the 1-based row index the column directly: r = 1 reads src->data[j * m].
    const double* f0 = src->data + j * m - 1;
    const double *f1 = f0 + m, *f2 = f1 + m, *f3 = f2 + m;
    double* t0 = out + j * ldo;
    double *t1 = t0 + ldo, *t2 = t1 + ldo, *t3 = t2 + ldo;
    for (int64_t i = 0; i < count; ++i) {
      const int32_t r = list[i];
      t0[i] = f0[r];
      t1[i] = f1[r];
      t2[i] = f2[r];
      t3[i] = f3[r];
    }
  }
  for (; j < ncols; ++j) {
    const double* from_col = src->data + j * m - 1;
    double* to = out + j * ldo;
    for (int64_t i = 0; i < count; ++i) to[i] = from_col[list[i]];
  }
}

void gather_rows_from_transposed(const DynArrayF64* src_t, const int32_t* list, int64_t count, int64_t ncols,
                                 double* out, int64_t ldo) {
  // A data row is a column of src_t, so the row count of src_t is the stride from one listed row
  // to the next.
  runtime::gather_listed_rows(src_t->data, runtime::rows(src_t), list, count, ncols, out, ldo);
}

void write_block(DynArrayF64* out, const DynArrayF64* block, const DynArrayF64* rows,
                 const DynArrayF64* cols, double divisor) {
  // Rows and columns of the block beyond the length of their lists are not written.
  const int64_t nrows = std::min<int64_t>(runtime::rows(block), element_count(rows));
  const int64_t ncols = std::min<int64_t>(runtime::cols(block), element_count(cols));
  const double out_cols = static_cast<double>(runtime::cols(out));
  const int64_t m = runtime::rows(out), block_rows = runtime::rows(block);
  // Rows given as a run of consecutive valid rows take the plain column copy.
  bool consecutive = nrows > 0;
  const int64_t first = consecutive ? row_within(out, elem(rows, 1)) : 0;
  // Rows 4, 5, 6 qualify when out has at least 6 rows. A gap, a fraction or a row past the end
  // clears the flag, and the rows are then placed one at a time below.
  for (int64_t i = 1; i <= nrows && consecutive; ++i)
    consecutive = first != 0 && elem(rows, i) == static_cast<double>(first + i - 1) &&
                  row_within(out, elem(rows, i)) != 0;
  for (int64_t j = 1; j <= ncols; ++j) {
    const double col = elem(cols, j);
    // Skips a column number outside out, NaN included; the other columns are still written.
    if (!(col >= 1.0) || !(col <= out_cols)) continue;
    const double* from = block->data + (j - 1) * block_rows;
    double* to = out->data + (static_cast<int64_t>(col) - 1) * m;
    if (consecutive) {
      double* dst = to + (first - 1);
      if (divisor == 1.0) {
        for (int64_t i = 0; i < nrows; ++i) dst[i] = from[i];
      } else {
        int64_t i = 0;
#if defined(__SSE2__)
        // Each lane divides as the scalar loop does.
        const __m128d d = _mm_set1_pd(divisor);
        for (; i + 2 <= nrows; i += 2) _mm_storeu_pd(dst + i, _mm_div_pd(_mm_loadu_pd(from + i), d));
#endif
        for (; i < nrows; ++i) dst[i] = from[i] / divisor;
      }
      continue;
    }
    for (int64_t i = 1; i <= nrows; ++i) {
      // A row listed twice keeps the value of its last entry.
      const int64_t row = row_within(out, elem(rows, i));
      if (row == 0) continue;
      to[row - 1] = from[i - 1] / divisor;
    }
  }
}

}  // namespace velmora::runtime
