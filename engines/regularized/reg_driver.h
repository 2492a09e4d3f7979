// Run driver of vorn_reg from the unpacked inputs to the end of the sample
// loop: set-up, the observed sample (b = 0) with its penalty choice, fit,
// results and quality measures, then the bootstrap samples b = 1..EST with
// their refit, out-of-bag errors and series. Progress texts, the result
// report, the summaries and the output copy are the caller's: the loop
// calls them through RegLoopHooks.
//
//   RegInputs in;    reg_unpack_inputs(..., &in);
//   RegRecords rec;  RegRunState run;
//   reg_run(in, rec, run, hooks);
//
// After reg_run, rec.ini holds every observed-sample field, rec.table its
// set-up contents, rec.etc the zero series and, in store mode, the drawn
// samples; run holds the series, the replicate matrices, the label tables
// and the observed estimate vectors, as engine_basic's run state does.
#pragma once

#include "reg_inputs.h"
#include "reg_records.h"
#include "reg_run_state.h"

namespace velmora::regularized {

struct RegLoopHooks {
  void* context = nullptr;
  // Observed sample done (results and quality stored), before the stop rule.
  void (*observed_done)(void* context, const RegInputs& in, RegRunState& run, RegRecords& rec) = nullptr;
  // Bootstrap sample run.b done (series stored).
  void (*sample_done)(void* context, RegRunState& run) = nullptr;
};

// engine_basic's set-up with every indicator continuous (stored samples are
// checked against the three arrays a reused run reads), then the
// cross-validation fields at their set-up contents.
void reg_setup_run(RegInputs& in, RegRecords& rec, RegRunState& run);

// The loop alone, after reg_setup_run. Refused set-ups (100 or more groups,
// no row left) estimate nothing.
void reg_sample_loop(RegInputs& in, RegRecords& rec, RegRunState& run, const RegLoopHooks& hooks = {});

// Set-up and sample loop.
void reg_run(RegInputs& in, RegRecords& rec, RegRunState& run, const RegLoopHooks& hooks = {});

}  // namespace velmora::regularized
