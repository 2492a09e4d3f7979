// The progress text of one engine call: rewritten into the progress file
// (mode 1) or printed on standard output (mode 2) after the observed sample,
// during the bootstrap and at the end.
#pragma once

#include <cstdint>
#include <string>

#include <velmora/runtime/engine_state.h>

namespace velmora::runtime {

// Timing of one call, all in seconds. The clock is the engine's timer
// unless a test hands in its own.
struct Progress {
  double mode = 0;        // progress_mode: 1 progress file, 2 standard output
  std::string path;       // the progress file
  double t0 = 0;          // observed sample, from the clock start at set-up
  double t = 0;           // last reading during the bootstrap
  double t_last = 0;      // time of the last bootstrap text written
  double (*elapsed)() = timer_elapsed;  // seconds since the last restart
  void (*restart)() = timer_start;
};

// After the observed sample: takes t0, restarts the clock and shows the
// observed-sample line. Nothing happens unless mode is above 0.
void progress_observed(Progress* p);
// After bootstrap sample b of est: a new text after the first sample, so
// that the progress program shows the run moving at once, and then when 5 s
// have passed since the last one.
void progress_sample(Progress* p, int32_t b, uint16_t est);
// After the summaries: the final text with the sample pair (est, est),
// and `note` as a line of its own at its end when there is one.
void progress_final(Progress* p, uint16_t est, const std::string& note = {});

// The two progress hooks of an engine's sample loop, whose context is the
// call's Progress. After the observed sample: its line, then, when the mode
// asks for files, `write_report(mode)`.
template <class Run, class WriteReport>
void progress_observed_then_report(void* context, const Run& run, WriteReport&& write_report) {
  Progress* p = static_cast<Progress*>(context);
  p->path = run.progress_path;
  progress_observed(p);
  if (p->mode > 0) write_report(p->mode);
}
// After each bootstrap sample.
template <class Run>
void progress_sample_hook(void* context, Run& run) {
  progress_sample(static_cast<Progress*>(context), run.b, run.est);
}

}  // namespace velmora::runtime
