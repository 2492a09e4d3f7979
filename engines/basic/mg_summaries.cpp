#include "mg_summaries.h"

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap_summaries.h>

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::copy_array;
using runtime::elem;
using runtime::fit_row;
using runtime::lower_position;
using runtime::parameter_table;
using runtime::rows;
using runtime::sorted_columns;
using runtime::transposed;
using runtime::transposed_in_table_order;
using runtime::upper_position;

namespace {

void htmt_table(const MgSummaryInput& run, const MgIniRecord& ini, int32_t est, DynArrayF64* table) {
  const int64_t n = rows(ini.HTMT);
  runtime::resize_2d(table, n, 6);
  if (n == 0) return;
  const double a = 0.1 / (double(run.P) * (run.P - 1) / 2);
  const int32_t lo = lower_position(a, est), hi = upper_position(a, est);
  ArrayHolder<double> se, sorted;
  runtime::column_std(run.HTMT_replicates, se);
  sorted_columns(run.HTMT_replicates, sorted);
  for (int64_t r = 1; r <= n; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(ini.HTMT, r, c);
    elem(table, r, 4) = elem(se.get(), r);
    elem(table, r, 5) = elem(sorted.get(), lo, r);
    elem(table, r, 6) = elem(sorted.get(), hi, r);
  }
}

}  // namespace

MgSummaryInput mg_summary_input(const MgRunState& run) {
  return mg_summary_input_of(run, run.P, run.W_replicates, run.labels_W, run.est_W);
}

void mg_bootstrap_summaries(const MgSummaryInput& run, MgRecords* rec) {
  const int32_t est = run.est;
  const MgIniRecord& ini = *rec->ini;
  // Without a converged observed sample (no row at all, too many groups, or
  // no convergence) no sample was drawn: the tables keep their labels and zeros.
  if (est <= 0 || run.no_rows || run.too_many_groups || !ini.converged) return;
  MgTableRecord& t = *rec->table;
  MgEtcRecord& e = *rec->etc;
  const int32_t lo = lower_position(0.025, est), hi = upper_position(0.025, est);

  fit_row(ini.FIT, run.FIT_series, est, lo, hi, t.FIT);
  fit_row(ini.FITs, run.FITs_series, est, lo, hi, t.FITs);
  fit_row(ini.FITm, run.FITm_series, est, lo, hi, t.FITm);
  fit_row(ini.AFIT, run.AFIT_series, est, lo, hi, t.AFIT);
  fit_row(ini.GFI, run.GFI_series, est, lo, hi, t.GFI);
  fit_row(ini.SRMR, run.SRMR_series, est, lo, hi, t.SRMR);

  t.OPE[0] = runtime::mean_omit_nan(run.OPE_series);
  t.OPE[1] = runtime::mean_omit_nan(run.OPEs_series);
  t.OPE[2] = runtime::mean_omit_nan(run.OPEm_series);
  t.OPE_size[0] = 3;
  t.OPE_size[1] = 1;

  if (run.share_series) {
    copy_array(run.FIT_series, e.FIT_series);
    copy_array(run.FITm_series, e.FITm_series);
    copy_array(run.FITs_series, e.FITs_series);
    copy_array(run.OPE_series, e.OPE_series);
    copy_array(run.OPEs_series, e.OPEs_series);
    copy_array(run.OPEm_series, e.OPEm_series);
  }

  htmt_table(run, ini, est, t.HTMT);
  parameter_table(run.labels_W, run.est_W, run.W_replicates, lo, hi, t.W);
  parameter_table(run.labels_C, run.est_C, run.C_replicates, lo, hi, t.C);
  runtime::sort_rows_lexical_132(t.C);
  parameter_table(run.labels_B, run.est_B, run.B_replicates, lo, hi, t.B);
  runtime::sort_rows_lexical_132(t.B);
  parameter_table(run.labels_CORF, run.est_CORF, run.CORF_replicates, lo, hi, t.CORF);

  transposed_in_table_order(run.labels_C, run.C_replicates, e.MatC);
  transposed_in_table_order(run.labels_B, run.B_replicates, e.MatB);
  transposed(run.W_replicates, e.MatW);
}

}  // namespace velmora::basic
