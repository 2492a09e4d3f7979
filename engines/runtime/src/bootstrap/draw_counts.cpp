#include "velmora/runtime/bootstrap/draw_counts.h"

#include <algorithm>

namespace velmora::runtime {

bool count_group_draws(const int32_t* positions, int64_t draws, int64_t rows, int32_t first, int32_t* counts,
                       std::vector<int32_t>& distinct, std::vector<int32_t>& out_of_bag) {
  if (rows < 0) return false;
  std::fill(counts, counts + rows, 0);
  for (int64_t k = 0; k < draws; ++k) {
    const int32_t p = positions[k];
    if (p < 1 || p > rows) return false;
    ++counts[p - 1];
  }
  for (int64_t r = 0; r < rows; ++r) (counts[r] > 0 ? distinct : out_of_bag).push_back(first + int32_t(r));
  return true;
}

}  // namespace velmora::runtime
