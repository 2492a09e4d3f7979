/*
 * Turns the inputs into a run state and result records sized for the sample loop. Options and NaN
 * defaults come first, then the refusals for unfit shapes, no rows or a group count other than
 * one, each returning before the model arrays are shaped. After that the sizes give the patterns,
 * the patterns give the parameter lists and their counts, and these counts with the number of
 * bootstrap samples size the tables, series, replicates and stored samples, so the blocks depend
 * on their order.
 */
#include "lint_setup.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <velmora/api/output_elements.h>
#include <velmora/runtime.h>
#include <velmora/runtime/model/free_parameter_list.h>
#include <velmora/runtime/run/input_checks.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/run_rules.h>

#include "lint_labels.h"
#include "mg_als_common.h"
#include "lint_statistics.h"
#include "mg_output_copy.h"
#include "mg_setup_run.h"
#include "mg_table_setup.h"
#include "reg_sample_stages.h"

namespace velmora::interaction {

using namespace velmora::runtime;
using basic::als::copy_matrix;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void filled(DynArrayF64* a, double v) {
  for (int64_t k = 0; k < element_count(a); ++k) a->data[k] = v;
}

// 1-based column-major positions, as doubles, of the entries equal to 99
// (free_only) or of every nonzero entry.
void positions(const DynArrayF64* a, bool free_only, DynArrayF64* out) {
  // The first pass counts so that the list can be sized exactly; both passes must use the same
  // test. In a 3 x 2 matrix the entry in row 2, column 2 has k = 4 and gives position 5.
  int64_t count = 0;
  for (int64_t k = 0; k < element_count(a); ++k)
    count += free_only ? a->data[k] == kFreeMark : a->data[k] != 0;
  resize_1d(out, count);
  int64_t i = 0;
  for (int64_t k = 0; k < element_count(a); ++k)
    if (free_only ? a->data[k] == kFreeMark : a->data[k] != 0) out->data[i++] = double(k + 1);
}

// Positions of the strict lower triangle of an n x n matrix, column by column.
template <class T>
void strict_lower_positions(int32_t n, DynArray<T>* out) {
  // For n = 3 this gives the positions 2, 3 and 6; for n = 1 the list is empty.
  resize_1d(out, int64_t(n) * (n - 1) / 2);
  int64_t i = 0;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t r = j + 1; r <= n; ++r) out->data[i++] = T(int64_t(j - 1) * n + r);
}

// Prints the reason, marks the run and clears the fit values of the record. It does not stop the
// set-up itself: the caller has to return right after it.
void refuse(LintRunState& run, LintIniRecord& ini, const std::string& line) {
  std::printf("%s\n", line.c_str());
  run.refused = true;
  basic::mg_clear_ini_fit(ini);
}

}  // namespace

