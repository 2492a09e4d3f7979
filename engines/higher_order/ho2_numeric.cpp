/*
 * Gives the engine its left division and uniform draws by forwarding to the runtime.
 */
#include "ho2_numeric.h"

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/lu.h>

namespace velmora::higher_order {

void ho2_solve_left(const DynArrayF64* A, const DynArrayF64* b, DynArrayF64* x) {
  runtime::resize_1d(x, runtime::element_count(b));
  // The runtime call gets only A and x, so x must already hold the right-hand side.
  for (int64_t k = 0; k < runtime::element_count(b); ++k) x->data[k] = b->data[k];
  runtime::solve_left(A, x);
}

double ho2_uniform_draw() { return runtime::uniform_draw(); }

void ho2_uniform_column(double n, DynArrayF64* out) { runtime::uniform_column(n, out); }

}  // namespace velmora::higher_order
