// Sums of products of a few pairs of columns over the rows, each in row
// order; one loop for all, so that their chains of adds overlap (a single
// chain waits an add's latency per row).
#include "lint_als_core.h"

namespace velmora::interaction {

namespace {

template <int C, bool Weighted>
void paired_sums_of(const double* const* f, const double* const* z, int32_t N, const double* w, double* v) {
  double s[C];
  const double* fc[C];
  const double* zc[C];
  for (int c = 0; c < C; ++c) {
    s[c] = 0.0;
    fc[c] = f[c];
    zc[c] = z[c];
  }
  for (int32_t i = 0; i < N; ++i)
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      if constexpr (Weighted) s[c] += (fc[c][i] * zc[c][i]) * w[i];
      else s[c] += fc[c][i] * zc[c][i];
    }
  for (int c = 0; c < C; ++c) v[c] = s[c];
}

template <bool Weighted>
void paired_sums_weighted(const double* const* f, const double* const* z, int32_t count, int32_t N,
                          const double* w, double* v) {
  switch (count) {
    case 1: return paired_sums_of<1, Weighted>(f, z, N, w, v);
    case 2: return paired_sums_of<2, Weighted>(f, z, N, w, v);
    case 3: return paired_sums_of<3, Weighted>(f, z, N, w, v);
    default: return paired_sums_of<4, Weighted>(f, z, N, w, v);
  }
}

}  // namespace

void detail::paired_sums(const double* const* f, const double* const* z, int32_t count, int32_t N,
                         const double* w, double* v) {
  if (count <= 0) return;
  if (w != nullptr) paired_sums_weighted<true>(f, z, count, N, w, v);
  else paired_sums_weighted<false>(f, z, count, N, w, v);
}

}  // namespace velmora::interaction
