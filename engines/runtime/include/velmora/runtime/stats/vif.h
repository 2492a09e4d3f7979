// Variance inflation factors block by block: every member of a block (the
// data columns a pattern column marks) is regressed, without intercept, on
// the other members of the same block; 1 / rss is its factor, which for a
// centred unit-length column is 1 / (1 - R^2).
#pragma once

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// data N x K; pattern(i, j) != 0 (NaN included) makes data column i a member
// of block j; block j is computed only where flags(j) == 0. out becomes
// trunc(rows) x trunc(components), NaN wherever there is no factor (a
// skipped block, fewer than two members, a non-member row). `order` is the
// order of the residual sum of squares.
void vif_by_block(const DynArrayF64* data, const DynArrayF64* pattern, const DynArrayF64* flags, double rows,
                  double components, DynArrayF64* out, SumOrder order = SumOrder::Sequential);

} // namespace velmora::runtime
