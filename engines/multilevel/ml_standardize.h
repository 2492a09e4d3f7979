// Whole-sample standardisation of the observed sample: every column centred
// over all rows (all groups together) and scaled to unit Euclidean length,
// with the blocked sums.
#pragma once

#include <velmora/runtime/dyn_array.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

// Xraw := X as passed; X := X centred; Z := X scaled by the square root of
// each column's sum of squares. A constant column gives NaN in Z.
void ml_standardize_data(DynArrayF64* X, double N, DynArrayF64* Z, DynArrayF64* Xraw);

}  // namespace velmora::multilevel
