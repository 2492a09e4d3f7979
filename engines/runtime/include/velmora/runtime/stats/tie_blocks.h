// Run lengths of equal values in sorted order, for the ordinal
// quantification.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// values: n unsorted values; order: 1-based positions (as doubles) that sort
// them ascending. out becomes a 1-D vector of trunc(n) entries: out(k) is
// the length of the run of exactly equal values (==, so a NaN never ties)
// holding values(order(k)). An order entry outside 1..n counts as a NaN.
void tie_block_sizes(const DynArrayF64* values, const DynArrayF64* order, double n, DynArrayF64* out);

} // namespace velmora::runtime
