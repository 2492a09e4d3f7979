// The numeric kernels of engine_higher_order: the runtime's left division
// and uniform draws under the engine's own names.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::higher_order {

using runtime::DynArrayF64;

// x = A \ b (LU for a square A, pivoted-QR least squares otherwise); b is
// left unchanged and x takes cols(A) entries.
void ho2_solve_left(const DynArrayF64* A, const DynArrayF64* b, DynArrayF64* x);

// One uniform draw in (0, 1) from the engine's stream.
double ho2_uniform_draw();

// out becomes trunc(n) uniform draws from the engine's stream.
void ho2_uniform_column(double n, DynArrayF64* out);

}  // namespace velmora::higher_order
