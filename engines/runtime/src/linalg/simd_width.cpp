#include "velmora/runtime/linalg/simd_width.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace velmora::runtime {

namespace {

SimdWidth detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return SimdWidth::sse2;
  return __builtin_cpu_supports("avx512f") ? SimdWidth::avx512 : SimdWidth::avx2;
#endif
  return SimdWidth::sse2;
}

SimdWidth narrowed(SimdWidth w) {
  const SimdWidth top = simd_width_available();
  return static_cast<int>(w) < static_cast<int>(top) ? w : top;
}

SimdWidth from_environment() {
  const char* named = std::getenv("VELMORA_SIMD");
  if (named != nullptr) {
    for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512})
      if (std::strcmp(named, simd_width_name(w)) == 0) return narrowed(w);
  }
  return simd_width_available();
}

// -1 until the first kernel asks. Every worker reads it many times a
// sample: on a cache line of its own, so that no write to a neighbour
// (the random stream's words, rewritten at every draw) makes it miss.
struct alignas(64) Width {
  std::atomic<int> value{-1};
};
Width in_force;

}  // namespace

SimdWidth simd_width_available() {
  static const SimdWidth top = detect();
  return top;
}

SimdWidth simd_width() {
  int w = in_force.value.load(std::memory_order_relaxed);
  if (w < 0) {
    int unset = -1;
    const int chosen = static_cast<int>(from_environment());
    w = in_force.value.compare_exchange_strong(unset, chosen, std::memory_order_relaxed) ? chosen : unset;
  }
  return static_cast<SimdWidth>(w);
}

SimdWidth set_simd_width(SimdWidth w) {
  const SimdWidth now = narrowed(w);
  in_force.value.store(static_cast<int>(now), std::memory_order_relaxed);
  return now;
}

const char* simd_width_name(SimdWidth w) {
  switch (w) {
    case SimdWidth::avx512: return "avx512";
    case SimdWidth::avx2: return "avx2";
    case SimdWidth::sse2: break;
  }
  return "sse2";
}

}  // namespace velmora::runtime
