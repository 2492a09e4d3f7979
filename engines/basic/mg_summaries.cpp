#include "mg_summaries.h"

#include <algorithm>

#include <velmora/runtime.h>

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::cols;
using runtime::element_count;
using runtime::elem;
using runtime::rows;

namespace {

int32_t clamp_position(double x) {
  const double r = runtime::round_half_away(x);
  if (!(r > 0)) return 0;
  return r > 65535 ? 65535 : static_cast<int32_t>(r);
}

void copy_into(const DynArrayF64* from, DynArrayF64* to) {
  switch (from->num_dimensions) {
    case 1: runtime::resize_1d(to, from->size[0]); break;
    case 3: runtime::resize_3d(to, from->size[0], from->size[1], from->size[2]); break;
    default: runtime::resize_2d(to, rows(from), cols(from));
  }
  std::copy(from->data, from->data + element_count(from), to->data);
}

// Every column of a copy sorted ascending. A single replicate is already
// sorted: the runtime would sort a one-row matrix along its row, mixing the
// parameters.
void sorted_columns(const DynArrayF64* x, DynArrayF64* out) {
  copy_into(x, out);
  if (rows(out) > 1) runtime::sort_columns(out);
}

// [estimate, standard error, lo-th and hi-th smallest replicate].
void fit_row(double estimate, const DynArrayF64* series, int32_t est, int32_t lo, int32_t hi,
             double* row) {
  ArrayHolder<double> sorted(1);
  copy_into(series, sorted);
  runtime::sort_vector(sorted);
  row[0] = estimate;
  row[1] = runtime::vector_std(series, est);
  row[2] = elem(sorted.get(), lo);
  row[3] = elem(sorted.get(), hi);
}

// A 7-column table [labels | estimate | SE | lower | upper]; the replicates
// are EST x K*C with column k for table row k.
void parameter_table(const DynArrayF64* labels, const DynArrayF64* estimates,
                     const DynArrayF64* replicates, int32_t lo, int32_t hi, DynArrayF64* table) {
  const int64_t k_rows = rows(labels);
  ArrayHolder<double> se, sorted;
  runtime::column_std(replicates, se);
  sorted_columns(replicates, sorted);
  runtime::resize_2d(table, k_rows, 7);
  for (int64_t r = 1; r <= k_rows; ++r) {
    for (int c = 1; c <= 3; ++c) elem(table, r, c) = elem(labels, r, c);
    elem(table, r, 4) = elem(estimates, r);
    elem(table, r, 5) = elem(se.get(), r);
    elem(table, r, 6) = elem(sorted.get(), lo, r);
    elem(table, r, 7) = elem(sorted.get(), hi, r);
  }
}

// The replicates transposed (one column per sample), rows in label order.
void transposed(const DynArrayF64* replicates, DynArrayF64* out) {
  const int64_t est = rows(replicates), k = cols(replicates);
  runtime::resize_2d(out, k, est);
  for (int64_t b = 1; b <= est; ++b)
    for (int64_t r = 1; r <= k; ++r) elem(out, r, b) = elem(replicates, b, r);
}

// The transposed replicates with their rows in the order of the sorted
// table: labels joined in front, rows sorted by group, column 3, column 2,
// labels dropped again.
void transposed_in_table_order(const DynArrayF64* labels, const DynArrayF64* replicates,
                               DynArrayF64* out) {
  const int64_t est = rows(replicates), k = cols(replicates);
  ArrayHolder<double> joined;
  runtime::resize_2d(joined.get(), k, 3 + est);
  for (int64_t r = 1; r <= k; ++r) {
    for (int c = 1; c <= 3; ++c) elem(joined.get(), r, c) = elem(labels, r, c);
    for (int64_t b = 1; b <= est; ++b) elem(joined.get(), r, 3 + b) = elem(replicates, b, r);
  }
  runtime::sort_rows_lexical_132(joined);
  runtime::resize_2d(out, k, est);
  for (int64_t b = 1; b <= est; ++b)
    for (int64_t r = 1; r <= k; ++r) elem(out, r, b) = elem(joined.get(), r, 3 + b);
}

void htmt_table(const MgRunState& run, const MgIniRecord& ini, int32_t est, DynArrayF64* table) {
  const int64_t n = rows(ini.HTMT);
  runtime::resize_2d(table, n, 6);
  if (n == 0) return;
  const double a = 0.1 / (double(run.P) * (run.P - 1) / 2);
  const int32_t lo = mg_lower_position(a, est), hi = mg_upper_position(a, est);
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

int32_t mg_lower_position(double a, int32_t est) {
  return std::max(1, clamp_position(a * est));
}

int32_t mg_upper_position(double a, int32_t est) { return clamp_position((1 - a) * est); }

void mg_bootstrap_summaries(const MgRunState& run, MgRecords* rec) {
  const int32_t est = run.est;
  const MgIniRecord& ini = *rec->ini;
  // Without a converged observed sample (no row at all, too many groups, or
  // no convergence) no sample was drawn: the tables keep their labels and zeros.
  if (est <= 0 || run.no_rows || run.too_many_groups || !ini.converged) return;
  MgTableRecord& t = *rec->table;
  MgEtcRecord& e = *rec->etc;
  const int32_t lo = mg_lower_position(0.025, est), hi = mg_upper_position(0.025, est);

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
    copy_into(run.FIT_series, e.FIT_series);
    copy_into(run.FITm_series, e.FITm_series);
    copy_into(run.FITs_series, e.FITs_series);
    copy_into(run.OPE_series, e.OPE_series);
    copy_into(run.OPEs_series, e.OPEs_series);
    copy_into(run.OPEm_series, e.OPEm_series);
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
