/*
 * Builds a tall matrix by repeating a column-major matrix below itself.
 */
#include "ml_stack_matrix.h"

#include <velmora/runtime/arrays/builders.h>

namespace velmora::multilevel {

void ml_stack_matrix(const runtime::DynArrayF64* A, double k, runtime::DynArrayF64* out) {
  const int64_t m = runtime::rows(A), n = runtime::cols(A), count = runtime::whole_extent(k);
  runtime::resize_2d(out, m * count, n);
  // With m = 2, n = 1 and count = 3, the column 5, 7 becomes 5, 7, 5, 7, 5, 7.
  for (int64_t c = 0; c < n; ++c)
    for (int64_t t = 0; t < count; ++t)
      for (int64_t r = 0; r < m; ++r) out->data[c * m * count + t * m + r] = A->data[c * m + r];
}

}  // namespace velmora::multilevel
