// Observed-sample preparation with missing cells: per group, mean
// substitution and standardisation into the group block layout.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_group_blocks.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// A cell is missing when it equals missing_value, or is NaN when
// missing_value is NaN (a NaN cell under a numeric code is a value).
//
// Z: N x J data with rows sorted by group; the row table as element block
// with its size {R, 2}; group_sizes[g-1] = N_g. Within every group each
// missing cell takes the mean of the observed cells of its column; then each
// column is centred, divided by its population standard deviation (0 taken
// as 1) and by sqrt(N_g) (not with BlockDivisor::none).
//   standardized  N x J*C in the group block layout
//   substituted   N x J, Z with its missing cells filled, rows as in Z
//   raw_block     with moption 3: N x J*C, Z's cells unchanged (missing
//                 codes included) in the group block layout; else 0 x 0
// A column without any observed cell in a group becomes NaN there.
void mg_prepare_missing(const DynArrayF64* Z, const double* row_table,
                        const int32_t* row_table_size, double J, const double* group_sizes,
                        double C, double N, double moption, double missing_value,
                        DynArrayF64* standardized, DynArrayF64* substituted,
                        DynArrayF64* raw_block,
                        BlockDivisor divisor = BlockDivisor::root_group_size);

}  // namespace velmora::basic
