/*
 * Turns the caller's inputs into the run state and into records that have their shapes and
 * starting contents. The steps share their results through MlRunState and depend on their order:
 * the grouping fixes N and C, the model layout uses C, the parameter lists give the counts, and
 * the series and records are sized from these. A run that must not be estimated is marked by a
 * flag instead of an early return, so the remaining steps still give its arrays a shape.
 */
#include "ml_setup_run.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <velmora/api/output_elements.h>
#include <velmora/runtime.h>
#include <velmora/runtime/model/free_parameter_list.h>
#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/run_rules.h>

#include "ml_arrays.h"
#include "ml_stack_matrix.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// 1-based positions of the entries that `keep` selects, ascending.
template <class Keep>
void positions_where(const DynArrayF64* a, Keep keep, DynArrayI32* out) {
  // Counts first and fills afterwards, so the list is sized exactly once. For a matrix the
  // positions run down the columns: entries 0, 99, 0, 99 selected by 99 give 2 and 4.
  const int64_t n = element_count(a);
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += keep(a->data[k]);
  resize_1d(out, count);
  int64_t i = 0;
  for (int64_t k = 0; k < n; ++k)
    if (keep(a->data[k])) out->data[i++] = int32_t(k + 1);
}

void as_doubles(const DynArrayI32* a, DynArrayF64* out) {
  resize_1d(out, element_count(a));
  for (int64_t k = 0; k < element_count(a); ++k) out->data[k] = a->data[k];
}

// The listed entries of a become `value`, or, with draws, the next uniform
// numbers of the engine's stream in list order.
void set_listed(DynArrayF64* a, const DynArrayI32* list, bool draw, double value) {
  const int64_t n = element_count(list);
  ArrayHolder<double> u(1);
  // Without draws the random stream is not touched, so fixed start values use up no numbers.
  if (draw) uniform_column(double(n), u);
  for (int64_t k = 0; k < n; ++k) a->data[list->data[k] - 1] = draw ? u->data[k] : value;
}

// An entry of the mask is true where the column has no nonzero value. Applied to C_pattern it
// marks indicators without a loading, and applied to B, components that no path leads to. A matrix
// without rows gives true throughout.
void nonzero_columns_mask(const DynArrayF64* a, DynArrayBool* out) {
  const int32_t m = rows(a), n = cols(a);
  resize_2d(out, 1, n);
  for (int32_t j = 1; j <= n; ++j) {
    bool any = false;
    for (int32_t i = 1; i <= m; ++i) any = any || elem(a, i, j) != 0;
    elem(out, 1, j) = !any;
  }
}

void nonzero_mask(const DynArrayF64* a, DynArrayBool* out) {
  resize_2d(out, rows(a), cols(a));
  for (int64_t k = 0; k < element_count(a); ++k) out->data[k] = a->data[k] != 0;
}

