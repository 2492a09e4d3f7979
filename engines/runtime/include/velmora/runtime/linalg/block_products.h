// Cross-products of a block of a record read where it lies: the rows and the
// columns of one group in a record laid out group block by group block.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// S = Y'Y for the block Y of `count` rows from row `first` and `n` columns
// from column `c0` (0-based) of Z, read in place: S becomes n x n with the
// values matmul_tn gives for a copy of the block.
void column_block_cross_products(const DynArrayF64* z, int64_t first, int64_t count, int64_t c0, int64_t n,
                                 DynArrayF64* s);

} // namespace velmora::runtime
