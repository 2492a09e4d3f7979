// Whole-sample standardisation of a set of rows: every column centred over
// all of them (all groups together) and scaled to unit Euclidean length,
// with the blocked sums, as engine_multilevel standardises its observed
// sample and the sets its draws gather.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// raw := the rows `rows` (0-based, `count` of them) of the N x J data, in
// that order, and Z := raw standardised as engine_multilevel's ml_standardize_into does it, bit
// for bit, without the centred copy: the rows are read once to gather and
// sum them, the gathered columns twice more. Both take count x J.
void gather_whole_standardized(const DynArrayF64* data, const int32_t* rows, int64_t count,
                            DynArrayF64* raw, DynArrayF64* Z);

// Z := the data standardised as engine_multilevel's ml_standardize_data does it, bit for bit,
// with no copy of the data: each column is read where it lies.
void whole_standardized(const DynArrayF64* data, DynArrayF64* Z);

}  // namespace velmora::runtime