// The groups of the kept rows and the data in group order.
void code_run_groups(const DynArrayF64* data, const DynArrayF64* groups, MlRunState& run,
                     MlIniRecord& ini) {
  const int32_t N = run.N, J = run.J;
  // Starts as the identity, which is already the right order for the single-group branch below.
  resize_1d(run.row_order.get(), N);
  for (int32_t i = 0; i < N; ++i) run.row_order->data[i] = i + 1;
  // No group variable, one of another length, or no rows: one group.
  if (rows(groups) != N || N == 0) {
    // The whole sample becomes one group with code 1 and rows 1 to N. With N = 0 the range is 1 to
    // 0, which a loop from first to last row passes over.
    run.C = 1;
    run.group_codes[0] = 1;
    run.group_code_count = 1;
    ini.group_sizes[0] = N;
    ini.group_count = 1;
    resize_2d(run.group_ranges.get(), 1, 2);
    run.group_ranges->data[0] = 1;
    run.group_ranges->data[1] = N;
    copy_array(data, run.data_sorted);
    return;
  }
  // The missing code names no group: its rows would form a group of their
  // own, whose deviations the model would take for those of a real group.
  int32_t without_group = 0;
  for (int32_t r = 0; r < N; ++r) without_group += is_missing(groups->data[r], run.missing_value);
  if (without_group > 0) {
    char code[32];
    // NaN gets its own text because the way %g prints it differs between platforms.
    if (std::isnan(run.missing_value)) std::snprintf(code, sizeof code, "NaN");
    else std::snprintf(code, sizeof code, "%g", run.missing_value);
    std::printf("The grouping variable holds the missing code %s in %d of %d rows; a multilevel "
                "analysis takes its groups from real codes only: give these rows their group or "
                "leave them out of the data.\n",
                code, without_group, N);
    // The grouping still goes on after this flag, so that C, the ranges and the sorted data have
    // shapes for the later steps; refused() reports the run as one not to estimate.
    run.missing_group_code = true;
  }
  double C = 0, table[2 * kRowTableRows] = {};
  int32_t table_size[2] = {0, 0};
  ArrayHolder<double> sorted(1), no_mask;
  code_groups(groups, 0, run.group_codes, &run.group_code_count, ini.group_sizes,
              &ini.group_count, &C, sorted, run.row_order, table, table_size, no_mask);
  run.C = int32_t(C);
  // The group arrays have kGroupSlots entries and one slot stays unused, so a count equal to the
  // slot number is refused as well. The ranges get no rows in that case, while run.C keeps the
  // full count; code that walks the ranges must check their row number.
  if (C >= api::kGroupSlots) {
    std::printf("The model has %.0f groups; at most 99 can be estimated.\n", C);
    run.too_many_groups = true;
    resize_2d(run.group_ranges.get(), 0, 2);
  } else {
    resize_2d(run.group_ranges.get(), run.C, 2);
    // The table is taken over column by column, first rows before last rows: groups of 3 and 2
    // rows give 1, 4, 3, 5.
    for (int32_t e = 0; e < 2 * run.C; ++e) run.group_ranges->data[e] = table[e];
  }
  resize_2d(run.data_sorted.get(), N, J);
  // Row r of the sorted data is the caller's row row_order[r - 1]. An order of 2, 3, 1 puts the
  // caller's second row first.
  for (int32_t c = 1; c <= J; ++c)
    for (int32_t r = 1; r <= N; ++r)
      elem(run.data_sorted.get(), r, c) = elem(data, int32_t(run.row_order->data[r - 1]), c);
}

// A_pattern, D_template, D_pattern and identity_J from the patterns; free
// entries are marked 99, fixed ones keep their value in A alone.
void lay_out_model(const DynArrayF64* B, MlRunState& run) {
  const int32_t J = run.J, P = run.P, T = run.T;
  // A label such as 3 becomes 99 in both matrices, while a fixed 0.5 stays 0.5 in A and gives 0 in
  // D. The label numbers are lost here, so the equality labels are later read from C_pattern and
  // B.
  auto mark = [](double v) { return ml_is_free(v) ? 99.0 : v; };
  auto free_mark = [](double v) { return ml_is_free(v) ? 99.0 : 0.0; };
  filled_2d(run.A_pattern, P, T, 0.0);
  filled_2d(run.D_template, T, J + P, 0.0);
  for (int32_t p = 1; p <= P; ++p) {
    for (int32_t j = 1; j <= J; ++j) {
      const double v = elem(run.C_pattern.get(), p, j);
      elem(run.A_pattern.get(), p, j) = mark(v);
      elem(run.D_template.get(), J + p, j) = free_mark(v);
    }
    for (int32_t q = 1; q <= P; ++q) {
      const double v = elem(B, p, q);
      elem(run.A_pattern.get(), p, J + P + q) = mark(v);
      elem(run.D_template.get(), J + 2 * P + p, J + q) = free_mark(v);
    }
    // These ones carry the deviations through the product. For a loading, A times D adds the
    // average times the 1 in the top block of D and this 1 times the deviation in row J + p: 0.7
    // and -0.1 give 0.6. The 1 at column J + 2P + p does the same for the paths.
    elem(run.A_pattern.get(), p, J + p) = 1.0;
    elem(run.A_pattern.get(), p, J + 2 * P + p) = 1.0;
    // Passes the average paths in A through to the group's paths unchanged, as the identity at the
    // top of D does for the loadings.
    elem(run.D_template.get(), J + P + p, J + p) = 1.0;
  }
  for (int32_t j = 1; j <= J; ++j) elem(run.D_template.get(), j, j) = 1.0;
  // Repeats the template once per group, so each group has its own free deviations and D_pattern
  // has T * C rows.
  ml_stack_matrix(run.D_template, double(run.C), run.D_pattern);
  identity_matrix(double(J), run.identity_J);
}

