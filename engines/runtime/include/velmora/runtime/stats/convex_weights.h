// Component scores on the data scale: standardised weights turned into
// weights for the raw indicators (divided by each indicator's standard
// deviation, divisor N), normalised to sum to 1 per component, applied to X.
#pragma once

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// X N x J data, W J x P standardised weights; out becomes the N x P scores.
// `order` is the order of the sums of the column means and of each
// component's weights; the squared deviations are a running sum.
void convex_weights(const DynArrayF64* x, const DynArrayF64* w, DynArrayF64* out,
                    SumOrder order = SumOrder::Sequential);

} // namespace velmora::runtime
