// Singular value decomposition A = U diag(s) V' of a dense m x n matrix:
// Householder bidiagonalisation with explicitly accumulated transformations,
// then implicitly shifted QR sweeps with plane rotations until every
// superdiagonal element is negligible. Singular values are non-negative and
// in decreasing order; column j of U and V belongs to s(j).
//
// When the sweeps do not converge (75 sweeps without a further converged
// value), U, s and V are filled with the engine's NaN value: a factorisation
// that does not reproduce A is never handed out as if it were valid.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// y(iy0 + t) += a * x(ix0 + t), t = 0..n-1 in order (1-based storage
// positions); nothing when n < 1 or a == 0.
void axpy(int32_t n, double a, const DynArrayF64* x, int32_t ix0, DynArrayF64* y, int32_t iy0);
// The same within one record, on two disjoint stretches.
void axpy_inplace(int32_t n, double a, int32_t ix0, DynArrayF64* y, int32_t iy0);
// Plane rotation turning (a, b) into (r, 0): on return a = r, b = the
// reconstruction value z, and c, s the rotation.
void givens_rotation(double* a, double* b, double* c, double* s);

// U m x m, s min(m, n) entries, V n x n.
void svd_full(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s, DynArrayF64* v);
// U m x k, s k entries, V n x k, k = min(m, n).
void svd_economy(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s, DynArrayF64* v);
// svd_full behind a test for non-finite elements (which give all-NaN
// factors); the singular values come as the m x n diagonal matrix S.
void svd_checked(const DynArrayF64* a, DynArrayF64* u, DynArrayF64* s_diag, DynArrayF64* v);

} // namespace velmora::runtime