// Free lists, equality labels, label tables, masks and the parameter count.
void list_parameters(const DynArrayF64* W, const DynArrayF64* B, MlRunState& run) {
  const int32_t J = run.J, P = run.P, C = run.C;
  // The test is for exactly 99, not for 1 or more. D_pattern also contains the ones of its
  // identity blocks, which ml_is_free would take for free parameters. In W, likewise, a 1 is not
  // listed as free.
  auto is99 = [](double v) { return v == 99.0; };
  positions_where(W, is99, run.w_free);
  positions_where(run.C_pattern, ml_is_free, run.c_free);
  positions_where(B, ml_is_free, run.b_free);
  positions_where(run.D_pattern, is99, run.d_free);
  run.n_w = int32_t(element_count(run.w_free.get()));
  run.n_c = int32_t(element_count(run.c_free.get()));
  run.n_b = int32_t(element_count(run.b_free.get()));
  run.n_d = int32_t(element_count(run.d_free.get()));

  ArrayHolder<double> Ct, Bt, CB, no_block_weights;
  // Transposing puts components in the columns, so the positions list the loadings component by
  // component. Fixed nonzero entries are included, which is why `loadings` can exceed n_c, and
  // `paths` n_b.
  transposed(run.C_pattern, Ct);
  runtime::nonzero_positions(Ct, run.loading_list);
  transposed(B, Bt);
  runtime::nonzero_positions(Bt, run.path_list);
  run.loadings = int32_t(element_count(run.loading_list.get()));
  run.paths = int32_t(element_count(run.path_list.get()));
  // Each unordered pair of different components counts once: P = 4 gives 6.
  run.NP = P * (P - 1) / 2;
  resize_1d(run.pair_list.get(), run.NP);
  filled_2d(run.pair_mask, P, P, 0.0);
  int64_t i = 0;
  for (int32_t q = 1; q <= P; ++q)
    for (int32_t p = q + 1; p <= P; ++p) {
      // Positions below the diagonal, column by column. With P = 3 they are 2, 3 and 6, for the
      // pairs (2,1), (3,1) and (3,2).
      run.pair_list->data[i++] = double((q - 1) * P + p);
      elem(run.pair_mask.get(), p, q) = 1.0;
    }
  // parameter_subscripts is given its position lists as doubles, and w_free is the one kept as
  // integers.
  ArrayHolder<double> w_list(1);
  as_doubles(run.w_free, w_list);
  parameter_subscripts(w_list, run.loading_list, run.path_list, run.pair_list, double(C),
                       double(J), double(P), run.w_labels, run.c_labels, run.b_labels,
                       run.pair_labels);

  // Uses C_pattern after the canonical rows were zeroed, so an indicator that belongs to canonical
  // components alone counts as one without a loading.
  nonzero_columns_mask(run.C_pattern, run.no_loading);
  nonzero_columns_mask(B, run.exogenous);
  nonzero_mask(Ct, run.loading_mask);
  nonzero_mask(Bt, run.path_mask);

  // The average and every group's deviation of each free loading and path.
  resize_2d(CB.get(), P, J + P);
  // Puts the loading and path patterns side by side so that one set of equality labels covers
  // both: the same label in C and in B is listed in the same table.
  for (int32_t p = 1; p <= P; ++p) {
    for (int32_t j = 1; j <= J; ++j) elem(CB.get(), p, j) = elem(run.C_pattern.get(), p, j);
    for (int32_t q = 1; q <= P; ++q) elem(CB.get(), p, J + q) = elem(B, p, q);
  }
  list_free_parameters(CB, run.equality, &run.labelled_count, &run.largest_label);
  const double q = parameter_count(run.equality, run.labelled_count, run.largest_label,
                                   no_block_weights);
  // The weights count once, as the groups share them, while q counts once for the averages and
  // once more for each group. With 6 weights, q = 8 and 2 groups this is 6 + 8 + 16 = 30. The fit
  // statistics use this number and cell_count for AFIT.
  run.parameter_count = double(run.n_w) + q + double(C) * q;
  run.cell_count = double(run.N) * double(J);
}

