// Pieces shared by the routines that lay samples out in the group block
// layout: the rows of group g in the row table, whole extents from doubles,
// zero-filled resizing, and copying rows and blocks between matrices.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;
using runtime::DynArrayI32;

using runtime::resize_zeroed;
using runtime::whole_extent;

// What divides a group's z-scores in the group block layout: the square root
// of the group's row count (unit-length columns) or nothing (sum of squares N_g).
enum class BlockDivisor { root_group_size, none };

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

// Group g's block of `from` (J rows and K columns each, at rows gJ and
// columns gK) into `to`: the extended start weights into a pass's V, or the
// observed weights into its W. The source stays as it is through the run
// and the estimation writes only inside the blocks, so once `to` has the
// shape and the cells outside the blocks (set by a first whole copy) only
// the blocks are copied: the copy grows with C, not with C^2.
// `outside_kept` says that `to` holds those cells; a caller that writes
// them otherwise clears it.
void copy_group_blocks(const DynArrayF64* from, DynArrayF64* to, int32_t J, int64_t K, int32_t C,
                       bool& outside_kept);

}  // namespace velmora::basic
