// The effect table from the products: standard errors and percentile
// bounds of the replicate products, with the group and path columns.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::effects {

// est is S x G; reps (S x G x R) becomes the (S * G) x R matrix of sorted
// replicate rows. table becomes (S * G) x 6: [group, path, estimate,
// standard error, lower bound, upper bound], row (g - 1) * S + s.
void effect_summary_table(const runtime::DynArrayF64* est, runtime::DynArrayF64* reps,
                          runtime::DynArrayF64* table);

} // namespace velmora::effects
