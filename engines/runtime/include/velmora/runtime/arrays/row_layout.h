// A column-major data array laid out with each row contiguous (its
// transpose), in parts of whole rows that any thread may write, so that the
// sample runner's threads share the copy and its first touch of memory
// before their first sample instead of the calling thread alone.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Rows of one part: about 300 KB of the copy at J = 20, enough parts for
// every thread of a run at N = 30,000.
inline constexpr int64_t kRowLayoutPart = 2048;

struct RowLayout {
  const DynArrayF64* from = nullptr;  // m x n, column-major
  DynArrayF64* to = nullptr;          // n x m: to(j, i) = from(i, j)
  int64_t parts() const;
  // Rows k kRowLayoutPart .. of `from` into their columns of `to`; parts
  // write disjoint elements, so any two may run at once.
  void lay_out(int64_t part) const;
};

// Gives `by_rows` the extents n x m of Z's transpose and writes nothing:
// the layout's parts fill it. Z and by_rows must outlive the parts.
RowLayout start_row_layout(const DynArrayF64* Z, DynArrayF64* by_rows);

// Every part of Z's layout in turn: by_rows becomes Z's transpose.
void rows_of_data(const DynArrayF64* Z, DynArrayF64* by_rows);

}  // namespace velmora::runtime
