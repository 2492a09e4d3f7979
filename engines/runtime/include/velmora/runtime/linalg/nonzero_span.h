// Where the nonzero cells of a column start and end: the rows outside them
// add nothing to its sums. A NaN counts as nonzero, -0 as zero.
#pragma once

#include <cstdint>

namespace velmora::runtime {

// The first nonzero cell of col[begin, end), or end.
int64_t first_nonzero(const double* col, int64_t begin, int64_t end);
// The last nonzero cell of col(after, end), or after.
int64_t last_nonzero(const double* col, int64_t after, int64_t end);

}  // namespace velmora::runtime
