// The pivoted-QR least-squares solve shared by least_squares_qr and the
// rectangular branch of solve_left.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/linalg/qr.h"

namespace velmora::runtime::detail {

// Factorises a copy of A and solves for the p columns of y (rows(A) rows,
// column stride ldy, overwritten by Q'y). x (column stride ldx, cols(A) rows
// per column) must hold zeros on entry and receives the basic solution. The
// factor, tau and pivots go into `work` (its rhs record is not touched).
void least_squares_solve(const DynArrayF64* a, double* y, int64_t ldy, int32_t p, double* x, int64_t ldx,
                         LeastSquaresWork& work);

} // namespace velmora::runtime::detail
