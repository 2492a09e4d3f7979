// Run driver of vorn_mg from the unpacked inputs to the end of the sample
// loop: set-up, the observed sample (b = 0) with its fit, results and
// quality measures, then the bootstrap samples b = 1..EST with their fit,
// out-of-bag errors and series. Progress texts, the result report, the
// checkpoint file, the summaries and the output copy are the caller's: the
// loop calls them through MgLoopHooks.
//
// Typical use by the entry point:
//   MgInputs in;            runtime::unpack_inputs(..., &in);
//   MgRecords rec;          mg_alloc_records(&rec); mg_create_record_arrays(&rec);
//   MgRunState run;         MgLoopHooks hooks{...};
//   mg_run(in, rec, run, hooks);
//   ... summaries from run (series, replicates, labels, est_* vectors) ...
//
// After mg_run:
// - rec.ini holds every observed-sample field (head, estimates, fit, R2,
//   Z_imp, quality measures); rec.table holds its set-up contents (zero fit
//   rows, zero tables of final row counts); rec.etc holds the zero series
//   (share_series), zero MatW/MatC/MatB, and, in store mode, the drawn samples
//   already in fields 9-15.
// - run holds the working series (FIT_series .. OPEm_series, EST entries),
//   the replicate matrices (W/C/B/CORF/HTMT_replicates, EST rows), the label
//   tables, the observed estimate vectors est_W .. est_CORF and the flags.
#pragma once

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

namespace velmora::basic {

struct MgLoopHooks {
  void* context = nullptr;
  // Checkpoint marks: "002\n" just before the loop, "003\n" right after it.
  void (*checkpoint)(void* context, const char* mark) = nullptr;
  // Observed sample done (results and quality stored), before the stop rule:
  // observed-sample time, progress text and result report.
  void (*observed_done)(void* context, const MgInputs& in, MgRunState& run, MgRecords& rec) = nullptr;
  // Bootstrap sample run.b done (series stored): progress text when due.
  void (*sample_done)(void* context, MgRunState& run) = nullptr;
};

// Set-up and sample loop. A model of 100 or more groups, or one without any
// row left after listwise deletion, is refused at set-up (run.too_many_groups,
// run.no_rows; converged flag 0): no sample is estimated.
void mg_run(MgInputs& in, MgRecords& rec, MgRunState& run, const MgLoopHooks& hooks = {});

// The loop alone, after mg_setup_run.
void mg_sample_loop(MgInputs& in, MgRecords& rec, MgRunState& run, const MgLoopHooks& hooks = {});

// One pass's sample: the observed sample at b = 0, a drawn or reused
// bootstrap sample otherwise (stored in rec.etc in store mode).
void mg_prepare_sample(const MgInputs& in, MgRecords& rec, MgRunState& run);

// The estimation data of the observed sample from the grouped data: group
// z-scores of unit length (options 0 and 1), the missing-data preparation
// (2 and 3, with the mean-substituted data and the imputation work array),
// or with nominal or ordinal indicators (nonmetric above 0) the same with
// the data-scale copy the quantification reads.
void mg_prepare_observed_data(const DynArrayF64* grouped_data, const DynArrayF64* row_ranges,
                              const double* group_sizes, double J, double C, double N,
                              double nonmetric, double moption, double missing_value,
                              DynArrayF64* est_data, DynArrayF64* data_scale,
                              DynArrayF64* substituted, DynArrayF64* imputation);

// The ALS routine that fits the pass, from the start values of the pass.
void mg_estimate_sample(const MgInputs& in, const MgIniRecord& ini, MgRunState& run);

}  // namespace velmora::basic