void start_values(const MlInputs& in, MlRunState& run) {
  const int32_t J = run.J, P = run.P;
  const bool draw = run.ini_flag != 0;  // NaN draws too
  copy_array(in.W, run.W_start);
  copy_array(run.C_pattern, run.C_start);
  copy_array(in.B, run.B_start);
  copy_array(run.D_pattern, run.D_start);
  // The order of these four calls decides which random numbers each matrix receives; swapping them
  // would change the random starts. Without draws, weights start at 1 and the loadings, paths and
  // deviations at 0.
  set_listed(run.W_start, run.w_free, draw, 1.0);
  set_listed(run.C_start, run.c_free, draw, 0.0);
  set_listed(run.B_start, run.b_free, draw, 0.0);
  set_listed(run.D_start, run.d_free, draw, 0.0);
  // The copy brings in the identity blocks and the 99 marks. The loops below then overwrite the
  // loading and path blocks from C_start and B_start, where the free entries already have start
  // values, so no mark remains in those blocks.
  copy_array(run.A_pattern, run.A_start);
  for (int32_t p = 1; p <= P; ++p) {
    for (int32_t j = 1; j <= J; ++j) elem(run.A_start.get(), p, j) = elem(run.C_start.get(), p, j);
    for (int32_t q = 1; q <= P; ++q)
      elem(run.A_start.get(), p, J + P + q) = elem(run.B_start.get(), p, q);
  }
  // V is [I_J | W]: multiplying the data by it gives the indicators followed by the weighted
  // composites.
  filled_2d(run.V_start, J, J + P, 0.0);
  for (int32_t j = 1; j <= J; ++j) {
    elem(run.V_start.get(), j, j) = 1.0;
    for (int32_t p = 1; p <= P; ++p) elem(run.V_start.get(), j, J + p) = elem(run.W_start.get(), j, p);
  }
  copy_array(run.A_pattern, run.A_work);
  copy_array(run.D_start, run.D_work);

  // A sign indicator outside 1..J, or none given, fixes no sign.
  resize_1d(run.sign_indicator.get(), P);
  for (int32_t p = 1; p <= P; ++p) {
    const double v = p <= element_count(in.loc_scale.get()) ? in.loc_scale->data[p - 1] : 0.0;
    // The range is tested before the conversion to an integer, so the cast sees values from 1 to
    // J. A fraction such as 2.5 fails the last test and NaN fails the first; both give 0.
    run.sign_indicator->data[p - 1] = v >= 1 && v <= J && v == int32_t(v) ? int32_t(v) : 0;
  }
}

// Both name lists end with J and P names; missing ones get default names.
void settle_names(MlInputs& in, int32_t J, int32_t P) {
  // Without indicator names the component names are dropped too, so the report never mixes default
  // indicator names with given component names. Extra names are cut off, and a short list is
  // filled up from its first gap: 2 names for J = 4 get defaults for 3 and 4.
  if (in.indicator_names.empty()) in.component_names.clear();
  auto settle = [](NameList& names, int32_t n, const char* prefix) {
    if (int32_t(names.size()) > n) names.resize(size_t(n));
    for (int32_t k = int32_t(names.size()) + 1; k <= n; ++k) names.push_back(default_name(prefix, k));
  };
  settle(in.indicator_names, J, "z");
  settle(in.component_names, P, "r");
}

