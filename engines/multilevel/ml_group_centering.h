// Centring of the group-wise deviations of the free loadings and paths: the
// deviations of each parameter add up to zero over the C groups, so that the
// common value of a parameter is its average over the groups.
//
// Vectors are stacked group-major in blocks of K: element (g-1)*K + k is
// parameter k of group g.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

// The dense (K*C) x (K*C) projector I - E'(E E')^+ E, E = C identity blocks
// of order K side by side, K the nonzero entries of both patterns. Its size
// grows with (K*C)^2: the estimator applies it by ml_center_deviations.
void ml_group_centering_projector(const DynArrayF64* loading_pattern,
                                  const DynArrayF64* path_pattern, double C, DynArrayF64* out);

// x := the projector times x, without forming it: y(g, k) is the sum over h,
// in h order from 0.0, of coef(g, h) x(h, k), with fl(1 - 1/C) on the
// diagonal and -fl(1/C) off it. On finite values this equals the dense
// product up to the sign of a zero. `column` is working space of C values.
void ml_center_deviations(double* x, int64_t K, int64_t C, double* column);

}  // namespace velmora::multilevel
