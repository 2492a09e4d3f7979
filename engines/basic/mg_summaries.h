// Bootstrap summaries of one run: standard errors and percentile bounds of
// the fit measures, the HTMT ratios and the four parameter tables, the mean
// out-of-bag errors, and the series and replicate matrices handed to the
// caller.
#pragma once

#include <cstdint>

#include <velmora/runtime/bootstrap/sample_convergence.h>

#include "mg_driver_state.h"
#include "mg_records.h"

namespace velmora::basic {

// What the summaries read of a run, filled by any engine that keeps these
// arrays; none is owned or changed.
struct MgSummaryInput {
  int32_t est = 0;  // bootstrap samples the series and replicates hold
  int32_t P = 0;    // components per group: the HTMT level is 0.1 / (P(P-1)/2)
  bool no_rows = false, too_many_groups = false;  // nothing was estimated
  bool share_series = false;                      // the series go into MgEtcRecord
  // Series of EST entries.
  const DynArrayF64 *FIT_series = nullptr, *FITs_series = nullptr, *FITm_series = nullptr;
  const DynArrayF64 *AFIT_series = nullptr, *GFI_series = nullptr, *SRMR_series = nullptr;
  const DynArrayF64 *OPE_series = nullptr, *OPEs_series = nullptr, *OPEm_series = nullptr;
  // Replicates, EST x K*C, column k for row k of the label table.
  const DynArrayF64 *W_replicates = nullptr, *C_replicates = nullptr, *B_replicates = nullptr;
  const DynArrayF64 *CORF_replicates = nullptr, *HTMT_replicates = nullptr;
  // Label tables K*C x 3 and the observed estimates, K*C.
  const DynArrayF64 *labels_W = nullptr, *labels_C = nullptr, *labels_B = nullptr;
  const DynArrayF64 *labels_CORF = nullptr;
  const DynArrayF64 *est_W = nullptr, *est_C = nullptr, *est_B = nullptr, *est_CORF = nullptr;
  // One per sample: the failed ones are left out of every summary (null or
  // empty: none is).
  const runtime::SampleStates* states = nullptr;
};

// The summary input of a run state with engine_basic's names for its series,
// replicates, labels and estimates; the component count and the weights'
// arrays come as arguments, since engines name them their own way.
template <class Run>
MgSummaryInput mg_summary_input_of(const Run& run, int32_t P, const DynArrayF64* W_replicates,
                                   const DynArrayF64* labels_W, const DynArrayF64* est_W) {
  MgSummaryInput in;
  in.est = run.est;
  in.P = P;
  in.no_rows = run.no_rows;
  in.too_many_groups = run.too_many_groups;
  in.share_series = run.share_series;
  in.FIT_series = run.FIT_series;
  in.FITs_series = run.FITs_series;
  in.FITm_series = run.FITm_series;
  in.AFIT_series = run.AFIT_series;
  in.GFI_series = run.GFI_series;
  in.SRMR_series = run.SRMR_series;
  in.OPE_series = run.OPE_series;
  in.OPEs_series = run.OPEs_series;
  in.OPEm_series = run.OPEm_series;
  in.W_replicates = W_replicates;
  in.C_replicates = run.C_replicates;
  in.B_replicates = run.B_replicates;
  in.CORF_replicates = run.CORF_replicates;
  in.HTMT_replicates = run.HTMT_replicates;
  in.labels_W = labels_W;
  in.labels_C = run.labels_C;
  in.labels_B = run.labels_B;
  in.labels_CORF = run.labels_CORF;
  in.est_W = est_W;
  in.est_C = run.est_C;
  in.est_B = run.est_B;
  in.est_CORF = run.est_CORF;
  in.states = &run.sample_states;
  return in;
}

// The summary input of engine_basic's run.
MgSummaryInput mg_summary_input(const MgRunState& run);

// Rewrites every MgTableRecord field and the MgEtcRecord series and
// replicate matrices from the run's series: the tables over the samples
// that converged, the series and matrices with every sample's row. Does
// nothing when the run has no bootstrap samples (est 0) or no converged
// observed sample. Reads MgIniRecord.
void mg_bootstrap_summaries(const MgSummaryInput& run, MgRecords* rec);

inline void mg_bootstrap_summaries(const MgRunState& run, MgRecords* rec) {
  mg_bootstrap_summaries(mg_summary_input(run), rec);
}

}  // namespace velmora::basic
