// Counts that the caller and an engine must agree on. The caller sizes its
// output buffers from these and the engine loops by them, so the two can
// never differ by a rounding or a clamp.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::api {

// The largest bootstrap count: the engines hold it in 16 bits.
inline constexpr std::int64_t kMaxBootstrapCount = 65535;

// Bootstrap samples of a run requested as B: rounded half away from zero and
// kept to 0..65535; NaN and anything below one half give 0.
inline std::int64_t bootstrap_count(double B) {
  if (!(B >= 0.5)) return 0;
  if (B >= double(kMaxBootstrapCount)) return kMaxBootstrapCount;
  return std::int64_t(std::floor(B + 0.5));
}

// EST: the bootstrap samples as a run's buffers hold them. A run without
// samples still gets one element per series, so that no buffer is empty.
constexpr std::int64_t buffered_sample_count(std::int64_t samples) { return samples > 0 ? samples : 1; }

// The convergence flags a run stores: the observed sample's, then one per
// buffered sample (0 for the one a run without samples never estimates).
// The buffers, the save and the open check all count them by this.
constexpr std::int64_t convergence_flag_count(std::int64_t samples) { return 1 + buffered_sample_count(samples); }

}  // namespace velmora::api
