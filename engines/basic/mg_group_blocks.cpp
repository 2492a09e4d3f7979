/*
 * Copies a group-block matrix whole at first and then only its diagonal blocks, with outside_kept
 * carrying between calls whether the destination's other cells still hold.
 */
#include "mg_group_blocks.h"

#include <algorithm>

namespace velmora::basic {

using runtime::element_count;

void copy_group_blocks(const DynArrayF64* from, DynArrayF64* to, int32_t J, int64_t K, int32_t C,
                       bool& outside_kept) {
  const bool layout = C > 1 && runtime::rows(from) == int64_t(J) * C && runtime::cols(from) == K * C;
  if (!(outside_kept && layout && runtime::rows(to) == runtime::rows(from) &&
        runtime::cols(to) == runtime::cols(from))) {
    runtime::resize_2d(to, runtime::rows(from), runtime::cols(from));
    std::copy(from->data, from->data + element_count(from), to->data);
    // For one group or another shape, layout is false, so the next call copies everything again.
    outside_kept = layout;
    return;
  }
  const int64_t m = runtime::rows(from);
  for (int64_t g = 0; g < C; ++g)
    for (int64_t c = g * K; c < (g + 1) * K; ++c)
      std::copy(from->data + c * m + g * J, from->data + c * m + (g + 1) * J, to->data + c * m + g * J);
}

}  // namespace velmora::basic
