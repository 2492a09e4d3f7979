#include "velmora/runtime/bootstrap/bootstrap_positions.h"

#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

void draw_positions(double group_size, const double* taken, int64_t draws, DynArrayF64* u,
                    DynArrayI32* positions) {
  if (taken == nullptr) {
    uniform_column(group_size, u);
    draws = rows(u);
    taken = u->data;
  }
  resize_1d(positions, draws);
  int32_t* to = positions->data;
  if (!(group_size >= 0.0 && group_size <= 2147483647.0)) {
    for (int64_t k = 0; k < draws; ++k) to[k] = static_cast<int32_t>(std::ceil(taken[k] * group_size));
    return;
  }
  // 0 <= u < 1, so the product lies in [0, 2^31): its truncation, raised by
  // one where it fell short, is its ceiling, and the loop takes the lanes
  // (std::ceil is a call at the SSE2 baseline).
  for (int64_t k = 0; k < draws; ++k) {
    const double x = taken[k] * group_size;
    const int32_t t = static_cast<int32_t>(x);
    to[k] = t + (static_cast<double>(t) < x ? 1 : 0);
  }
}

void out_of_bag_positions(const DynArrayI32* drawn, int64_t count, DynArrayBool* left_out,
                          DynArrayI32* oob) {
  resize_1d(left_out, count);
  for (int64_t p = 1; p <= count; ++p) elem(left_out, p) = 1;
  for (int64_t k = 1; k <= rows(drawn); ++k) {
    const int32_t p = elem(drawn, k);
    if (p >= 1 && p <= count) elem(left_out, p) = 0;
  }
  find_true_vector(left_out, oob);
}

}  // namespace velmora::runtime
