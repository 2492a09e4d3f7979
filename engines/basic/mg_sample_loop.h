// The one run of every engine whose run state extends engine_basic's
// (basic, regularized, interaction): set-up, the observed sample b = 0, and
// only when it converged the bootstrap samples 1..EST on the sample runner.
// An engine gives its own steps; the order, the draw rule and what every
// pass of a drawing run gets are kept here.
#pragma once

#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/run/run_rules.h>

#include "mg_bootstrap_draw.h"
#include "mg_bootstrap_steps.h"
#include "mg_pass_draw.h"

namespace velmora::basic {

// Samples are drawn from the run's rows only after a converged observed
// sample, with samples wanted and none read back from a stored run.
template <class Run>
bool mg_draws_samples(bool observed_converged, const Run& run) {
  return observed_converged && run.est > 0 && !run.reuse_samples;
}

// The observed sample, then the bootstrap samples. A set-up that refused
// the model (too many groups, no row left) estimates nothing.
//   observed()              estimates b = 0 and stores its results and
//                           quality; returns whether it converged;
//   pass_setup(pass, draws) copies the set-up a worker's pass reads;
//   sample(pass, values)    runs bootstrap sample pass.b in it.
// `Hooks` is {context, observed_done, sample_done}: observed_done after
// the observed sample whatever its convergence, sample_done after each
// committed sample. `Values` is what one pass leaves for its row of the
// series.
template <class Values = MgSampleValues, class Run, class Inputs, class Records, class Hooks, class Observed, class PassSetup, class Sample>
void mg_observed_then_bootstrap(const Inputs& in, Records& rec, Run& run, const Hooks& hooks,
                                Observed observed, PassSetup pass_setup, Sample sample) {
  if (run.too_many_groups || run.no_rows) return;
  run.b = 0;
  const bool converged = observed();
  const bool draws = mg_draws_samples(converged, run);
  if (draws) {
    mg_start_row_layout(run);
    mg_group_centres(mg_draw_input(run.grouped_data, run), run.group_centres);
  }
  if (hooks.observed_done) hooks.observed_done(hooks.context, in, run, rec);
  // Without a converged observed sample no bootstrap sample is drawn.
  if (!converged) {
    run.stop = true;
    return;
  }
  if (run.threads < 1) run.threads = runtime::sample_thread_count(run.est);
  mg_run_bootstrap_samples<Values>(
      run,
      [&](Run& pass) {
        pass_setup(pass, draws);
        // Every worker gathers from the run's rows about the run's centres.
        if (draws) mg_gather_rows_from(pass.scratch.draw, run.grouped_data, run.grouped_rows, &run.group_centres);
      },
      sample,
      [&] {
        if (hooks.sample_done) hooks.sample_done(hooks.context, run);
      });
  run.b = int32_t(run.est) + 1;
}

// A whole run: set-up(in, rec, run), then loop(), framed by the progress
// texts, on as many threads as the sample count takes.
template <class Run, class Inputs, class Records, class Setup, class Loop>
void mg_run_with_progress(Inputs& in, Records& rec, Run& run, Setup setup, Loop loop) {
  const std::string progress = runtime::progress_path(in.dirp);
  runtime::progress_preparing(in.progress_mode, progress);
  setup(in, rec, run);
  runtime::progress_estimating(in.progress_mode, progress);
  run.threads = runtime::sample_thread_count(run.est);
  loop();
}

}  // namespace velmora::basic
