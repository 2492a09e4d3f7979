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

// The third size entry of the first SharedBootstrap array selects how a run
// shares its samples: 0 neither, 1 to 9 store the whole arrays, 10 or more
// reuse given arrays. Below 0 are this system's own modes, which an engine
// that knows only those three reads as neither (its array is then empty:
// sizes {0, 0, mode}):
// - store_draws_mode: the run keeps each sample's draw alone (the draws
//   element at full size, the seven stored-sample buffers one element);
// - replay_draws_mode: the run replays a chain's samples from their draws,
//   handed as the second array, N x samples x 1 (group after group, each
//   drawn row's 1-based position among its group's rows), forming each
//   sample from the data as the head formed it. The caller passes a
//   bootstrap count of 0 beside it, so that an engine that does not know
//   the mode estimates no sample and leaves the samples' convergence flags
//   as the caller set them, rather than drawing samples of its own.
inline constexpr std::int32_t store_draws_mode = -1;
inline constexpr std::int32_t replay_draws_mode = -2;

}  // namespace velmora::api
