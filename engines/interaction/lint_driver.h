// Run driver of vorn_lint from the unpacked inputs to the end of the sample
// loop: set-up, the observed sample (b = 0) with its choice of the path
// penalty, fit, results and quality measures, then the bootstrap samples
// b = 1..EST with their refit from the observed estimates, out-of-bag
// errors and series. Progress texts, the result report, the summaries and
// the output copy are the caller's: the loop calls them through
// LintLoopHooks.
//
//   LintInputs in;    lint_unpack_inputs(..., &in);
//   LintRecords rec;  LintRunState run;
//   lint_run(in, rec, run, hooks);
//
// After lint_run, rec.ini holds every observed-sample field, rec.table its
// set-up contents, rec.etc the zero series and, in store mode, the drawn
// samples; run holds the series, the replicate matrices, the label tables
// and the observed estimate vectors.
#pragma once

#include "lint_inputs.h"
#include "lint_records.h"
#include "lint_run_state.h"

namespace velmora::interaction {

struct LintLoopHooks {
  void* context = nullptr;
  // Observed sample done (results and quality stored), before the stop rule.
  void (*observed_done)(void* context, const LintInputs& in, LintRunState& run, LintRecords& rec) = nullptr;
  // Bootstrap sample run.b done (series stored).
  void (*sample_done)(void* context, LintRunState& run) = nullptr;
};

// The loop alone, after lint_setup_run. Refused set-ups estimate nothing.
void lint_sample_loop(LintInputs& in, LintRecords& rec, LintRunState& run, const LintLoopHooks& hooks = {});

// Set-up and sample loop.
void lint_run(LintInputs& in, LintRecords& rec, LintRunState& run, const LintLoopHooks& hooks = {});

}  // namespace velmora::interaction
