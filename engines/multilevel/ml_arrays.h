// Small array steps of the set-up: filled records of a given shape and
// copies that take their source's shape.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

inline void fill(DynArrayF64* a, double v) {
  const int64_t n = runtime::element_count(a);
  for (int64_t k = 0; k < n; ++k) a->data[k] = v;
}
inline void filled_1d(DynArrayF64* a, int64_t n, double v) {
  runtime::resize_1d(a, n);
  fill(a, v);
}
inline void filled_2d(DynArrayF64* a, int64_t m, int64_t n, double v) {
  runtime::resize_2d(a, m, n);
  fill(a, v);
}
inline void filled_3d(DynArrayF64* a, int64_t m, int64_t n, int64_t p, double v) {
  runtime::resize_3d(a, m, n, p);
  fill(a, v);
}
// dst := src, with src's dimensions and extents.
inline void copy_array(const DynArrayF64* src, DynArrayF64* dst) {
  if (src == dst) return;
  runtime::resize_like(dst, src);
  const int64_t n = runtime::element_count(src);
  for (int64_t k = 0; k < n; ++k) dst->data[k] = src->data[k];
}

}  // namespace velmora::multilevel
