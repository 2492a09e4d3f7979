/*
 * Turns the state left by the observed pass into the fields of the result record.
 * mg_store_observed_results drives the rest: it adjusts the R2 tables and completes the data
 * first, then copies estimates, counts and fit values. Part of the work changes the run state
 * itself, namely the grouped data and the residual correlations, so it belongs after the fit.
 */
#include "mg_observed.h"

#include <velmora/runtime.h>
#include <velmora/runtime/data/missing_cells.h>
#include <velmora/runtime/run/stop_rule.h>

#include "mg_fit.h"
#include "mg_series.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

void copy_matrix(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  for (int64_t k = 0, k_end = element_count(src); k < k_end; ++k) dst->data[k] = src->data[k];
}

}  // namespace

// With nonmetric 0 the grouped data is completed in place before its rows are put back in the
// data's order, so Z_imp carries the filled cells; a moption other than 2 or 3 passes the data on
// unchanged. Otherwise grouped_data only supplies the row count.
void mg_complete_observed_data(double nonmetric, double moption, double missing_value,
                               const DynArrayF64* substituted, const DynArrayF64* imputation,
                               const DynArrayF64* est_data, const DynArrayF64* row_ranges,
                               const DynArrayF64* row_order, int32_t J, int32_t C,
                               DynArrayF64* grouped_data, DynArrayF64* Z_imp) {
  const int32_t N = rows(grouped_data);
  if (nonmetric == 0) {
    if (moption == 2) {
      copy_matrix(substituted, grouped_data);
    } else if (moption == 3) {
      runtime::impute_missing_cells(grouped_data, est_data, imputation, row_ranges->data,
                                    row_ranges->size, double(C), double(J), missing_value);
    }
    // The completed data is read where it lies.
    restore_row_order(grouped_data, row_order, Z_imp);
    return;
  }
  // Nominal and ordinal indicators report their quantified values.
  ArrayHolder<double> source;
  resize_2d(source.get(), N, J);
  // A row that lies in no group's range keeps these zeros.
  for (int64_t k = 0, k_end = element_count(source.get()); k < k_end; ++k) source->data[k] = 0;
  for (int32_t g = 1; g <= C; ++g) {
    // Each row is read from its own group's block of J columns: with J = 3, indicator 1 of group 2
    // comes from column 4.
    const int32_t r1 = int32_t(elem(row_ranges, g, 1));
    const int32_t r2 = int32_t(elem(row_ranges, g, 2));
    for (int32_t j = 1; j <= J; ++j)
      for (int32_t r = r1; r <= r2; ++r)
        elem(source.get(), r, j) = elem(est_data, r, (g - 1) * J + j);
  }
  restore_row_order(source, row_order, Z_imp);
}

// A needs at least J + P columns; column J + q becomes column q of paths.
void mg_split_loadings_paths(const DynArrayF64* A, int32_t J, int32_t P, DynArrayF64* loadings,
                             DynArrayF64* paths) {
  const int32_t R = rows(A);
  resize_2d(loadings, R, J);
  resize_2d(paths, R, P);
  for (int32_t r = 1; r <= R; ++r) {
    for (int32_t j = 1; j <= J; ++j) elem(loadings, r, j) = elem(A, r, j);
    for (int32_t q = 1; q <= P; ++q) elem(paths, r, q) = elem(A, r, J + q);
  }
}

void mg_store_observed_results(MgRunState& run, MgIniRecord& ini) {
  const int32_t J = run.J, P = run.P, C = run.C;
  // Has to come before R2m and R2s are copied into the record below.
  mg_zero_unexplained_r2(run.R2m, run.R2s, run.no_loading, run.no_incoming);
  mg_complete_observed_data(run.nonmetric, run.moption, run.missing_value, run.substituted,
                            run.imputation, run.est_data, run.row_ranges, run.row_order, J, C,
                            run.grouped_data, ini.Z_imp);

  ini.converged = iteration_converged(run.iterations, run.itmax, run.last_improvement, run.ceps);
  ini.iterations = run.iterations;
  ini.tolerance = run.ceps;
  ini.bootstrap_count = run.est;
  copy_matrix(run.Wb, ini.W);
  mg_split_loadings_paths(run.Ab, J, P, ini.C, ini.B);
  ini.group_count = run.group_size_count;
  // Copies all kGroupSlots entries, whatever the number of groups in use.
  for (int32_t g = 0; g < api::kGroupSlots; ++g) ini.group_sizes[g] = run.group_sizes[g];
  ini.parameter_count = run.parameter_count;
  mg_copy_fit(run, ini);
  copy_matrix(run.R2m, ini.R2M);
  copy_matrix(run.R2s, ini.R2_s);
  // Stays in the run state rather than going to the record.
  copy_matrix(run.pass_residual_corr, run.residual_corr);
}

}  // namespace velmora::basic
