// Product-term scores and the small array routines of the interaction model.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::interaction {

using runtime::DynArrayF64;

// out N x K: column k is F(:, a) .* F(:, b) for the 1-based pair (a, b) in
// row k of `pairs` (K x 2), centred on its mean over the N rows and not
// rescaled. An empty pair list gives N x 0.
void lint_interaction_terms(const DynArrayF64* pairs, const DynArrayF64* F, DynArrayF64* out);

// out (n*m) x p, the Kronecker product of the column v (its first extent
// taken as n) with B (m x p).
void lint_kron_vector_matrix(const DynArrayF64* v, const DynArrayF64* B, DynArrayF64* out);

// out 1 x n: the population standard deviation of every column of X.
void lint_column_std_pop(const DynArrayF64* X, DynArrayF64* out);

// Mean of a 1 x n row, summed left to right; n = 0 gives NaN.
double lint_mean_row(const DynArrayF64* x);

}  // namespace velmora::interaction
