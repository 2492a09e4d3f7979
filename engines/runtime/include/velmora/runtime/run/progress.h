// The progress text of one engine call: rewritten into the progress file
// (mode 1) or printed on standard output (mode 2) after the observed sample,
// during the bootstrap and at the end.
#pragma once

#include <cstdint>
#include <string>

#include <velmora/runtime/run/engine_state.h>

namespace velmora::runtime {

// Timing of one call, all in seconds. The clock is the engine's timer
// unless a test hands in its own.
struct Progress {
  double mode = 0;        // progress_mode: 1 progress file, 2 standard output
  std::string path;       // the progress file
  double t0 = 0;          // observed sample, from the clock start after the set-up
  double t = 0;           // last reading during the bootstrap
  double t_last = 0;      // time of the last bootstrap text written
  double t_first = 0;     // reading after the first bootstrap sample
  int32_t drawn = 0;      // bootstrap samples done so far
  int64_t grid_first = 0;  // cross-validation fits at the first grid text
  double (*elapsed)() = timer_elapsed;  // seconds since the last restart
  void (*restart)() = timer_start;
};

// Before the run's set-up, whose buffers grow with the bootstrap count: the
// progress file says "Preparing the run ...", so that the progress window
// does not show the set-up as the observed sample's estimation.
void progress_preparing(double mode, const std::string& path);
// After the set-up, at the observed sample's start: the clock starts, so
// that t0 times the observed sample alone, and the progress file says
// "Estimating the original sample ...". Nothing happens unless mode is
// above 0; the texts go to the progress file (mode 1) only.
void progress_estimating(double mode, const std::string& path);
// After the observed sample: takes t0, restarts the clock and shows the
// observed-sample line. Nothing happens unless mode is above 0.
void progress_observed(Progress* p);
// Seconds between two progress texts: the progress program reads the file
// once a second, so that it shows the run moving from its first second on.
inline constexpr double kProgressInterval = 1.0;

// After bootstrap sample b of est: a new text after the first sample, so
// that the progress program shows the run moving at once, and then when
// kProgressInterval has passed since the last one. The time left is
// estimated from the samples after the first (whose time holds the workers'
// start), so the first text gives none.
void progress_sample(Progress* p, int32_t b, uint16_t est);
// After the summaries: the final text with the sample pair (est, est), and
// `note` as a line of its own at its end when there is one; after a stop in
// the progress program, the pair (drawn, est) and a last line that says the
// run was stopped.
void progress_final(Progress* p, uint16_t est, const std::string& note = {});
// During a cross-validation, before the observed sample: `done` of `total`
// fits of the penalty grid, with the time left, as one line; the first fit
// gives no estimate. Rewritten at most every kProgressInterval.
void progress_grid(Progress* p, int64_t done, int64_t total);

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
