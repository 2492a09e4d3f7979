/*
 * Turns the model inputs into a run state and result records that have their sizes and start
 * values before any estimation. mg_setup_run drives the steps: options come first, the grouping
 * then yields N, J and C, the patterns yield the parameter counts, and the bootstrap count
 * completes the dimensions. The order matters, because the arrays of the run and the records are
 * sized from products of these numbers. Too many groups end the set-up early, while a run without
 * rows is set up to the end and only flagged.
 */
#include "mg_setup_run.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <velmora/api/output_elements.h>
#include <velmora/runtime.h>
#include <velmora/runtime/model/free_parameter_list.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/run/run_rules.h>

#include "mg_group_rows.h"
#include "mg_output_copy.h"
#include "mg_table_setup.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

void fill(DynArrayF64* a, double v) {
  // The flat element count makes this work for an array of any shape, 3-D ones included.
  const int64_t n = element_count(a);
  for (int64_t k = 0; k < n; ++k) a->data[k] = v;
}

void filled_2d(DynArrayF64* a, int64_t m, int64_t n, double v) {
  resize_2d(a, m, n);
  fill(a, v);
}

void zeros_1d(DynArrayF64* a, int64_t n) {
  resize_1d(a, n);
  fill(a, 0.0);
}

void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  const int64_t n = element_count(src);
  for (int64_t k = 0; k < n; ++k) dst->data[k] = src->data[k];
}

// Columns c1..c2 (1-based) of src.
void copy_columns(const DynArrayF64* src, int32_t c1, int32_t c2, DynArrayF64* dst) {
  const int32_t m = rows(src);
  // A reversed range such as 4..3 gives a matrix of m rows and no columns, and the loop below then
  // copies nothing.
  resize_2d(dst, m, c2 >= c1 ? c2 - c1 + 1 : 0);
  for (int32_t c = c1; c <= c2; ++c)
    for (int32_t r = 1; r <= m; ++r) elem(dst, r, c - c1 + 1) = elem(src, r, c);
}

// 1-based column-major positions of the entries equal to `value` (or, with
// nonzero set, of every nonzero entry), as doubles.
void positions_of(const DynArrayF64* a, double value, DynArrayF64* out) {
  // Two passes: the first counts the matches so that the result gets its exact length, the second
  // writes them. The comparison is exact, so NaN entries never match. In a 3 x 2 array, row 1 of
  // column 2 has k = 3 and is reported as 4.
  const int64_t n = element_count(a);
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += a->data[k] == value;
  resize_1d(out, count);
  int64_t i = 0;
  for (int64_t k = 0; k < n; ++k)
    if (a->data[k] == value) out->data[i++] = double(k + 1);
}

}  // namespace

void mg_model_patterns(const DynArrayF64* C, const DynArrayF64* B, const DynArrayF64* Loadtype, int32_t J,
                       int32_t NP, DynArrayF64* C_pattern, DynArrayF64* A_pattern, DynArrayBool* no_loading,
                       DynArrayBool* no_incoming) {
  const int32_t P = cols(Loadtype);
  resize_2d(C_pattern, NP, J);
  // The test r <= P has to come first: Loadtype has only P columns, so the short circuit keeps
  // rows P + 1..NP from reading past its end.
  for (int32_t j = 1; j <= J; ++j)
    for (int32_t r = 1; r <= NP; ++r)
      elem(C_pattern, r, j) = r <= P && elem(Loadtype, 1, r) != 0 ? elem(C, r, j) : 0.0;
  resize_2d(A_pattern, NP, J + NP);
  for (int32_t r = 1; r <= NP; ++r) {
    for (int32_t j = 1; j <= J; ++j) elem(A_pattern, r, j) = elem(C_pattern, r, j);
    for (int32_t k = 1; k <= NP; ++k) elem(A_pattern, r, J + k) = elem(B, r, k);
  }
  resize_1d(no_loading, J);
  // Judged on the masked pattern, not on C: an indicator that loads only on components with
  // Loadtype 0 counts as having no loading.
  for (int32_t j = 1; j <= J; ++j) {
    bool any = false;
    for (int32_t r = 1; r <= NP; ++r) any = any || elem(C_pattern, r, j) != 0;
    no_loading->data[j - 1] = !any;
  }
  resize_1d(no_incoming, NP);
  // Column k of B holds the paths into variable k, so a column of zeros means that nothing leads
  // to it.
  for (int32_t k = 1; k <= NP; ++k) {
    bool any = false;
    for (int32_t r = 1; r <= NP; ++r) any = any || elem(B, r, k) != 0;
    no_incoming->data[k - 1] = !any;
  }
}