// Rows are samples, so sample b writes row b of each matrix, and est = 0 leaves them without rows.
// It needs the counts from list_parameters and the final est.
void size_series(MlRunState& run) {
  const int32_t E = run.est, C = run.C;
  for (DynArrayF64* s : {run.FIT_reps.get(), run.FITm_reps.get(), run.FITs_reps.get(),
                         run.AFIT_reps.get(), run.OPE_reps.get(), run.OPEs_reps.get(),
                         run.OPEm_reps.get()})
    filled_1d(s, E, 0.0);
  filled_2d(run.weight_reps, E, run.n_w, 0.0);
  filled_2d(run.loading_reps, E, run.loadings, 0.0);
  filled_2d(run.path_reps, E, run.paths, 0.0);
  // Widening before the multiplication keeps the product out of 32-bit arithmetic.
  filled_2d(run.group_path_reps, E, int64_t(run.paths) * C, 0.0);
  filled_2d(run.group_loading_reps, E, int64_t(run.loadings) * C, 0.0);
  filled_2d(run.path_var_reps, E, run.paths, 0.0);
  filled_2d(run.loading_var_reps, E, run.loadings, 0.0);
  filled_2d(run.corr_reps, E, run.NP, 0.0);
  filled_2d(run.htmt_reps, E, run.NP, 0.0);

}

