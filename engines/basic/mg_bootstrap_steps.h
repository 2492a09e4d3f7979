// The bootstrap samples 1..EST of a run on the sample runner, for every
// engine whose run state extends engine_basic's: the stream's uniforms are
// taken in sample order, in the runner's serial step, into the sample's slot,
// everything else of a sample in its worker's own pass state, and its values
// go into row b at its commit, in sample order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/run/stop_request.h>
#include <velmora/runtime/run/stop_rule.h>

#include "mg_bootstrap_draw.h"
#include "mg_sample_slot.h"
#include "mg_series.h"

namespace velmora::basic {

// Run: the engine's run state (an MgRunState or derived from one).
// setup(pass) copies the set-up a pass reads into a worker's pass state;
// estimate(pass, values) runs one sample in it; committed() follows the
// commit of row run.b (progress text and the like). Values: what a pass
// leaves for its commit; an engine with values of its own stores them
// through its own mg_store_sample_values(values, b, run), found by
// argument-dependent lookup.
template <class Run, class Setup, class Estimate, class Committed, class Values = MgSampleValues>
class MgBootstrapSteps final : public runtime::SampleSteps {
 public:
  MgBootstrapSteps(Run& run, Setup setup, Estimate estimate, Committed committed)
      : run_(run), estimate_(estimate), committed_(committed),
        stop_(runtime::interrupt_path_beside(run.progress_path)),
        slots_(size_t(runtime::sample_slot_count(run.threads, run.est))), workers_(size_t(run.threads)) {
    // The set-up values are copied here, on the calling thread, while
    // nothing else reads or writes the run state.
    for (std::unique_ptr<Worker>& w : workers_) {
      w = std::make_unique<Worker>();
      setup(w->pass);
    }
    for (std::unique_ptr<Slot>& slot : slots_) slot = std::make_unique<Slot>();
    run_.sample_states.assign(size_t(run_.est), runtime::SampleState::not_run);
  }

  // On one thread the estimate follows its draw at once, and forms the
  // positions from the stream itself: nothing is taken ahead.
  void draw(int32_t s, int64_t) override {
    if (!run_.reuse_samples && !run_.draws_given && run_.threads > 1)
      mg_take_draw_uniforms(run_.row_ranges->size, run_.group_sizes, double(run_.C),
                            &slots_[size_t(s)]->uniforms);
  }

  void estimate(int32_t s, int32_t w, int64_t b) override {
    Slot& slot = *slots_[size_t(s)];
    Run& pass = workers_[size_t(w)]->pass;
    if constexpr (std::is_base_of_v<MgRunState, Run>) mg_reserve_pass_records(pass);
    pass.b = int32_t(b);
    mg_hand_over_uniforms(slot.uniforms, pass.scratch.draw);
    estimate_(pass, slot.values);
    // The rule of the observed sample: settled within the iteration limit.
    slot.converged =
        runtime::iteration_converged(pass.iterations, pass.itmax, pass.last_improvement, pass.ceps);
  }

  // A worker's out-of-bag records get their room on the worker itself,
  // before its first sample.
  void prepare(int32_t w) override {
    if constexpr (std::is_base_of_v<MgRunState, Run>) mg_reserve_pass_records(workers_[size_t(w)]->pass);
  }

  // The run's rows laid out for the draws, by every thread at once.
  int64_t shared_parts() override { return run_.row_layout.parts(); }
  void shared_part(int64_t part) override { run_.row_layout.lay_out(part); }

  // Stop in the progress program.
  bool stop_requested() override { return stop_.requested(); }

  void commit(int32_t s, int64_t b) override {
    mg_store_sample_values(slots_[size_t(s)]->values, int32_t(b), run_);
    run_.sample_states[size_t(b - 1)] = runtime::sample_state(slots_[size_t(s)]->converged);
    run_.b = int32_t(b);
    committed_();
  }

 private:
  // Each on cache lines of its own: a worker writes its pass state all
  // through a sample and its slot at the end, while its neighbours' are
  // written by other threads.
  struct alignas(runtime::kCacheLine) Slot {
    MgDrawScratch uniforms;
    Values values;
    bool converged = false;
  };
  struct alignas(runtime::kCacheLine) Worker {
    Run pass;
  };
  Run& run_;
  Estimate estimate_;
  Committed committed_;
  runtime::StopRequest stop_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

// Runs samples 1..run.est on run.threads threads, or fewer when the user
// stops the run in the progress program: the rows past the last committed
// sample keep their zeros, and Main drops the results of a stopped run.
template <class Values = MgSampleValues, class Run, class Setup, class Estimate, class Committed>
void mg_run_bootstrap_samples(Run& run, Setup setup, Estimate estimate, Committed committed) {
  MgBootstrapSteps<Run, Setup, Estimate, Committed, Values> steps(run, setup, estimate, committed);
  const int64_t last = runtime::run_samples(1, run.est, run.threads, steps);
  run.row_layout = {};
  if (last < int64_t(run.est)) std::printf("Stopped by the user after bootstrap sample %lld.\n", (long long)last);
}

}  // namespace velmora::basic
