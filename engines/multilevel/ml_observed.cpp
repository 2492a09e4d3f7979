#include "ml_observed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/model/start_signs.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/run/stop_rule.h>

#include "ml_als_impute.h"
#include "ml_als_multilevel.h"
#include "ml_arrays.h"
#include "ml_missing.h"
#include "ml_quality.h"
#include "ml_standardize.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// out := the entries of `a` where `keep` holds, column-major, as a column.
template <class Keep>
void entries_where(const DynArrayF64* a, Keep keep, DynArrayF64* out) {
  const int64_t n = element_count(a);
  int64_t k = 0;
  for (int64_t e = 0; e < n; ++e) k += keep(e);
  resize_1d(out, k);
  int64_t i = 0;
  for (int64_t e = 0; e < n; ++e)
    if (keep(e)) out->data[i++] = a->data[e];
}

// out (P x n) := the population variance over the C groups of every entry
// of the P-row group slices of `values`.
void variance_over_groups(const DynArrayF64* values, int32_t P, int32_t C, DynArrayF64* out) {
  const int64_t n = cols(values), ld = rows(values);
  ArrayHolder<double> by_group, var;
  resize_2d(by_group.get(), C, P * n);
  for (int32_t g = 0; g < C; ++g)
    for (int64_t c = 0; c < n; ++c)
      for (int32_t p = 0; p < P; ++p)
        by_group->data[(c * P + p) * C + g] = values->data[c * ld + g * P + p];
  column_var_pop(by_group, var, SumOrder::Blocked);
  resize_2d(out, P, n);
  for (int64_t e = 0; e < P * n; ++e) out->data[e] = var->data[e];
}

}  // namespace

int32_t ml_component_constant_within_group(const DynArrayF64* F, const double* sizes, int32_t C,
                                           int32_t* group) {
  const int64_t N = rows(F), P = cols(F);
  for (int64_t p = 0; p < P; ++p) {
    const double* f = F->data + p * N;
    // Scores of unit length over all rows: a spread within a group below
    // the rounding of such numbers is none.
    double scale = 0;
    for (int64_t i = 0; i < N; ++i) scale = std::max(scale, std::fabs(f[i]));
    int64_t first = 0;
    for (int32_t g = 0; g < C; ++g) {
      const int64_t n = int64_t(sizes[g]);
      // Scores that are no numbers fail the convergence test themselves.
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      bool finite = true;
      for (int64_t i = first; i < first + n && i < N; ++i) {
        finite = finite && std::isfinite(f[i]);
        lo = std::min(lo, f[i]);
        hi = std::max(hi, f[i]);
      }
      first += n;
      if (n >= 1 && finite && hi - lo <= 1e-12 * scale) {
        *group = g;
        return int32_t(p + 1);
      }
    }
  }
  return 0;
}

