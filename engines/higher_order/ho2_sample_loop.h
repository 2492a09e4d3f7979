// The observed sample and the bootstrap samples of a vorn_mg_ho2 run on
// engine_basic's observed-then-bootstrap skeleton, with the two-level
// steps of this engine.
#pragma once

#include "ho2_inputs.h"
#include "ho2_records.h"
#include "ho2_run_state.h"

namespace velmora::higher_order {

struct Ho2LoopHooks {
  void* context = nullptr;
  // Observed sample done (results and quality stored), converged or not.
  void (*observed_done)(void* context, const Ho2Inputs& in, Ho2Run& run, Ho2Records& rec) = nullptr;
  // Bootstrap sample run.b done (series stored).
  void (*sample_done)(void* context, Ho2Run& run) = nullptr;
};

// The loop alone, after ho2_setup_run. Refused set-ups estimate nothing.
void ho2_sample_loop(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run, const Ho2LoopHooks& hooks = {});

}  // namespace velmora::higher_order
