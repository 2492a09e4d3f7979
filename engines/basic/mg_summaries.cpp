#include "mg_summaries.h"

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <iterator>
#include <utility>
#include <vector>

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

  // Every table's standard errors and bounds in one pass over the kept
  // threads, which then wake once rather than once a table.
  const bool htmt = runtime::rows(ini.HTMT) > 0;
  const std::pair<int32_t, int32_t> htmt_at = runtime::htmt_positions(run.P, est);
  enum { kHtmt, kW, kC, kB, kCorf, kTables };
  struct Stats {
    ArrayHolder<double> se, lower{1}, upper{1};
  } stats[kTables];
  const DynArrayF64* replicates[kTables] = {run.HTMT_replicates, run.W_replicates, run.C_replicates,
                                            run.B_replicates, run.CORF_replicates};
  std::vector<runtime::ColumnStats> asked;
  for (int k = htmt ? kHtmt : kW; k < kTables; ++k) {
    const bool at_htmt = k == kHtmt;
    asked.push_back({replicates[k], at_htmt ? htmt_at.first : lo, at_htmt ? htmt_at.second : hi, stats[k].se,
                     stats[k].lower, stats[k].upper, at_htmt ? runtime::htmt_share(run.P) : 0.025});
  }
  runtime::column_stats(asked.data(), int32_t(asked.size()));
  auto table_of = [&](const DynArrayF64* labels, const DynArrayF64* estimates, int k, DynArrayF64* into) {
    runtime::parameter_table_of(labels, estimates, stats[k].se, stats[k].lower, stats[k].upper, into);
  };
  if (htmt) runtime::htmt_table_of(ini.HTMT, stats[kHtmt].se, stats[kHtmt].lower, stats[kHtmt].upper, t.HTMT);
  else runtime::resize_2d(t.HTMT, 0, 6);
  table_of(run.labels_W, run.est_W, kW, t.W);
  table_of(run.labels_C, run.est_C, kC, t.C);
  runtime::sort_rows_lexical_132(t.C);
  table_of(run.labels_B, run.est_B, kB, t.B);
  runtime::sort_rows_lexical_132(t.B);
  table_of(run.labels_CORF, run.est_CORF, kCorf, t.CORF);

  transposed_in_table_order(all.labels_C, all.C_replicates, e.MatC);
  transposed_in_table_order(all.labels_B, all.B_replicates, e.MatB);
  transposed(all.W_replicates, e.MatW);
}

}  // namespace velmora::basic
