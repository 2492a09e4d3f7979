/*
 * Prints matrices to standard output for the traces, with the extents on the label's line and the
 * elements after it.
 */
#include "effect_print.h"

#include <cstdio>

namespace velmora::effects {

using runtime::DynArrayF64;

void print_labelled_matrix(const char* label, const DynArrayF64* M) {
  std::printf("%s -> ", label);
  for (int32_t d = 0; d < M->num_dimensions; ++d) std::printf("%d ", M->size[d]);
  std::printf("\n");
  if (M->num_dimensions == 1) {
    for (int64_t k = 0; k < M->size[0]; ++k) std::printf("%.3f\n", M->data[k]);
    std::printf("\n");
  } else if (M->num_dimensions == 2) {
    const int64_t m = M->size[0], n = M->size[1];
    for (int64_t i = 0; i < m; ++i) {
      // Storage is column-major: in a 2 x 3 matrix, i = 1 and j = 2 read data[5].
      for (int64_t j = 0; j < n; ++j) std::printf("%.3f\t", M->data[i + j * m]);
      std::printf("\n");
    }
    std::printf("\n");
  }
}

void md_print_result_table(const char* /*label*/, const DynArrayF64* M) {
  print_labelled_matrix("Table id", M);
}

} // namespace velmora::effects
