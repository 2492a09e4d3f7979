#include "velmora/runtime/model/free_params.h"

#include <cmath>
#include <cstdint>

#include "velmora/runtime/arrays/scalar.h"

namespace velmora::runtime {
namespace {

// One list: position x lies in row ((x - 1) mod R) + 1 and column ceil(x / R)
// of a matrix of R rows; `transposed` writes (column, row) instead.
void label_positions(const DynArrayF64* idx, double row_count, int64_t groups, bool transposed,
                     DynArrayF64* out) {
  const int64_t k = rows(idx);
  const int64_t total = k * groups;
  resize_2d(out, total, 3);
  for (int64_t g = 0; g < groups; ++g) {
    for (int64_t i = 0; i < k; ++i) {
      const double x = idx->data[i];
      const double col = std::ceil(x / row_count);
      double row = truncated_remainder(x, row_count);
      if (row == 0.0) row = row_count;
      const int64_t r = g * k + i;
      out->data[r] = double(g + 1);
      out->data[r + total] = transposed ? col : row;
      out->data[r + 2 * total] = transposed ? row : col;
    }
  }
}

} // namespace

void parameter_subscripts(const DynArrayF64* w_idx, const DynArrayF64* c_idx, const DynArrayF64* b_idx,
                          const DynArrayF64* pair_idx, double ng, double j, double p, DynArrayF64* w_labels,
                          DynArrayF64* c_labels, DynArrayF64* b_labels, DynArrayF64* pair_labels) {
  // A group count below 1 (or NaN) gives no groups and empty tables.
  const int64_t groups = ng >= 1.0 ? int64_t(std::trunc(ng)) : 0;
  label_positions(w_idx, j, groups, false, w_labels);
  label_positions(c_idx, j, groups, true, c_labels);
  label_positions(b_idx, p, groups, true, b_labels);
  label_positions(pair_idx, p, groups, false, pair_labels);
}

} // namespace velmora::runtime
