// Whole-sample standardisation of the observed sample: every column centred
// over all rows (all groups together) and scaled to unit Euclidean length,
// with the blocked sums.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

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

// raw := the rows `rows` (0-based, `count` of them) of the N x J data, in
// that order, and Z := raw standardised as ml_standardize_into does it, bit
// for bit, without the centred copy: the rows are read once to gather and
// sum them, the gathered columns twice more. Both take count x J.
void ml_gather_standardized(const DynArrayF64* data, const int32_t* rows, int64_t count,
                            DynArrayF64* raw, DynArrayF64* Z);

// Z := the data standardised as ml_standardize_data does it, bit for bit,
// with no copy of the data: each column is read where it lies.
void ml_standardized(const DynArrayF64* data, DynArrayF64* Z);

}  // namespace velmora::multilevel
