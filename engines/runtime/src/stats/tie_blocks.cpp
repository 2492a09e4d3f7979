/*
 * Writes, for each position of a sorted sequence, the length of the run of equal values it lies
 * in, reading the values through a one-based ordering.
 */
#include "velmora/runtime/stats/tie_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora::runtime {

void tie_block_sizes(const DynArrayF64* values, const DynArrayF64* order, double n, DynArrayF64* out) {
  const int64_t count = n >= 1.0 ? int64_t(std::trunc(n)) : 0;
  resize_1d(out, count);
  if (count == 0) return;
  for (int64_t k = 0; k < count; ++k) out->data[k] = 0.0;
  // A last position that stands alone is never a start in the loop below, so its 1 is set here:
  // sorted 5, 5, 7 gives 2, 2, 1.
  out->data[count - 1] = 1.0;
  const int64_t valid = std::min<int64_t>(count, element_count(values));
  const int64_t listed = element_count(order);
  auto sorted_value = [&](int64_t k) { // k 1-based
    const double o = k <= listed ? order->data[k - 1] : 0.0;
    // The negated test catches a NaN index too; the NaN returned equals nothing, so such a
    // position forms a run of 1.
    if (!(o >= 1.0 && o <= double(valid))) return std::numeric_limits<double>::quiet_NaN();
    return values->data[int64_t(o) - 1];
  };
  int64_t start = 1, next = 2;
  while (start < count) {
    const double v = sorted_value(start);
    int64_t run = 1;
    while (next <= count && sorted_value(next) == v) ++run, ++next;
    for (int64_t t = start; t <= next - 1; ++t) out->data[t - 1] = double(run);
    start = next;
    next = next + 1;
  }
}

} // namespace velmora::runtime