void mg_clear_ini_fit(MgIniRecord& ini) {
  // NaN marks a value as not computed, which a zero could not do. Refused runs and normal ones
  // both pass through here, so neither shows leftovers of an earlier fit.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ini.converged = false;
  ini.iterations = ini.tolerance = ini.bootstrap_count = nan;
  ini.FIT = ini.FITm = ini.FITs = ini.AFIT = ini.GFI = ini.SRMR = nan;
}

void mg_init_ini_arrays(MgIniRecord& ini, int32_t N, int32_t J, int32_t P, int32_t NP, int32_t C,
                        int32_t group_count, const double* group_sizes, double* const* row_outputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t JC = int64_t(J) * C, PC = int64_t(P) * C, NPC = int64_t(NP) * C;
  // Widened before multiplying, so the product is formed in 64 bits. P = 4 gives 4 * 3 / 2 = 6
  // pairs.
  const int64_t pairs = int64_t(P) * (P - 1) / 2;
  ini.group_count = group_count;
  // Copies every slot whatever the group count, so group_sizes must have room for kGroupSlots
  // entries.
  for (int32_t g = 0; g < api::kGroupSlots; ++g) ini.group_sizes[g] = group_sizes[g];
  ini.parameter_count = 0;
  runtime::resize_zeroed(ini.R2M, C, J);
  // These four start as NaN, like the VIF arrays below, so an entry that is never computed reads
  // as missing rather than as a real 0.
  for (DynArrayF64* a : {ini.AVE, ini.Alpha, ini.rho, ini.Dimension}) filled_2d(a, C, P, nan);
  runtime::resize_zeroed(ini.FLC, PC, PC);
  resize_3d(ini.VIFm, J, P, C);
  fill(ini.VIFm, nan);
  runtime::resize_zeroed(ini.R2_s, C, NP);
  runtime::resize_zeroed(ini.fsquared, NP, NPC);
  resize_3d(ini.VIFs, NP, NP, C);
  fill(ini.VIFs, nan);
  runtime::resize_zeroed(ini.HTMT, pairs * C, 3);
  runtime::resize_zeroed(ini.Matrix_HTMT, P, P);
  // Adoption has to come before the shaping below, which then lays the zeroed N-row records out in
  // the caller's buffers.
  if (row_outputs != nullptr) {
    runtime::adopt_buffer(ini.Z_imp, row_outputs[0], int64_t(N) * J);
    runtime::adopt_buffer(ini.LV_score_std, row_outputs[1], int64_t(N) * NP);
    runtime::adopt_buffer(ini.LV_score_cvx, row_outputs[2], int64_t(N) * NP);
  }
  runtime::shape_adopted_zeros(ini.Z_imp, N, J);
  runtime::shape_adopted_zeros(ini.LV_score_std, N, NP);
  runtime::shape_adopted_zeros(ini.LV_score_cvx, N, NP);
  runtime::resize_zeroed(ini.LV_MEAN_cvx, C, NP);
  runtime::resize_zeroed(ini.LV_VAR_cvx, C, NP);
  runtime::resize_zeroed(ini.latentcorr, NPC, NPC);
  runtime::resize_zeroed(ini.corr_corres, JC, J);
  runtime::resize_zeroed(ini.corZr, JC, NP);
}

