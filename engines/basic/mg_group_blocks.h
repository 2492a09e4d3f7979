// Pieces shared by the routines that lay samples out in the group block
// layout: the rows of group g in the row table, whole extents from doubles,
// zero-filled resizing, and copying rows and blocks between matrices (the
// row copies are the runtime's, arrays/group_block_rows.h).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/arrays/group_block_rows.h>

namespace velmora::basic {

using runtime::DynArrayF64;
using runtime::DynArrayI32;

using runtime::resize_zeroed;
using runtime::whole_extent;

// What divides a group's z-scores in the group block layout: the square root
// of the group's row count (unit-length columns) or nothing (sum of squares N_g).
enum class BlockDivisor { root_group_size, none };

using runtime::GroupRows;
using runtime::group_rows;
using runtime::groups_to_process;
using runtime::copy_rows_of_range;
using runtime::copy_rows_of_list;
using runtime::gather_rows_into;
using runtime::gather_rows_from_transposed;
using runtime::write_block;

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
