/*
 * Copies a column-major table into row-major order in parts of kRowLayoutPart rows.
 * start_row_layout must size the target before lay_out runs; parts write disjoint rows, so their
 * order is free.
 */
#include "velmora/runtime/arrays/row_layout.h"

#include <algorithm>

namespace velmora::runtime {

int64_t RowLayout::parts() const {
  if (from == nullptr || to == nullptr) return 0;
  // Rounds up, so a shorter last part still counts and zero rows give zero parts.
  return (rows(from) + kRowLayoutPart - 1) / kRowLayoutPart;
}

void RowLayout::lay_out(int64_t part) const {
  const int64_t m = rows(from), n = cols(from);
  const int64_t first = part * kRowLayoutPart, last = std::min(m, first + kRowLayoutPart);
  // Blocks of rows, so that both sides stay in cache.
  constexpr int64_t kBlock = 64;
  for (int64_t i0 = first; i0 < last; i0 += kBlock) {
    const int64_t i1 = std::min(last, i0 + kBlock);
    for (int64_t j = 0; j < n; ++j) {
      const double* column = from->data + j * m;
      for (int64_t i = i0; i < i1; ++i) to->data[i * n + j] = column[i];
    }
  }
}

RowLayout start_row_layout(const DynArrayF64* Z, DynArrayF64* by_rows) {
  // Dimensions are swapped: row i of Z becomes the contiguous column i.
  resize_2d(by_rows, cols(Z), rows(Z));
  return {Z, by_rows};
}

void rows_of_data(const DynArrayF64* Z, DynArrayF64* by_rows) {
  const RowLayout layout = start_row_layout(Z, by_rows);
  for (int64_t k = 0; k < layout.parts(); ++k) layout.lay_out(k);
}

}  // namespace velmora::runtime
