// The middle of an entry point built on engine_basic's stages, once its
// inputs are copied: the run with its progress texts, the bootstrap
// summaries and the final text. Store mode writes the stored samples
// straight into EtcOutputs 9-15, and the N-row records live in IniOutputs
// 15-17.
#pragma once

#include <utility>

#include <velmora/runtime/run/progress.h>
#include <velmora/api/output_elements.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_request.h>

#include "mg_summaries.h"

namespace velmora::basic {

// `Run` has MgRunState's fields, `Hooks` is {context, observed_done,
// sample_done}, and `run_all(in, rec, run, hooks)` is the engine's run.
template <class Run, class Hooks, class Inputs, class Records, class RunAll, class Observed>
void mg_run_with_progress(Inputs& in, Records& rec, double* const* ini, double* const* etc, RunAll&& run_all,
                          Observed on_observed) {
  const runtime::RunStopScope stop(runtime::interrupt_path_beside(runtime::progress_path(in.dirp)));
  runtime::Progress progress;
  progress.mode = in.progress_mode;
  Run run;
  for (int k = 0; k < api::stored_sample_buffers; ++k)
    run.stored_sample_buffers[k] = etc[api::etc::drawn_samples + k];
  run.stored_sample_buffers[api::stored_sample_buffers] = etc[api::etc::sample_draws];
  for (int k = 0; k < 3; ++k) run.row_output_buffers[k] = ini[api::ini::imputed_data + k];
  const Hooks hooks{&progress, on_observed, runtime::progress_sample_hook<Run>};
  run_all(in, rec, run, hooks);
  MgRecords view = rec.view();
  mg_bootstrap_summaries(mg_summary_input(run), &view);
  progress.path = run.progress_path;
  runtime::close_sample_run(&progress, run.est, run.sample_states, run.itmax, run.result_base_path);
  view.ini->sample_states = std::move(run.sample_states);
}

}  // namespace velmora::basic