bool ml_run_observed(MlRunState& run, MlRecords& rec, MlSampleFit& fit, MlSampleStats& stats) {
  const int32_t J = run.J, P = run.P, C = run.C;
  const double N = double(run.N);
  MlIniRecord& ini = rec.ini;

  // Data.
  ArrayHolder<double> z_sub, z_raw;
  ArrayHolder<double>& Z = run.observed_z;
  if (run.moption == 2 || run.moption == 3) {
    ml_prepare_missing(run.data_sorted, run.group_ranges->data, run.group_ranges->size, C,
                       run.moption, run.missing_value, Z, z_sub, z_raw);
  } else {
    ml_standardized(run.data_sorted, Z);
  }

  // Start values, their signs those of the blocks of the whole sample, and
  // the ALS; every bootstrap sample starts from the observed solution.
  {
    runtime::GroupColumns z;
    z.data = Z->data;
    z.leading = z.rows = rows(Z.get());
    std::vector<double> signs;
    if (z.rows >= 1 && runtime::start_weight_signs(z, run.W_pattern, nullptr, signs)) {
      runtime::apply_start_signs(signs, J, P, run.W_start.get(), 0, 0);
      runtime::apply_start_signs(signs, J, P, run.V_start.get(), 0, J);
    }
  }
  copy_array(run.W_start, fit.W);
  copy_array(run.A_start, fit.A);
  copy_array(run.D_start, fit.D);
  copy_array(run.V_start, fit.V);
  ArrayHolder<double> signs, data_cross;
  MlAlsWork als_work;
  ml_sign_row(run, signs);
  const double K = ml_deviation_positions(run);
  if (run.moption == 3) {
    ml_als_impute(Z, z_raw, run.W_pattern, run.A_pattern, run.D_pattern, fit.W, fit.A, fit.D,
                  fit.V, K, run.equality, J, P, C, ini.group_sizes, run.itmax, run.ceps,
                  run.missing_value, signs, fit.C_avg, fit.B_avg, fit.dC, fit.dB, fit.F,
                  &fit.criterion, fit.residual_ss, fit.residual_cross, &fit.iterations,
                  &fit.improvement);
  } else {
    ml_als_multilevel(Z, run.W_pattern, run.A_pattern, run.D_pattern, fit.W, fit.A, fit.D, fit.V,
                      K, run.equality, J, P, C, ini.group_sizes, run.itmax, run.ceps, signs,
                      fit.C_avg, fit.B_avg, fit.dC, fit.dB, fit.F, &fit.criterion,
                      fit.residual_ss, fit.residual_cross, &fit.iterations, &fit.improvement, &als_work);
    // The quality measures take their products from the Z'Z it summed.
    als_work.cross_products(data_cross);
  }

  // Every bootstrap sample starts from the observed averages and deviations.
  copy_array(fit.D, run.D_work);
  copy_array(run.A_pattern, run.A_work);
  for (int32_t j = 0; j < J; ++j)
    for (int32_t p = 0; p < P; ++p) run.A_work->data[j * P + p] = fit.C_avg->data[j * P + p];
  for (int32_t q = 0; q < P; ++q)
    for (int32_t p = 0; p < P; ++p)
      run.A_work->data[(J + P + q) * P + p] = fit.B_avg->data[q * P + p];

  ml_sample_statistics(run, fit, stats);

  // R2 of indicators without loading and of components without incoming
  // path are 0; FITm and FITs keep the means from before.
  for (int32_t j = 0; j < J; ++j)
    if (run.no_loading->data[j]) stats.R2m->data[j] = 0;
  for (int32_t p = 0; p < P; ++p)
    if (run.exogenous->data[p]) stats.R2s->data[p] = 0;

  // The completed data.
  if (run.moption == 2) {
    copy_array(z_sub, run.data_sorted);
  } else if (run.moption == 3) {
    const double span[2] = {1.0, N};
    ml_impute_missing_cells(run.data_sorted, Z, z_raw, span, J, run.missing_value);
  }

  ini.converged = runtime::iteration_converged(fit.iterations, run.itmax, fit.improvement, run.ceps);
  // Whatever the loop did, its group-wise steps fitted nothing in a group
  // where a component does not vary: the estimates are no solution.
  int32_t group = 0;
  if (const int32_t p = ml_component_constant_within_group(fit.F, ini.group_sizes, C, &group)) {
    std::printf("Component %d does not vary within group %g: the model cannot converge.\n", p,
                run.group_codes[group]);
    ini.converged = false;
  }
  ini.iterations = fit.iterations;
  ini.tolerance = run.ceps;
  ini.bootstrap_count = double(run.est);
  copy_array(fit.W, ini.W);
  copy_array(fit.C_avg, ini.C);
  copy_array(fit.B_avg, ini.B);
  ini.group_total = C;
  ini.parameter_count = run.parameter_count;
  ini.FIT = stats.FIT;
  ini.FITm = stats.FITm;
  ini.FITs = stats.FITs;
  ini.AFIT = stats.AFIT;
  copy_array(stats.R2m, ini.R2m);
  copy_array(stats.R2s, ini.R2_s);
  copy_array(stats.L, ini.latentcorr);
  copy_array(fit.F, run.observed_F);
  copy_array(fit.residual_cross, run.observed_residual_cross);

  // Observed estimates in the column order of the replicate series.
  ArrayHolder<double> Ct, Bt;
  transposed(fit.C_avg, Ct);
  transposed(fit.B_avg, Bt);
  entries_where(fit.W, [&](int64_t e) { return run.W_pattern->data[e] != 0; }, run.weight_est);
  entries_where(Ct, [&](int64_t e) { return run.loading_mask->data[e] != 0; }, run.loading_est);
  entries_where(Bt, [&](int64_t e) { return run.path_mask->data[e] != 0; }, run.path_est);
  entries_where(stats.L, [&](int64_t e) { return run.pair_mask->data[e] != 0; }, run.corr_est);

  copy_array(stats.group_path_vec, ini.group_paths);
  copy_array(stats.group_loading_vec, ini.mls);
  copy_array(stats.path_var, ini.group_paths_var);
  copy_array(stats.loading_var, ini.mvls);
  variance_over_groups(stats.group_paths, P, C, ini.var_b);
  variance_over_groups(stats.group_loadings, P, C, ini.var_c);
  ml_quality_measures(run, fit, stats, ini, run.moption == 3 ? nullptr : data_cross.get());
  return ini.converged;
}

}  // namespace velmora::multilevel
