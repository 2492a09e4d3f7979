// A bootstrap group's draws as counts: how often each of its rows was
// drawn, the rows drawn at least once and the rows never drawn (its
// out-of-bag rows), both in ascending order. A sample's sums then visit
// each distinct row once, in data order, instead of a gathered copy.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::runtime {

// `positions` are the `draws` 1-based positions of a group of `rows` rows,
// rows first .. first + rows - 1 (0-based) of the data. counts[r] := how
// often position r + 1 was drawn (r < rows); first + r is appended to
// `distinct` when drawn, to `out_of_bag` when not. False, with counts,
// `distinct` and `out_of_bag` unspecified, when a position lies outside
// 1 .. rows.
bool count_group_draws(const int32_t* positions, int64_t draws, int64_t rows, int32_t first, int32_t* counts,
                       std::vector<int32_t>& distinct, std::vector<int32_t>& out_of_bag);

}  // namespace velmora::runtime
