// Observed-sample preparation into the group block layout: the N x J*C
// matrix in which the rows of group g hold that group's values in column
// block g (columns (g-1)J+1 .. gJ) and every other cell is 0.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_group_blocks.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Z: N x J data with rows sorted by group. The row table is the element
// block (first rows, then last rows) with its size {R, 2}. out becomes
// N x J*C: per group the column z-scores (population standard deviation,
// 0 taken as 1) divided by sqrt(N_g), or left as they are with
// BlockDivisor::none.
void mg_standardize_groups(const DynArrayF64* Z, const double* row_table,
                           const int32_t* row_table_size, double J, double C, double N,
                           DynArrayF64* out,
                           BlockDivisor divisor = BlockDivisor::root_group_size);

// The same for a sample with nominal or ordinal indicators, delivered in the
// shapes of a bootstrap draw with an empty out-of-bag set: standardized as
// above, data_scale the rows as they are in Z, oob_rows 0 x J*C, oob_total
// 0, oob_counts[0 .. C-1] 0 and group_count C. Nothing is drawn.
void mg_standardize_groups_nonmetric(const DynArrayF64* Z, const double* row_table,
                                     const int32_t* row_table_size, double J, double C,
                                     double N, DynArrayF64* standardized,
                                     DynArrayF64* data_scale, DynArrayF64* oob_rows,
                                     double* oob_total, double* oob_counts,
                                     int32_t* group_count);

}  // namespace velmora::basic
