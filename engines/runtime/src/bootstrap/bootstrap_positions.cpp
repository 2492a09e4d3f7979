#include "velmora/runtime/bootstrap/bootstrap_positions.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

void draw_positions(double group_size, const double* taken, int64_t draws, DynArrayF64* u,
                    DynArrayI32* positions) {
  if (taken == nullptr) {
    uniform_column(group_size, u);
    draws = rows(u);
    taken = u->data;
  }
  resize_1d(positions, draws);
  positions_of_uniforms(group_size, taken, draws, positions->data);
}

void positions_of_uniforms(double group_size, const double* u, int64_t count, int32_t* out) {
  if (!(group_size >= 0.0 && group_size <= 2147483647.0)) {
    for (int64_t k = 0; k < count; ++k) out[k] = static_cast<int32_t>(std::ceil(u[k] * group_size));
    return;
  }
  // 0 <= u < 1, so the product lies in [0, 2^31): its truncation, raised by
  // one where it fell short, is its ceiling, and the loop takes the lanes
  // (std::ceil is a call at the SSE2 baseline).
  int64_t k = 0;
#if defined(__SSE2__)
  // Two at a time in the lanes, the same product, truncation and test (the
  // compiler keeps the conversions scalar); every sample's positions are
  // drawn here.
  const __m128d g = _mm_set1_pd(group_size);
  for (; k + 2 <= count; k += 2) {
    const __m128d x = _mm_mul_pd(_mm_loadu_pd(u + k), g);
    const __m128i t = _mm_cvttpd_epi32(x);
    const __m128d short_of = _mm_cmplt_pd(_mm_cvtepi32_pd(t), x);
    // Each 64-bit mask's low word, -1 where the truncation fell short.
    const __m128i raise = _mm_shuffle_epi32(_mm_castpd_si128(short_of), _MM_SHUFFLE(3, 3, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi32(t, raise));
  }
#endif
  for (; k < count; ++k) {
    const double x = u[k] * group_size;
    const int32_t t = static_cast<int32_t>(x);
    out[k] = t + (static_cast<double>(t) < x ? 1 : 0);
  }
}

void take_positions(double group_size, int64_t draws, int32_t* out) {
  take_positions_from(engine_state().random, group_size, draws, out);
}

void take_positions_from(RandomState& r, double group_size, int64_t draws, int32_t* out) {
  constexpr int64_t kBlock = 512;
  double u[kBlock];
  for (int64_t k = 0; k < draws; k += kBlock) {
    const int64_t n = draws - k < kBlock ? draws - k : kBlock;
    uniform_values_from(r, n, u);
    positions_of_uniforms(group_size, u, n, out + k);
  }
}

void out_of_bag_positions(const DynArrayI32* drawn, int64_t count, DynArrayBool* left_out,
                          DynArrayI32* oob) {
  resize_1d(left_out, count);
  for (int64_t p = 1; p <= count; ++p) elem(left_out, p) = 1;
  for (int64_t k = 1; k <= rows(drawn); ++k) {
    const int32_t p = elem(drawn, k);
    if (p >= 1 && p <= count) elem(left_out, p) = 0;
  }
  find_true_vector(left_out, oob);
}

}  // namespace velmora::runtime
