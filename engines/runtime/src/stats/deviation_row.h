// One row of the rescaled sums of squared deviations, shared by every width.
// Internal linkage: the wide kernels' files are compiled for their width, so
// no copy of this may be taken for another file's.
#pragma once

#include <cstdint>

namespace velmora::runtime::detail {

// One value x of a column: a deviation above the column's scale becomes the
// new scale, the sum so far rescaled to it; any other adds its square
// relative to the scale.
static inline void deviation_cell(double x, double mean, double& scale, double& ssq) {
  const double d = __builtin_fabs(x - mean);
  if (d > scale) {
    const double t = scale / d;
    ssq = (t * ssq) * t + 1.0;
    scale = d;
  } else {
    const double t = d / scale;
    ssq = ssq + t * t;
  }
}

// Row k of columns v[0..K-1].
static inline void deviation_row(const double* const* v, int K, int64_t k, const double* mean, double* scale,
                                 double* ssq) {
  for (int q = 0; q < K; ++q) deviation_cell(v[q][k], mean[q], scale[q], ssq[q]);
}

// Columns j..j+count-1 of one row x stored whole.
static inline void deviation_step(const double* x, int64_t j, int64_t count, const double* mean, double* scale,
                                  double* ssq) {
  for (int64_t q = j; q < j + count; ++q) deviation_cell(x[q], mean[q], scale[q], ssq[q]);
}

}  // namespace velmora::runtime::detail