void mg_init_etc_record(MgEtcRecord& etc, const MgEtcSizes& s) {
  const int32_t N = s.N, JC = s.JC, C = s.C, EST = s.est;
  // Without shared series the six arrays are still resized, to length 0, so nothing of an earlier
  // call stays in them.
  const int32_t series_n = s.share_series ? EST : 0;
  for (DynArrayF64* a : {etc.FIT_series, etc.FITm_series, etc.FITs_series, etc.OPE_series,
                         etc.OPEs_series, etc.OPEm_series})
    zeros_1d(a, series_n);
  runtime::resize_zeroed(etc.MatW, s.replicate_rows[0], EST);
  runtime::resize_zeroed(etc.MatC, s.replicate_rows[1], EST);
  runtime::resize_zeroed(etc.MatB, s.replicate_rows[2], EST);
  const bool arrays = s.stored_arrays;
  const int32_t stored = arrays ? EST : 0;
  const int32_t sample_rows = arrays ? N : 0, sample_cols = arrays ? JC : 0;
  if (s.sample_buffers != nullptr) {
    // The order here must match both the order of sample_buffers and that of the lengths in counts
    // below, since one index k runs through all three.
    DynArrayF64* const kept[] = {etc.boot_samples, etc.boot_samples_raw, etc.oob_samples, etc.oob_count,
                                 etc.oob_group_counts, etc.boot_samples_z, etc.oob_samples_z, etc.sample_draws};
    const int64_t cube = int64_t(N) * JC * EST;
    // Without rows a caller may count no group and give the group counts no
    // room: they keep a block of their own, which is never copied out.
    const int64_t group_counts = N > 0 ? int64_t(C) * EST : 0;
    const int64_t counts[] = {cube, cube, cube, EST, group_counts, cube, cube, int64_t(N) * EST};
    // The entry at index stored_sample_buffers holds the draws and follows draws_out; the others
    // follow stored_arrays. A buffer is adopted only when its output is wanted.
    for (int k = 0; k < api::stored_sample_outputs; ++k)
      if (k == api::stored_sample_buffers ? s.draws_out : arrays)
        runtime::adopt_buffer(kept[k], s.sample_buffers[k], counts[k]);
  }
  for (DynArrayF64* a : {etc.boot_samples, etc.boot_samples_raw, etc.oob_samples, etc.boot_samples_z,
                         etc.oob_samples_z})
    runtime::shape_stored_samples(a, sample_rows, sample_cols, stored);
  // Unwanted outputs shrink to 0 x 0 instead of keeping an old size.
  runtime::resize_zeroed(etc.oob_count, stored, arrays ? 1 : 0);
  runtime::resize_zeroed(etc.oob_group_counts, arrays ? C : 0, stored);
  runtime::resize_zeroed(etc.sample_draws, s.draws_out ? N : 0, s.draws_out ? EST : 0);
}

double mg_working_data_groups(const MgInputs& in, double moption, double missing_value,
                              const MgGroupTables& tables, int32_t* N, int32_t* J) {
  // Only the listwise deletion makes data of its own: the inputs are read
  // where they lie, since the grouping copies their rows anyway.
  if (moption != 1) {
    *N = rows(in.Z.get());
    *J = cols(in.Z.get());
    // Only the completion of missing cells writes the grouped data.
    MgGroupTables own = tables;
    own.data_in_place = moption == 0;
    return mg_group_rows(in.Z, in.G, own);
  }
  // Both holders are released on return, so the grouped data must not refer to them: the tables go
  // on as given, without data_in_place being set here.
  ArrayHolder<double> data, groups;
  listwise_delete(in.Z, in.G, missing_value, data, groups);
  *N = rows(data.get());
  *J = cols(data.get());
  return mg_group_rows(data, groups, tables);
}

