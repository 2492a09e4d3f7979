// Out-of-bag prediction errors of one bootstrap sample of a model with
// second-order components: the sample's two weight levels and its loadings
// and paths applied to the rows the draw left out.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "ho2_sample_scratch.h"

namespace velmora::higher_order {

using runtime::DynArrayF64;

// X n x J*C out-of-bag rows (a row holds values only in its group's block,
// each group's columns of unit length); W1 J*C x P1*C and V2 P1*C x NP*C
// block-diagonal ([I_P1 | W2_g] per group); A NP*C x (J+NP) stacked
// [loadings | paths]. Group g's scores F = X·W1·V2 are taken with every
// first-order column, then every second-order column, rescaled to unit
// length on the out-of-bag rows; each indicator is predicted from its
// loadings, each component from its incoming paths. The errors are the means
// over indicators and components (overall), components (structural) and
// indicators (measurement) of the squared residual sums over all groups,
// divided by C. A group without out-of-bag rows gives NaN for all three.
// Nothing of the inputs is changed; the work arrays live in `scratch`.
// group_rows, when given, holds the out-of-bag rows of each of the first
// group_count groups, X's rows coming group after group; counts that do not
// add up to X's rows are not read.
void ho2_prediction_errors(const DynArrayF64* X, const DynArrayF64* W1, const DynArrayF64* V2,
                           const DynArrayF64* A, int32_t J, int32_t P1, int32_t NP, int32_t C,
                           double* overall, double* structural, double* measurement,
                           Ho2OobScratch& scratch, const double* group_rows = nullptr,
                           int32_t group_count = 0);

// The same errors from every group's X_g'X_g given (G J*C x J, group g in
// rows (g-1)J+1 .. gJ; a group without out-of-bag rows all zeros), as the
// counts form sums them for the out-of-bag rows (DrawnSample::oob_products)
// in place of the rows.
void ho2_prediction_errors_of_products(const DynArrayF64* G, const DynArrayF64* W1, const DynArrayF64* V2,
                                       const DynArrayF64* A, int32_t J, int32_t P1, int32_t NP, int32_t C,
                                       double* overall, double* structural, double* measurement,
                                       Ho2OobScratch& scratch);

}  // namespace velmora::higher_order
