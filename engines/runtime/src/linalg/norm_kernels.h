// Scaled Euclidean norm on raw storage, shared by the QR and SVD kernels.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::runtime::detail {

// Norm of x[0..n) by the scaled sum of squares (start scale 2^-563).
inline double scaled_norm2(int32_t n, const double* x) {
  if (n < 1) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  double scale = 3.312168642111238e-170;
  double ssq = 0.0;
  for (int32_t t = 0; t < n; ++t) {
    const double a = std::fabs(x[t]);
    if (a > scale) {
      const double r = scale / a;
      ssq = (ssq * r) * r + 1.0;
      scale = a;
    } else {
      const double r = a / scale;
      ssq = ssq + r * r;
    }
  }
  return std::sqrt(ssq) * scale;
}

} // namespace velmora::runtime::detail
