// Seconds per bootstrap sample of engine_basic's whole analysis, as the
// benchmarks of that engine measure it.
#pragma once

#include <optional>

#include "bench_child.h"
#include "vorn_mg_library.h"

namespace velmora::bench {

// The runs of `n` on `model` with options `o`. The output buffers are the
// caller's (a store run's are hundreds of megabytes, zero-filled by Main
// over its threads): made before the clock starts, so that the figures are
// the engine's.
inline Spread mg_seconds_per_sample(const basic::testing::MgModel& model, basic::testing::MgOptions o,
                                    SampleCounts n, RepeatExtras* extras) {
  std::optional<basic::testing::MgCall> call;
  return seconds_per_sample_prepared(
      [&](int R) {
        o.nbt = R;
        call.reset();
        call.emplace(basic::testing::counts_of(model, o));
      },
      [&](int) { basic::testing::run_vorn_mg_into(model, o, *call); }, n, extras);
}

}  // namespace velmora::bench
