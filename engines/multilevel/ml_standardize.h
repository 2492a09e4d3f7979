// Whole-sample standardisation of the observed sample: every column centred
// over all rows (all groups together) and scaled to unit Euclidean length,
// with the blocked sums.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/stats/whole_standardize.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

// Xraw := X as passed; X := X centred; Z := X scaled by the square root of
// each column's sum of squares. A constant column gives NaN in Z.
void ml_standardize_data(DynArrayF64* X, double N, DynArrayF64* Z, DynArrayF64* Xraw);

// The same steps for a caller that keeps its work arrays: centred := X
// centred (it may be X itself), Z := centred scaled; sums and squares are
// the work arrays.
void ml_standardize_into(const DynArrayF64* X, DynArrayF64* centred, DynArrayF64* Z,
                         DynArrayF64* sums, DynArrayF64* squares);

// The gathered and in-place forms of the same steps are the runtime's
// (stats/whole_standardize.h).
inline void ml_gather_standardized(const DynArrayF64* data, const int32_t* rows, int64_t count, DynArrayF64* raw,
                                   DynArrayF64* Z) {
  runtime::gather_whole_standardized(data, rows, count, raw, Z);
}
inline void ml_standardized(const DynArrayF64* data, DynArrayF64* Z) { runtime::whole_standardized(data, Z); }

}  // namespace velmora::multilevel
