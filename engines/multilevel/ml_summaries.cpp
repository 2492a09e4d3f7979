/*
 * Turns the per-sample bootstrap values into the tables of the result record. Samples that did not
 * converge are filtered out first, and one pair of percentile positions, taken from the number
 * kept, serves the fit rows and the parameter tables. Labels meet replicate columns by position,
 * so each label list must be in the order of its values before its table is built. The unfiltered
 * replicates go out last, as transposed matrices.
 */
#include "ml_summaries.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/arrays/sorting.h>

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// The first n rows of `labels`; column 1 is 0 for a parameter common to all groups.
void label_rows(const DynArrayF64* labels, int64_t n, bool common, DynArrayF64* out) {
  const int64_t ld = rows(labels);
  // ld stays the stride of labels while n becomes that of out; the clipping keeps a read from
  // running into the next column.
  n = std::min(n, ld);
  resize_2d(out, n, 3);
  for (int c = 0; c < 3; ++c)
    for (int64_t r = 0; r < n; ++r)
      out->data[c * n + r] = common && c == 0 ? 0.0 : labels->data[c * ld + r];
}

// The labels in the order of the group-wise values: by group, then column
// subscript, then row subscript, the column-major order of the pattern.
void pattern_order(const DynArrayF64* labels, DynArrayF64* out) {
  label_rows(labels, rows(labels), false, out);
  sort_rows_lexical_132(out);
}

void square_roots(const DynArrayF64* x, DynArrayF64* out) {
  resize_2d(out, rows(x), cols(x));
  for (int64_t e = 0; e < element_count(x); ++e) out->data[e] = std::sqrt(x->data[e]);
}

}  // namespace

void ml_bootstrap_summaries(const MlRunState& run, MlRecords& rec) {
  const MlIniRecord& ini = rec.ini;
  // A non-converged observed sample drew no sample: its summaries run over
  // the zero series, so the estimates stand beside SE and bounds of 0.
  if (run.est <= 0 || run.refused()) return;
  MlTableRecord& t = rec.table;
  MlEtcRecord& e = rec.etc;
  // The tables read the samples that converged, the series hand on every one.
  KeptSamples kept(run.sample_states, run.est);
  const auto k = [&](const DynArrayF64* reps) { return kept.rows_of(reps); };
  const int32_t est = kept.count();
  // The positions follow the kept count, not run.est: with run.est = 100 and 97 samples converged,
  // est is 97.
  const int32_t lo = lower_position(0.025, est), hi = upper_position(0.025, est);

  const runtime::FitSeries fits[] = {{ini.FIT, k(run.FIT_reps), t.FIT},
                                      {ini.FITs, k(run.FITs_reps), t.FITs},
                                      {ini.FITm, k(run.FITm_reps), t.FITm},
                                      {ini.AFIT, k(run.AFIT_reps), t.AFIT}};
  runtime::fit_rows(fits, int32_t(std::size(fits)), est, lo, hi);
  // NaN entries are left out, so 2, NaN, 4 averages to 3.
  t.OPE[0] = mean_omit_nan(k(run.OPE_reps));
  t.OPE[1] = mean_omit_nan(k(run.OPEs_reps));
  t.OPE[2] = mean_omit_nan(k(run.OPEm_reps));
  if (run.share_series) {
    runtime::copy_array(run.FIT_reps, e.FIT_series);
    runtime::copy_array(run.FITm_reps, e.FITm_series);
    runtime::copy_array(run.FITs_reps, e.FITs_series);
    runtime::copy_array(run.OPE_reps, e.OPE_series);
    runtime::copy_array(run.OPEs_reps, e.OPEs_series);
    runtime::copy_array(run.OPEm_reps, e.OPEm_series);
  }
  htmt_bootstrap_table(ini.HTMT, k(run.htmt_reps), run.P, est, t.HTMT);

  const int64_t L = cols(run.loading_reps.get()), Bn = cols(run.path_reps.get());
  ArrayHolder<double> w_labels, c_common, b_common, pair_common, c_groups, b_groups, c_between,
      b_between, sd, sd_reps;
  label_rows(run.w_labels, cols(run.weight_reps.get()), true, w_labels);
  label_rows(run.c_labels, L, true, c_common);
  label_rows(run.b_labels, Bn, true, b_common);
  label_rows(run.pair_labels, cols(run.corr_reps.get()), true, pair_common);
  pattern_order(run.c_labels, c_groups);
  pattern_order(run.b_labels, b_groups);
  // c_groups is sorted by group, so its first L rows are the first group's entries, and zeroing
  // the group column makes them labels for between-group values. With L = 3 and two groups, rows 1
  // to 3 of 6 are used.
  label_rows(c_groups, L, true, c_between);
  label_rows(b_groups, Bn, true, b_between);

  parameter_table(w_labels, run.weight_est, k(run.weight_reps), lo, hi, t.W);
  parameter_table(c_common, run.loading_est, k(run.loading_reps), lo, hi, t.C);
  // Sorted only once the table is built: the replicate columns follow the unsorted labels, and
  // moving whole rows keeps each estimate with its label.
  sort_rows_lexical_132(t.C);
  parameter_table(b_common, run.path_est, k(run.path_reps), lo, hi, t.B);
  sort_rows_lexical_132(t.B);
  square_roots(ini.mvls, sd);
  // The root is taken per replicate, before any summary, because the order matters: variances 1
  // and 9 give deviations 1 and 3, which average 2, not sqrt(5).
  square_roots(k(run.loading_var_reps), sd_reps);
  parameter_table(c_between, sd, sd_reps, lo, hi, t.mvls);
  // sd and sd_reps are reused from here, so the loading table above must be finished first.
  square_roots(ini.group_paths_var, sd);
  square_roots(k(run.path_var_reps), sd_reps);
  parameter_table(b_between, sd, sd_reps, lo, hi, t.group_paths_var);
  parameter_table(c_groups, ini.mls, k(run.group_loading_reps), lo, hi, t.mls);
  parameter_table(b_groups, ini.group_paths, k(run.group_path_reps), lo, hi, t.group_paths);
  parameter_table(pair_common, run.corr_est, k(run.corr_reps), lo, hi, t.CORF);

  transposed(run.weight_reps, e.MATw);
  // c_common still has the unsorted order of the replicate columns, so it can serve to rearrange
  // them into the order of the sorted t.C.
  transposed_in_table_order(c_common, run.loading_reps, e.MATload);
  transposed_in_table_order(b_common, run.path_reps, e.MatB);
  transposed(run.group_path_reps, e.group_paths_series);
  transposed(run.group_loading_reps, e.mls);
}

}  // namespace velmora::multilevel
