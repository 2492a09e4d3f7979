#include "velmora/runtime/bootstrap/draw_counts.h"

#include <algorithm>
#include <cstdint>

namespace velmora::runtime {

bool count_group_draws(const int32_t* positions, int64_t draws, int64_t rows, int32_t first, int32_t* counts,
                       RowList& distinct, RowList& out_of_bag) {
  if (rows < 0 || rows > INT32_MAX) return false;
  std::fill(counts, counts + rows, 0);
  // One unsigned test: a position below 1 wraps past every row.
  const uint32_t size = uint32_t(rows);
  for (int64_t k = 0; k < draws; ++k) {
    const uint32_t r = uint32_t(positions[k]) - 1u;
    if (r >= size) return false;
    ++counts[r];
  }
  // Every row written to both lists, the one it belongs to advanced: drawn
  // or not is a coin toss that a branch would mispredict. The lists grow
  // unwritten, so each value is written once.
  const size_t d0 = distinct.size(), o0 = out_of_bag.size();
  distinct.resize(d0 + size_t(rows));
  out_of_bag.resize(o0 + size_t(rows));
  int32_t* d = distinct.data() + d0;
  int32_t* o = out_of_bag.data() + o0;
  int32_t row = first;
  for (int64_t r = 0; r < rows; ++r, ++row) {
    const bool drawn = counts[r] > 0;
    *d = row;
    *o = row;
    d += drawn;
    o += !drawn;
  }
  distinct.resize(size_t(d - distinct.data()));
  out_of_bag.resize(size_t(o - out_of_bag.data()));
  return true;
}

}  // namespace velmora::runtime