// Shapes the records before anything is estimated. Scalars of the fit start as NaN, so a value
// that was not computed shows as such. The group sizes and the group count were already written by
// code_run_groups and are left as they stand.
void init_records(const MlInputs& in, const MlRunState& run, MlRecords& rec) {
  const double nan = nan_value();
  const int32_t N = run.N, J = run.J, P = run.P, C = run.C, NP = run.NP;
  const int64_t L = run.loadings, Bn = run.paths, E = run.est;
  MlIniRecord& ini = rec.ini;
  ini.converged = false;
  ini.iterations = ini.tolerance = ini.bootstrap_count = nan;
  ini.FIT = ini.FITm = ini.FITs = ini.AFIT = ini.GFI = ini.SRMR = nan;
  copy_array(in.W, ini.W);
  copy_array(run.C_pattern, ini.C);
  copy_array(in.B, ini.B);
  copy_array(in.B, ini.var_b);
  filled_2d(ini.var_c, P, J, 0.0);
  filled_2d(ini.R2m, 1, J, 1.0);
  filled_2d(ini.R2_s, 1, P, 1.0);
  for (DynArrayF64* a : {ini.AVE.get(), ini.Alpha.get(), ini.rho.get(), ini.LV_MEAN_cvx.get(),
                         ini.LV_VAR_cvx.get(), ini.Dimension.get()})
    filled_2d(a, 1, P, nan);
  for (DynArrayF64* a : {ini.FLC.get(), ini.Matrix_HTMT.get(), ini.fsquared.get()})
    filled_2d(a, P, P, 0.0);
  filled_2d(ini.latentcorr, P, P, nan);
  filled_3d(ini.vifm, J, P, C, nan);
  filled_3d(ini.VIFs, P, P, C, nan);
  filled_2d(ini.HTMT, NP, 3, 0.0);
  filled_2d(ini.group_paths, 1, Bn * C, 0.0);
  filled_2d(ini.mls, 1, L * C, 0.0);
  filled_2d(ini.group_paths_var, 1, Bn, 0.0);
  filled_2d(ini.mvls, 1, L, 0.0);
  // The holders take the caller's buffers before they are shaped. Shaping first would give them
  // storage of their own, and the results would not land where the caller reads them.
  adopt_buffer(ini.Z_imp, run.row_output_buffers[0], int64_t(N) * J);
  adopt_buffer(ini.LV_score_std, run.row_output_buffers[1], int64_t(N) * P);
  adopt_buffer(ini.LV_score_cvx, run.row_output_buffers[2], int64_t(N) * P);
  shape_adopted_zeros(ini.Z_imp, N, J);
  shape_adopted_zeros(ini.LV_score_std, N, P);
  shape_adopted_zeros(ini.LV_score_cvx, N, P);
  filled_2d(ini.corr_corres, J, J, nan);
  filled_2d(ini.corZr, J, P, 0.0);
  ini.group_total = C;
  ini.parameter_count = run.parameter_count;

  {
    // Zero-filled sources with the right shapes; ml_init_table_record copies them, so they may go
    // out of scope at the end of this block.
    const double zero4[4] = {0, 0, 0, 0}, zero3[3] = {0, 0, 0};
    ArrayHolder<double> htmt, w, c, b, corf, mls, gp, mvls, gpv;
    filled_2d(htmt, NP, 6, 0.0);
    filled_2d(w, run.n_w, 7, 0.0);
    filled_2d(c, L, 7, 0.0);
    filled_2d(b, Bn, 7, 0.0);
    filled_2d(corf, NP, 7, 0.0);
    filled_2d(mls, L * C, 7, 0.0);
    filled_2d(gp, Bn * C, 7, 0.0);
    filled_2d(mvls, L, 7, 0.0);
    filled_2d(gpv, Bn, 7, 0.0);
    ml_init_table_record(zero4, zero4, zero4, zero4, zero3, htmt, w, c, b, corf, mls, gp, mvls,
                         gpv, &rec.table);
  }

  MlEtcRecord& etc = rec.etc;
  // The fit series get a length only when they are shared, whereas the parameter series below are
  // always sized by E.
  const int64_t series = run.share_series ? E : 0;
  for (DynArrayF64* s : {etc.FIT_series.get(), etc.FITm_series.get(), etc.FITs_series.get(),
                         etc.OPE_series.get(), etc.OPEs_series.get(), etc.OPEm_series.get()})
    filled_1d(s, series, 0.0);
  filled_2d(etc.MATw, run.n_w, E, 0.0);
  filled_2d(etc.MATload, L, E, 0.0);
  filled_2d(etc.MatB, Bn, E, 0.0);
  filled_2d(etc.group_paths_series, Bn * C, E, 0.0);
  filled_2d(etc.mls, L * C, E, 0.0);
  // The drawn samples go straight into their slices here.
  const bool s = run.stored_arrays;
  const int64_t n = s ? N : 0, j = s ? J : 0, e = s ? E : 0;
  {
    // This list, `counts` and stored_sample_buffers share one index, so a change of order must be
    // made in all three. The draws stand last because the loop below tests for their position to
    // apply draws_out instead of the store flag.
    DynArrayF64* const kept[] = {etc.z0_ib_norm, etc.boot_samples_raw, etc.oob_samples, etc.oob_count,
                                 etc.oob_group_counts, etc.boot_samples_z, etc.oob_samples_z, etc.sample_draws};
    const int64_t cube = n * j * e;
    // Without rows a caller counts no group and gives the group counts no
    // room: they keep a block of their own, which is never copied out.
    const int64_t group_counts = N > 0 ? int64_t(C) * e : 0;
    // Element counts, not bytes: 200 rows, 10 indicators and 500 samples give cubes of 1,000,000
    // values.
    const int64_t counts[] = {cube, cube, cube, e, group_counts, cube, cube, int64_t(N) * E};
    for (int k = 0; k < api::stored_sample_outputs; ++k)
      if (k == api::stored_sample_buffers ? run.draws_out : s)
        adopt_buffer(kept[k], run.stored_sample_buffers[k], counts[k]);
  }
  for (DynArrayF64* a : {etc.z0_ib_norm.get(), etc.boot_samples_raw.get(), etc.oob_samples.get(),
                         etc.boot_samples_z.get(), etc.oob_samples_z.get()})
    shape_stored_samples(a, n, j, e);
  filled_2d(etc.oob_count, e, s ? 1 : 0, 0.0);
  filled_2d(etc.oob_group_counts, s ? C : 0, e, 0.0);
  // Shaped by draws_out alone, so the draws can be handed out even when the sample arrays are not
  // stored.
  filled_2d(etc.sample_draws, run.draws_out ? N : 0, run.draws_out ? E : 0, 0.0);
}

}  // namespace

