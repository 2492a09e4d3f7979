// One row of the rescaled sums of squared deviations, shared by every width.
// Internal linkage: the wide kernels' files are compiled for their width, so
// no copy of this may be taken for another file's.
#pragma once

#include <cstdint>

namespace velmora::runtime::detail {

// Row k of columns v[0..K-1]: a deviation above its column's scale becomes
// the new scale, the sum so far rescaled to it; any other adds its square
// relative to the scale.
static inline void deviation_row(const double* const* v, int K, int64_t k, const double* mean, double* scale,
                                 double* ssq) {
  for (int q = 0; q < K; ++q) {
    const double d = __builtin_fabs(v[q][k] - mean[q]);
    if (d > scale[q]) {
      const double t = scale[q] / d;
      ssq[q] = (t * ssq[q]) * t + 1.0;
      scale[q] = d;
    } else {
      const double t = d / scale[q];
      ssq[q] = ssq[q] + t * t;
    }
  }
}

// The same steps for columns j..j+count-1 of one row x stored whole.
static inline void deviation_step(const double* x, int64_t j, int64_t count, const double* mean, double* scale,
                                  double* ssq) {
  for (int64_t q = j; q < j + count; ++q) {
    const double d = __builtin_fabs(x[q] - mean[q]);
    if (d > scale[q]) {
      const double t = scale[q] / d;
      ssq[q] = (t * ssq[q]) * t + 1.0;
      scale[q] = d;
    } else {
      const double t = d / scale[q];
      ssq[q] = ssq[q] + t * t;
    }
  }
}

}  // namespace velmora::runtime::detail
