// Correlations of the columns of a residual matrix, as the fit measures take
// them for every group and sample: the value runtime::column_correlations
// gives, bit for bit, with many of its sums run side by side.
#pragma once

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// out := the p x p correlations of the columns of X (n x p). Every sum
// takes its terms in the order of the runtime routine (a mean from the
// first row down, a cross-product started from the product of the first
// rows); only independent sums are interleaved. `centred` is working space.
void column_correlations_interleaved(const DynArrayF64* X, DynArrayF64* out, DynArrayF64* centred);

}  // namespace velmora::basic
