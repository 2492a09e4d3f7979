// A bootstrap group's draws as counts: how often each of its rows was
// drawn, the rows drawn at least once and the rows never drawn (its
// out-of-bag rows), both in ascending order. A sample's sums then visit
// each distinct row once, in data order, instead of a gathered copy.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velmora::runtime {

// An allocator whose elements grown without a value are left unwritten:
// a list sized to its longest and then written would otherwise be written
// twice, once with zeros.
template <class T>
struct UnwrittenGrowth : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnwrittenGrowth<U>;
  };
  UnwrittenGrowth() = default;
  template <class U>
  UnwrittenGrowth(const UnwrittenGrowth<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// 0-based data rows, ascending.
using RowList = std::vector<int32_t, UnwrittenGrowth<int32_t>>;

// `positions` are the `draws` 1-based positions of a group of `rows` rows,
// rows first .. first + rows - 1 (0-based) of the data. counts[r] := how
// often position r + 1 was drawn (r < rows); first + r is appended to
// `distinct` when drawn, to `out_of_bag` when not. False, with counts,
// `distinct` and `out_of_bag` unspecified, when a position lies outside
// 1 .. rows.
bool count_group_draws(const int32_t* positions, int64_t draws, int64_t rows, int32_t first, int32_t* counts,
                       RowList& distinct, RowList& out_of_bag);

}  // namespace velmora::runtime
