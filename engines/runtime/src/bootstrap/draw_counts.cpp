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
  // Every row written to both lists, the one it belongs to advanced: drawn
  // or not is a coin toss that a branch would mispredict.
  const size_t d0 = distinct.size(), o0 = out_of_bag.size();
  distinct.resize(d0 + size_t(rows));
  out_of_bag.resize(o0 + size_t(rows));
  int32_t* d = distinct.data() + d0;
  int32_t* o = out_of_bag.data() + o0;
  int64_t nd = 0, no = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t row = first + int32_t(r);
    const int64_t drawn = counts[r] > 0 ? 1 : 0;
    d[nd] = row;
    o[no] = row;
    nd += drawn;
    no += 1 - drawn;
  }
  distinct.resize(d0 + size_t(nd));
  out_of_bag.resize(o0 + size_t(no));
  return true;
}

}  // namespace velmora::runtime