void mg_setup_run(MgInputs& in, MgRecords& rec, MgRunState& run, const MgSetupRules& rules) {
  MgIniRecord& ini = *rec.ini;

  // 1-6. Options.
  mg_take_run_options(in, run);

  // 7-9. Working data and groups.
  const double groups_found = mg_working_data_groups(in, run);
  const int32_t N = run.N, J = run.J;
  // Has to precede the first use of the count as a dimension. On a refusal the run's C is 0, and
  // of the records only the fit values of ini have been reset.
  if (mg_refuse_too_many_groups(groups_found, run, ini)) return;
  run.C = int32_t(groups_found);
  const int32_t C = run.C;

  // 10-15. Nonmetric switch, components, canonical rule, A pattern, masks, criterion.
  run.nonmetric = 0;
  // A sum of the entries, not a flag: Vartype 0, 1, 1 gives 2.
  for (int64_t e = 0; e < element_count(in.Vartype.get()); ++e) run.nonmetric += in.Vartype->data[e];
  run.P = cols(in.Loadtype.get());
  const int32_t P = run.P;
  // P is passed for NP as well, so this model has no structural variables beyond its components
  // and the A pattern is P x (J + P).
  mg_model_patterns(in.C, in.B, in.Loadtype, J, P, run.C_pattern, run.A_pattern, run.no_loading,
                    run.no_incoming);
  run.ceps = convergence_criterion(in.ceps, J, P);

  // 16. Start-value templates, position lists and the label tables.
  ArrayHolder<double> W_template, A_template;
  // Kept as templates because the start values are filled into a fresh copy for each group further
  // down.
  copy_into(in.W, W_template);
  copy_into(run.A_pattern, A_template);
  {
    ArrayHolder<double> w_pos(1), c_pos(1), b_pos(1), pair_pos(1), Ct, Bt, lower;
    positions_of(in.W, 99, w_pos);
    // C_pattern is P x J. Transposing it makes the column-major positions run through the
    // indicators of one component before the next, as they do in the J x P matrix W.
    transposed(run.C_pattern, Ct);
    runtime::nonzero_positions(Ct, c_pos);
    transposed(in.B, Bt);
    runtime::nonzero_positions(Bt, b_pos);
    resize_1d(pair_pos.get(), int64_t(P) * (P - 1) / 2);
    int64_t i = 0;
    // Column-major positions below the diagonal of a P x P matrix. P = 3 gives 2, 3 and 6, for the
    // pairs (2,1), (3,1) and (3,2).
    for (int32_t q = 1; q <= P; ++q)
      for (int32_t p = q + 1; p <= P; ++p) pair_pos->data[i++] = double((q - 1) * P + p);
    parameter_subscripts(w_pos, c_pos, b_pos, pair_pos, double(C), double(J), double(P),
                         run.labels_W, run.labels_C, run.labels_B, run.labels_CORF);
    // These counts are for one group; the tables further down multiply them by C.
    run.KW = int32_t(element_count(w_pos.get()));
    run.KL = int32_t(element_count(c_pos.get()));
    run.KB = int32_t(element_count(b_pos.get()));
    run.NC = P * (P - 1) / 2;
  }

  // 17. Default names.
  if (in.indicator_names.empty()) {
    in.indicator_names.clear();
    in.component_names.clear();
    for (int32_t j = 1; j <= J; ++j) in.indicator_names.push_back(default_name("z", j));
    for (int32_t p = 1; p <= P; ++p) in.component_names.push_back(default_name("r", p));
  }

  // 18. Per-group blocks and start values.
  const int32_t JC = J * C, PC = P * C, JP = J + P;
  runtime::resize_zeroed(run.block_W_pattern, JC, PC);
  runtime::resize_zeroed(run.stacked_A_pattern, PC, JP);
  runtime::resize_zeroed(run.start_W, JC, PC);
  runtime::resize_zeroed(run.start_A, PC, JP);
  runtime::resize_zeroed(run.ext_start_W, JC, int64_t(C) * JP);
  // W is laid out block-diagonally, A stacked with columns common to all groups. With J = 6 and P
  // = 2, group 2 fills rows 7..12 and columns 3..4 of W, and rows 3..4 of A.
  for (int32_t g = 1; g <= C; ++g) {
    const int32_t r0 = (g - 1) * J, c0 = (g - 1) * P;
    for (int32_t p = 1; p <= P; ++p)
      for (int32_t j = 1; j <= J; ++j) elem(run.block_W_pattern.get(), r0 + j, c0 + p) = elem(in.W.get(), j, p);
    for (int32_t v = 1; v <= JP; ++v)
      for (int32_t p = 1; p <= P; ++p) elem(run.stacked_A_pattern.get(), c0 + p, v) = elem(run.A_pattern.get(), p, v);
    ArrayHolder<double> Wg, Ag;
    copy_into(W_template, Wg);
    copy_into(A_template, Ag);
    fill_start_values(Wg, run.ini_flag);
    fill_start_values(Ag, run.ini_flag);
    for (int32_t p = 1; p <= P; ++p)
      for (int32_t j = 1; j <= J; ++j) elem(run.start_W.get(), r0 + j, c0 + p) = elem(Wg.get(), j, p);
    for (int32_t v = 1; v <= JP; ++v)
      for (int32_t p = 1; p <= P; ++p) elem(run.start_A.get(), c0 + p, v) = elem(Ag.get(), p, v);
    // The group's block here is [identity | W], J rows by JP columns, so that the indicators
    // themselves come before the components. For J = 6 and P = 2, group 2 starts after column 8.
    const int32_t e0 = (g - 1) * JP;
    for (int32_t j = 1; j <= J; ++j) {
      elem(run.ext_start_W.get(), r0 + j, e0 + j) = 1.0;
      for (int32_t p = 1; p <= P; ++p) elem(run.ext_start_W.get(), r0 + j, e0 + J + p) = elem(Wg.get(), j, p);
    }
  }

  // 19. Block-identity layout.
  runtime::resize_zeroed(run.layout, int64_t(C) * JP, JP);
  // One JP x JP identity per group, stacked on top of each other.
  for (int32_t g = 0; g < C; ++g)
    for (int32_t v = 1; v <= JP; ++v) elem(run.layout.get(), g * JP + v, v) = 1.0;

  // 20-21. Free parameters and their number.
  double labelled = 0, largest = 0;
  list_free_parameters(run.stacked_A_pattern, run.parameter_matrix, &labelled, &largest);
  run.parameter_count = parameter_count(run.parameter_matrix, labelled, largest, run.block_W_pattern);
  // Converted before multiplying, so a large N times J cannot overflow 32 bits.
  run.d0 = double(N) * double(J);

  // 24 (ahead of 22-23: one count sizes the series and runs the loop).
  run.est = bootstrap_count(run.bootstrap_request);
  const int32_t EST = run.est;
  // Needs the final N, JC, C and EST, hence its place here. A null pointer stands for an array
  // that the calling engine does not read. A misfit does not end the run, it only turns the reuse
  // off.
  if (run.reuse_samples &&
      !reuse_samples_fit(in.boot_samples, rules.reads_raw_samples ? in.boot_samples_raw.get() : nullptr,
                         in.oob_samples, in.oob_count,
                         rules.reads_oob_group_counts ? in.oob_group_counts.get() : nullptr, N, JC, C, EST)) {
    std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
    run.reuse_samples = false;
  }
  mg_check_given_draws(run);

  // 22. Result records.
  const int32_t NC = run.NC;
  {
    double zero4[4] = {0, 0, 0, 0}, zero3[3] = {0, 0, 0};
    ArrayHolder<double> htmt, tw, tc, tb, tcorf;
    runtime::resize_zeroed(htmt, int64_t(NC) * C, 6);
    runtime::resize_zeroed(tw, int64_t(run.KW) * C, 7);
    runtime::resize_zeroed(tc, int64_t(run.KL) * C, 7);
    runtime::resize_zeroed(tb, int64_t(run.KB) * C, 7);
    runtime::resize_zeroed(tcorf, int64_t(NC) * C, 7);
    mg_init_table_record(zero4, zero4, zero4, zero4, zero4, zero4, zero3, htmt, tw, tc, tb, tcorf,
                         rec.table);
  }
  mg_clear_ini_fit(ini);
  // The record starts from the start values. The first J columns of the stacked A are the
  // loadings, the last P the paths.
  copy_into(run.start_W, ini.W);
  copy_columns(run.start_A, 1, J, ini.C);
  copy_columns(run.start_A, J + 1, JP, ini.B);
  mg_init_ini_arrays(ini, N, J, P, P, C, run.group_size_count, run.group_sizes, run.row_output_buffers);

  MgEtcSizes etc_sizes;
  etc_sizes.N = N;
  etc_sizes.JC = JC;
  etc_sizes.C = C;
  etc_sizes.est = EST;
  etc_sizes.replicate_rows[0] = int64_t(run.KW) * C;
  etc_sizes.replicate_rows[1] = int64_t(run.KL) * C;
  etc_sizes.replicate_rows[2] = int64_t(run.KB) * C;
  etc_sizes.share_series = run.share_series;
  etc_sizes.stored_arrays = run.stored_arrays;
  etc_sizes.draws_out = run.draws_out;
  etc_sizes.sample_buffers = run.stored_sample_buffers;
  mg_init_etc_record(*rec.etc, etc_sizes);

  // 23. Per-sample tables of the bootstrap.
  mg_zero_fit_series(run, EST);
  // One row per bootstrap sample and one column per parameter and group, the transpose of MatW,
  // MatC and MatB in the Etc record.
  runtime::resize_zeroed(run.W_replicates, EST, int64_t(run.KW) * C);
  runtime::resize_zeroed(run.C_replicates, EST, int64_t(run.KL) * C);
  runtime::resize_zeroed(run.B_replicates, EST, int64_t(run.KB) * C);
  runtime::resize_zeroed(run.CORF_replicates, EST, int64_t(NC) * C);
  runtime::resize_zeroed(run.HTMT_replicates, EST, int64_t(NC) * C);

  // 25. Progress path.
  run.progress_path = progress_path(in.dirp);

  // 26. Transposed patterns and the same-group pair mask.
  copy_columns(run.stacked_A_pattern, 1, J, A_template);
  transposed(A_template, run.loading_pattern_t);
  copy_columns(run.stacked_A_pattern, J + 1, JP, A_template);
  transposed(A_template, run.path_pattern_t);
  // A same-group pair p > q is nonzero when the group has rows and both
  // components have weights: the group's rows times the components' weight
  // pattern sums, with no product over the rows.
  runtime::resize_zeroed(run.pair_mask, PC, PC);
  for (int32_t g = 0; g < C; ++g) {
    // Both ends of the range are inclusive: rows 11..30 make 20.
    const double group_rows = elem(run.row_ranges.get(), g + 1, 2) - elem(run.row_ranges.get(), g + 1, 1) + 1;
    std::vector<double> weights(size_t(P), 0.0);
    for (int32_t p = 1; p <= P; ++p)
      for (int32_t j = 1; j <= J; ++j) weights[size_t(p - 1)] += elem(run.block_W_pattern.get(), g * J + j, g * P + p);
    // Only entries below the diagonal are written; the rest of the mask keeps its zeros, including
    // all pairs across groups.
    for (int32_t q = 1; q <= P; ++q)
      for (int32_t p = q + 1; p <= P; ++p)
        elem(run.pair_mask.get(), g * P + p, g * P + q) =
            group_rows > 0 ? group_rows * weights[size_t(p - 1)] * weights[size_t(q - 1)] : 0.0;
  }
  find_nonzero_matrix(run.block_W_pattern, run.pos_W);
  find_nonzero_matrix(run.loading_pattern_t, run.pos_C);
  find_nonzero_matrix(run.path_pattern_t, run.pos_B);
  // Pairs are numbered like their label rows: every pair p > q of each group,
  // so a component without indicators (zero in the mask) cannot shift them.
  resize_1d(run.pos_CORF.get(), int64_t(NC) * C);
  {
    // Column-major position in the PC x PC matrix, computed in 64 bits before it is narrowed. With
    // P = 3 and C = 2, the pair p = 2, q = 1 of the second group is row 5 of column 4: 3 * 6 + 5 =
    // 23.
    int64_t i = 0;
    for (int32_t g = 0; g < C; ++g)
      for (int32_t q = 1; q <= P; ++q)
        for (int32_t p = q + 1; p <= P; ++p)
          run.pos_CORF->data[i++] = int32_t((int64_t(g) * P + q - 1) * PC + g * P + p);
  }

  // Without a single row there is nothing to estimate: the run keeps its
  // set-up contents and reports no convergence.
  if (N == 0) {
    std::printf("No complete row is left to estimate the model.\n");
    run.no_rows = true;
  }

  // 27. Ready for the loop.
  run.b = 0;
  run.stop = false;
}

}  // namespace velmora::basic
