// Element-wise kernels of the multilevel engine.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::multilevel {

// out := A (m x n) repeated trunc(k) times below itself, (m * trunc(k)) x n;
// a count below 1 gives 0 rows. out must be a record of its own.
void ml_stack_matrix(const runtime::DynArrayF64* A, double k, runtime::DynArrayF64* out);

}  // namespace velmora::multilevel
