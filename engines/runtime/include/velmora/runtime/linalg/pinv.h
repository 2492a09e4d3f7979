// Moore-Penrose pseudo-inverse from the economy SVD, with the cut-off
// eps(s(1)) * max(m, n) relative to the largest singular value, and the same rule on
// a single number. Singular input gives zeros in the dropped directions;
// input holding an infinity or a NaN gives NaN. A symmetric positive definite
// matrix shown to be well conditioned (trace(A) trace(A^-1) <= 1e8) keeps
// every singular value, so it is inverted from its Cholesky factor instead:
// the same matrix to rounding.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Spacing of the doubles at x: 2^(e-53) for |x| = f 2^e, 0.5 <= f < 1;
// 2^-1074 at or below the smallest normal; NaN for non-finite x.
double spacing(double x);

// X (n x m) = pinv(A) for A m x n; callers pass m >= n (the transpose of a
// wider matrix), but a wide A is handled alike. When the decomposition does
// not converge X is all NaN.
void pseudo_inverse(const DynArrayF64* a, DynArrayF64* x);

// 1 / x, except +0 for |x| <= spacing(|x|) and NaN for non-finite x.
double pseudo_inverse_scalar(double x);

} // namespace velmora::runtime
