// Group coding: the distinct codes of the grouping variable in ascending
// order become groups 1 .. C, with the row order that makes each group's rows
// contiguous, the row range of every group and, for engines that lay their
// samples out in group blocks, the mask of that layout.
#pragma once

#include <cstdint>

#include <velmora/api/group_limit.h>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Rows of the row table: one fewer than the per-group tables' slots.
inline constexpr int32_t kRowTableRows = api::kGroupSlots - 1;

// G: the N codes of the data rows (any double; all NaN codes form one last
// group). J: the width of a group's column block.
// Outputs: group_codes / group_sizes (room for 100) with their counts; C the
// number of groups; sorted_codes and sort_index vectors of N (entry i of the
// index is the 1-based row of G that comes i-th in group order); row_table
// (room for 99 rows, column-major C x 2: first rows, then last rows) with
// its size {C, 2}; layout_mask N x J*C of 1.0 on each group's block, left
// 0 x 0 when J is 0 (an engine without the block layout).
//
// With 100 or more groups the row table keeps the size {0, 0} and the mask
// 0 x 0, so that the caller refuses the run: C still tells the true number
// of groups, while the tables and their counts hold the first 100 groups at
// most. An empty G gives C = 0.
void code_groups(const DynArrayF64* G, double J, double* group_codes, int32_t* group_code_count,
                 double* group_sizes, int32_t* group_size_count, double* C,
                 DynArrayF64* sorted_codes, DynArrayF64* sort_index, double* row_table,
                 int32_t* row_table_size, DynArrayF64* layout_mask);

}  // namespace velmora::runtime