void lint_setup_run(LintInputs& in, LintRecords& rec, LintRunState& run) {
  LintIniRecord& ini = rec.ini;
  basic::mg_take_run_options(in, run);
  run.nfold = in.nfold;
  const bool penalised = in.lnorm == 1 || in.lnorm == 2;
  run.penalty_type = penalised ? in.lnorm : 0;
  run.penalty_size[0] = run.penalty_size[1] = penalised ? 1 : 0;
  // Set before the first possible refusal, so that a refused run also shows NaN for the choice.
  for (double& v : ini.cv_choice) v = kNaN;

  // Checks before anything is estimated: the interaction ALS reads the
  // patterns by the sizes of the data, Loadtype and the pair list.
  std::string why;
  if (!lint_input_shapes_fit(in, &why)) return refuse(run, ini, input_refusal_line(why));

  // Working data and groups.
  const double groups_found = basic::mg_working_data_groups(in, run);
  // Tested before the group count, so that data without a usable row get this message and not the
  // one about groups.
  if (run.N == 0) {
    run.no_rows = true;
    return refuse(run, ini, "No complete row is left to estimate the model.");
  }
  if (groups_found != 1) {
    // The interaction ALS estimates one block of weights and loadings.
    run.C = 0;
    // Together with C = 0 this leaves the refused run without any group to go through.
    run.group_code_count = run.group_size_count = 0;
    char line[120];
    std::snprintf(line, sizeof line, "The model has %.0f groups; an interaction model is estimated on one group.",
                  groups_found);
    return refuse(run, ini, line);
  }
  run.C = 1;
  const int32_t N = run.N, J = run.J, C = run.C;

  // Sizes and patterns over the components and product terms.
  run.P = cols(in.Loadtype.get());
  // An empty pair list gives I = 0, which makes NP equal to P and leaves a plain component model.
  run.I = element_count(in.IA.get()) == 0 ? 0 : rows(in.IA.get());
  // With J = 6, P = 2 and I = 1, NP is 3 and T is 9: columns 1 to 6 of A hold loadings and columns
  // 7 to 9 paths.
  const int32_t P = run.P, I = run.I, NP = P + I, T = J + NP;
  run.NP = NP;
  run.T = T;
  copy_matrix(in.IA, run.IA);
  basic::mg_model_patterns(in.C, in.B, in.Loadtype, J, NP, run.C_pattern, run.A_pattern, run.no_loading,
                           run.no_incoming);
  run.ceps = convergence_criterion(in.ceps, J, P);

  // Parameter lists and their [group, row, column] tables: loadings over
  // the transposed loading pattern, paths over the transposed path pattern,
  // as engine_basic numbers them.
  runtime::transposed(run.C_pattern, run.loading_pattern_t);
  // Column-major positions in a transpose walk the original row by row, so the parameters of the
  // first component come before those of the second.
  runtime::transposed(in.B, run.path_pattern_t);
  {
    ArrayHolder<double> w_pos(1), c_pos(1), b_pos(1), pair_pos(1);
    // Weights are listed only where they are marked free, whereas loadings and paths are listed
    // wherever the pattern is not zero, fixed values included.
    positions(in.W, true, w_pos);
    positions(run.loading_pattern_t, false, c_pos);
    positions(run.path_pattern_t, false, b_pos);
    strict_lower_positions(NP, pair_pos.get());
    parameter_subscripts(w_pos, c_pos, b_pos, pair_pos, double(C), double(J), double(NP), run.labels_W,
                         run.labels_C, run.labels_B, run.labels_CORF);
    // These counts set the rows of the parameter tables and the columns of the replicate matrices
    // below.
    run.KW = int32_t(element_count(w_pos.get()));
    run.KL = int32_t(element_count(c_pos.get()));
    run.KB = int32_t(element_count(b_pos.get()));
  }
  // Pairs of components only, while NR also counts the product terms: P = 3 and I = 1 give NC = 3
  // and NR = 6.
  run.NC = P * (P - 1) / 2;
  run.NR = NP * (NP - 1) / 2;

  // Names.
  if (in.indicator_names.empty())
    for (int32_t j = 1; j <= J; ++j) in.indicator_names.push_back(default_name("z", j));
  lint_structural_labels(run.IA, P, in.component_names, &run.labels);

  // Start values of the one group: the weights, then the entries of A.
  copy_matrix(in.W, run.block_W_pattern);
  copy_matrix(run.A_pattern, run.stacked_A_pattern);
  // The start values get copies of their own because fill_start_values changes its argument, and
  // the patterns are still needed afterwards.
  copy_matrix(in.W, run.start_W);
  copy_matrix(run.A_pattern, run.start_A);
  fill_start_values(run.start_W, run.ini_flag);
  fill_start_values(run.start_A, run.ini_flag);
  resize_zeroed(run.ext_start_W, J, J + P);
  // Builds [I | W] from the filled start weights, so it has to follow fill_start_values. With J =
  // 3 and P = 2, row 2 holds 0, 1, 0 and then its two weights.
  for (int32_t j = 1; j <= J; ++j) {
    elem(run.ext_start_W.get(), j, j) = 1.0;
    for (int32_t p = 1; p <= P; ++p) elem(run.ext_start_W.get(), j, J + p) = elem(run.start_W.get(), j, p);
  }
  identity_matrix(double(J + P), run.layout);

  // Free parameters, their number and the product-term incidence.
  double labelled = 0, largest = 0;
  list_free_parameters(run.stacked_A_pattern, run.parameter_matrix, &labelled, &largest);
  run.parameter_count = parameter_count(run.parameter_matrix, labelled, largest, run.block_W_pattern);
  // Multiplied as doubles, so a large N times J cannot overflow a 32-bit integer.
  run.d0 = double(N) * double(J);
  lint_interaction_incidence(run.IA, double(P), run.incidence);

  // One rounded count sizes the series and stored samples and runs the loop.
  run.est = bootstrap_count(run.bootstrap_request);
  const int32_t EST = run.est;
  // Needs the final EST, since the stored samples must match it as well as N and J. A mismatch
  // does not refuse the run; it only turns the reuse off.
  if (run.reuse_samples &&
      !reuse_samples_fit(in.boot_samples, nullptr, in.oob_samples, in.oob_count, nullptr, N, J * C, C, EST)) {
    std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
    run.reuse_samples = false;
  }
  basic::mg_check_given_draws(run);

  // Result records.
  {
    double zero4[4] = {0, 0, 0, 0}, zero3[3] = {0, 0, 0};
    ArrayHolder<double> htmt, tw, tc, tb, tcorf;
    // One row per pair or parameter: the first table counts pairs of components, the last one
    // pairs of all structural variables.
    resize_zeroed(htmt, int64_t(run.NC) * C, 6);
    resize_zeroed(tw, int64_t(run.KW) * C, 7);
    resize_zeroed(tc, int64_t(run.KL) * C, 7);
    resize_zeroed(tb, int64_t(run.KB) * C, 7);
    resize_zeroed(tcorf, int64_t(run.NR) * C, 7);
    basic::mg_init_table_record(zero4, zero4, zero4, zero4, zero4, zero4, zero3, htmt, tw, tc, tb, tcorf,
                                &rec.table);
  }
  basic::mg_clear_ini_fit(ini);
  copy_matrix(run.start_W, ini.W);
  // Splits the start values at column J: the loadings of the P component rows go to C, the square
  // block of paths after them to B.
  basic::als::copy_block(run.start_A, 0, 0, P, J, ini.C);
  basic::als::copy_block(run.start_A, 0, J, NP, NP, ini.B);
  basic::mg_init_ini_arrays(ini, N, J, P, P, C, run.group_size_count, run.group_sizes, run.row_output_buffers);
  ini.parameter_count = run.parameter_count;
  // The call above is given P for its sizes; these fields also cover the product terms, so they
  // are shaped by NP after it.
  resize_zeroed(ini.R2_s, C, NP);
  resize_zeroed(ini.fsquared, int64_t(NP) * C, NP);
  resize_3d(ini.VIFs, NP, NP, C);
  filled(ini.VIFs, kNaN);
  // One row per grid value. An empty grid was replaced by the single value 0 when the inputs were
  // unpacked, so there is at least one row.
  resize_2d(ini.cv_table.get(), cols(in.lambda_B_grid.get()), 4);
  filled(ini.cv_table, kNaN);

  LintEtcRecord& etc = rec.etc;
  // Without shared series these outputs have length 0; the run's own series below have EST entries
  // either way.
  const int32_t series_n = run.share_series ? EST : 0;
  for (DynArrayF64* s : {etc.FIT_series, etc.FITm_series, etc.FITs_series, etc.OPE_series, etc.OPEs_series,
                         etc.OPEm_series})
  {
    resize_1d(s, series_n);
    filled(s, 0);
  }
  resize_zeroed(etc.MatW, int64_t(run.KW) * C, EST);
  resize_zeroed(etc.MatC, int64_t(run.KL) * C, EST);
  resize_zeroed(etc.MatB, int64_t(run.KB) * C, EST);
  const bool arrays = run.stored_arrays;
  const int32_t stored = arrays ? EST : 0;
  {
    DynArrayF64* const kept[] = {etc.boot_samples, etc.boot_samples_raw, etc.oob_samples, etc.oob_count,
                                 etc.oob_group_counts, etc.boot_samples_z, etc.oob_samples_z, etc.sample_draws};
    // N comes first as a 64-bit value, so the whole product is formed in 64 bits: 2000 rows, 50
    // columns and 50000 samples make 5000000000 values. The entries of counts must keep the order
    // of kept, as one index reads both.
    const int64_t cube = int64_t(N) * J * C * EST;
    const int64_t counts[] = {cube, cube, cube, EST, int64_t(C) * EST, cube, cube, int64_t(N) * EST};
    // One index follows draws_out and the others follow stored_arrays, so the draws can be given
    // out without the sample arrays. The buffers are adopted before the shaping below, which then
    // applies to them.
    for (int k = 0; k < api::stored_sample_outputs; ++k)
      if (k == api::stored_sample_buffers ? run.draws_out : arrays)
        runtime::adopt_buffer(kept[k], run.stored_sample_buffers[k], counts[k]);
  }
  for (DynArrayF64* s : {etc.boot_samples, etc.boot_samples_raw, etc.oob_samples, etc.boot_samples_z,
                         etc.oob_samples_z})
    runtime::shape_stored_samples(s, arrays ? N : 0, arrays ? J * C : 0, stored);
  // One row per sample here, but one column per sample in the group counts that follow.
  resize_zeroed(etc.oob_count, stored, arrays ? 1 : 0);
  resize_zeroed(etc.oob_group_counts, arrays ? C : 0, stored);
  resize_zeroed(etc.sample_draws, run.draws_out ? N : 0, run.draws_out ? EST : 0);

  // Per-sample series and replicates of the bootstrap.
  for (DynArrayF64* s : {run.FIT_series.get(), run.FITm_series.get(), run.FITs_series.get(),
                         run.AFIT_series.get(), run.GFI_series.get(), run.SRMR_series.get(),
                         run.OPE_series.get(), run.OPEs_series.get(), run.OPEm_series.get()}) {
    // One entry per bootstrap sample, starting at 0; the entries of samples that are not reached
    // stay 0.
    resize_1d(s, EST);
    filled(s, 0);
  }
  // Samples are the rows here, whereas MatW, MatC and MatB above have them as columns.
  resize_zeroed(run.W_replicates, EST, int64_t(run.KW) * C);
  resize_zeroed(run.C_replicates, EST, int64_t(run.KL) * C);
  resize_zeroed(run.B_replicates, EST, int64_t(run.KB) * C);
  resize_zeroed(run.CORF_replicates, EST, int64_t(run.NR) * C);
  resize_zeroed(run.HTMT_replicates, EST, int64_t(run.NC) * C);

  run.progress_path = progress_path(in.dirp);

  // Selections of every sample's values, built once.
  find_nonzero_matrix(run.block_W_pattern, run.pos_W);
  // Uses the same transposed patterns as the parameter lists above, so the k-th selected loading
  // or path belongs to row k of its label table.
  find_nonzero_matrix(run.loading_pattern_t, run.pos_C);
  find_nonzero_matrix(run.path_pattern_t, run.pos_B);
  strict_lower_positions(NP, run.pos_CORF.get());
  // The loop starts at the observed sample with no stop requested.
  run.b = 0;
  run.stop = false;
}

}  // namespace velmora::interaction