// Fills `run` and `rec` for the sample loop and also changes `in`, whose name lists are completed
// here. After it returns, the caller must look at run.refused() before estimating.
void ml_setup_run(MlInputs& in, MlRecords& rec, MlRunState& run) {
  // Entry rules.
  if (!engine_state().initialized) initialize_engine();
  run.itmax = in.itmax;
  run.moption = in.moption;
  run.missing_value = in.missing_value;
  run.ini_flag = in.ini_flag;
  run.progress_mode = in.progress_mode;
  run.model_name = model_name(in.nmdl);
  run.result_base_path = result_base_path(in.dirp, run.model_name);
  run.progress_path = progress_path(in.dirp);
  const BootstrapMode mode = bootstrap_mode(sharing_entry_of(in), in.nbt, run.moption, in.boot_samples_raw);
  run.store_samples = mode.store_samples;
  run.stored_arrays = mode.stored_arrays;
  run.draws_out = mode.draws_out;
  run.draws_given = mode.draws_given;
  run.given_draws = mode.draws_given ? in.boot_samples_raw.get() : nullptr;
  run.reuse_samples = mode.reuse_samples;
  run.share_series = mode.share_series;

  // Only the listwise deletion makes data of its own: the inputs are read
  // where they lie, since the grouping copies their rows anyway.
  ArrayHolder<double> kept_data, kept_groups;
  // The two holders are local and `data` and `groups` may point into them. That is enough because
  // code_run_groups copies the rows into data_sorted, so the run state keeps no pointer to them.
  if (run.moption == 1) listwise_delete(in.Z, in.G, run.missing_value, kept_data, kept_groups);
  const DynArrayF64* data = run.moption == 1 ? kept_data.get() : in.Z.get();
  const DynArrayF64* groups = run.moption == 1 ? kept_groups.get() : in.G.get();
  // Taken after the deletion, so N counts the rows that are really used, and the later fit checks
  // and the cell count rest on it.
  run.N = rows(data);
  run.J = cols(data);
  run.P = cols(in.Loadtype.get());
  run.T = run.J + 3 * run.P;
  const int32_t J = run.J, P = run.P;

  // Must come before lay_out_model and list_parameters, which use the group count it sets.
  code_run_groups(data, groups, run, rec.ini);

  // Canonical components have no loadings.
  copy_array(in.C, run.C_pattern);
  // Has to precede lay_out_model, list_parameters and start_values, which read C_pattern; a
  // loading left here would be marked free and counted as a parameter.
  for (int32_t p = 1; p <= P; ++p)
    if (elem(in.Loadtype.get(), 1, p) == 0)
      for (int32_t j = 1; j <= J; ++j) elem(run.C_pattern.get(), p, j) = 0;

  copy_array(in.W, run.W_pattern);
  copy_array(in.B, run.B_pattern);
  copy_array(in.Loadtype, run.Loadtype);
  lay_out_model(in.B, run);
  run.ceps = convergence_criterion(in.ceps, J, P);
  list_parameters(in.W, in.B, run);
  settle_names(in, J, P);
  start_values(in, run);

  run.est = bootstrap_count(mode.count);
  // Samples from an earlier call are reused if their sizes agree with this model's N, J, C and
  // est. Otherwise the run goes on with new draws instead of failing.
  if (run.reuse_samples &&
      !reuse_samples_fit(in.boot_samples, in.boot_samples_raw, in.oob_samples, in.oob_count,
                         in.oob_group_counts, run.N, J, run.C, run.est)) {
    std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
    run.reuse_samples = false;
  }
  if (run.draws_given) {
    // The groups' sizes, as the draws count them: group after group.
    std::vector<double> sizes(size_t(run.C), 0.0);
    const DynArrayF64* r = run.group_ranges;
    // Both ends belong to the group, hence the + 1: rows 4 to 9 make 6. The test against rows(r)
    // matters for a run with too many groups, whose ranges are empty; its sizes then stay 0.
    for (int32_t g = 0; g < run.C && g < rows(r); ++g) sizes[size_t(g)] = elem(r, g + 1, 2) - elem(r, g + 1, 1) + 1;
    if (!given_draws_fit(run.given_draws, run.N, sizes.data(), run.C, run.est)) {
      std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
      // Flag and pointer are cleared together, so draws_given is never set without draws to read.
      run.draws_given = false;
      run.given_draws = nullptr;
    }
  }
  // Comes after est and the reuse decisions are settled, since both calls size their arrays from
  // them.
  size_series(run);
  init_records(in, run, rec);

  // Tested last, so even a run without rows leaves with shaped records and series.
  if (run.N == 0) {
    std::printf("No complete row is left to estimate the model.\n");
    run.no_rows = true;
  }
}

}  // namespace velmora::multilevel
