// Rows of the group block layout: the rows of group g in a row table, and
// rows copied or gathered between matrices by lists of row numbers, which
// the draws of every engine that lays its samples out in group blocks take.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// First and last data row of group g (1-based) in a row table handed over
// as its element block and its size {R, 2}.
struct GroupRows {
  double first;
  double last;
};
GroupRows group_rows(const double* row_table, const int32_t* row_table_size, int64_t g);

// Number of groups to process: the whole part of C, but never more than the
// row table holds, so that no group is read from beyond the table.
int64_t groups_to_process(double C, const int32_t* row_table_size);

// out := the rows of src named by the 1-based doubles of `rows` (a 1 x k
// range), all columns. Rows outside src are left out.
void copy_rows_of_range(const DynArrayF64* src, const DynArrayF64* rows, DynArrayF64* out);

// out := the rows of src named by the 1-based `rows` list, in list order.
// Rows outside src are left out.
void copy_rows_of_list(const DynArrayF64* src, const DynArrayI32* rows, DynArrayF64* out);

// The rows list[0..count-1] (1-based, every one a row of src) of the first
// ncols columns of src into the count x ncols block at out, column stride ldo.
void gather_rows_into(const DynArrayF64* src, const int32_t* list, int64_t count, int64_t ncols,
                      double* out, int64_t ldo);

// The same from src_t, the transpose of src (each row of src contiguous):
// each listed row is read as one stretch of memory.
void gather_rows_from_transposed(const DynArrayF64* src_t, const int32_t* list, int64_t count, int64_t ncols,
                                 double* out, int64_t ldo);

// out(rows(i), cols(j)) := block(i, j) / divisor for every cell of block
// that the two 1 x k ranges name; a target outside out is skipped, so a
// block never writes beyond out.
void write_block(DynArrayF64* out, const DynArrayF64* block, const DynArrayF64* rows,
                 const DynArrayF64* cols, double divisor);

}  // namespace velmora::runtime
