#include "mg_summaries.h"

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <iterator>

namespace velmora::basic {

using runtime::copy_array;
using runtime::fit_row;
using runtime::lower_position;
using runtime::parameter_table;
using runtime::transposed;
using runtime::transposed_in_table_order;
using runtime::upper_position;

MgSummaryInput mg_summary_input(const MgRunState& run) {
  return mg_summary_input_of(run, run.P, run.W_replicates, run.labels_W, run.est_W);
}

namespace {

// The summaries' view of a run: est and every series and replicate matrix
// over the samples `kept` holds.
MgSummaryInput kept_samples(const MgSummaryInput& run, runtime::KeptSamples& kept) {
  if (kept.all()) return run;
  MgSummaryInput s = run;
  s.est = kept.count();
  for (const DynArrayF64** series :
       {&s.FIT_series, &s.FITs_series, &s.FITm_series, &s.AFIT_series, &s.GFI_series, &s.SRMR_series,
        &s.OPE_series, &s.OPEs_series, &s.OPEm_series, &s.W_replicates, &s.C_replicates,
        &s.B_replicates, &s.CORF_replicates, &s.HTMT_replicates})
    *series = kept.rows_of(*series);
  return s;
}

}  // namespace

void mg_bootstrap_summaries(const MgSummaryInput& all, MgRecords* rec) {
  const MgIniRecord& ini = *rec->ini;
  // Without a usable observed sample (no row at all, too many groups) the
  // tables keep their set-up zeros. A non-converged observed sample drew no
  // sample either, but its summaries still run over the zero series: the
  // report then shows what the estimation reached, with SE and bounds 0.
  if (all.est <= 0 || all.no_rows || all.too_many_groups) return;
  runtime::KeptSamples kept(all.states != nullptr ? *all.states : runtime::SampleStates{}, all.est);
  const MgSummaryInput run = kept_samples(all, kept);
  const int32_t est = run.est;
  MgTableRecord& t = *rec->table;
  MgEtcRecord& e = *rec->etc;
  const int32_t lo = lower_position(0.025, est), hi = upper_position(0.025, est);

  const runtime::FitSeries fits[] = {{ini.FIT, run.FIT_series, t.FIT},    {ini.FITs, run.FITs_series, t.FITs},
                                      {ini.FITm, run.FITm_series, t.FITm}, {ini.AFIT, run.AFIT_series, t.AFIT},
                                      {ini.GFI, run.GFI_series, t.GFI},    {ini.SRMR, run.SRMR_series, t.SRMR}};
  runtime::fit_rows(fits, int32_t(std::size(fits)), est, lo, hi);

  t.OPE[0] = runtime::mean_omit_nan(run.OPE_series);
  t.OPE[1] = runtime::mean_omit_nan(run.OPEs_series);
  t.OPE[2] = runtime::mean_omit_nan(run.OPEm_series);
  t.OPE_size[0] = 3;
  t.OPE_size[1] = 1;

  // The series and replicate matrices keep every sample's row.
  if (all.share_series) {
    copy_array(all.FIT_series, e.FIT_series);
    copy_array(all.FITm_series, e.FITm_series);
    copy_array(all.FITs_series, e.FITs_series);
    copy_array(all.OPE_series, e.OPE_series);
    copy_array(all.OPEs_series, e.OPEs_series);
    copy_array(all.OPEm_series, e.OPEm_series);
  }

  runtime::htmt_bootstrap_table(ini.HTMT, run.HTMT_replicates, run.P, est, t.HTMT);
  parameter_table(run.labels_W, run.est_W, run.W_replicates, lo, hi, t.W);
  parameter_table(run.labels_C, run.est_C, run.C_replicates, lo, hi, t.C);
  runtime::sort_rows_lexical_132(t.C);
  parameter_table(run.labels_B, run.est_B, run.B_replicates, lo, hi, t.B);
  runtime::sort_rows_lexical_132(t.B);
  parameter_table(run.labels_CORF, run.est_CORF, run.CORF_replicates, lo, hi, t.CORF);

  transposed_in_table_order(all.labels_C, all.C_replicates, e.MatC);
  transposed_in_table_order(all.labels_B, all.B_replicates, e.MatB);
  transposed(all.W_replicates, e.MatW);
}

}  // namespace velmora::basic
