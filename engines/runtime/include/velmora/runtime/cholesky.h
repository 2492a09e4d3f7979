// Cholesky factorisation G = R'R of a symmetric positive definite matrix
// (unblocked upper scheme); only the upper triangle of G is read.
#pragma once

#include <cstdint>

#include "velmora/runtime/dyn_array.h"

namespace velmora::runtime {

// Returns 0 when G was positive definite and now holds R (strict lower
// triangle 0). Otherwise returns the 1-based column j whose pivot was not
// positive, and G is cut to the (j-1) x (j-1) factor of its leading block.
int32_t cholesky_upper(DynArrayF64* g);

} // namespace velmora::runtime
