/*
 * Turns the unpacked inputs into a run that is ready for its sample loop. ho2_setup_run settles
 * the options and groups first, since the group count sizes the model; the model's patterns then
 * give the parameter lists of one group, and their lengths, times C and the bootstrap count, size
 * the records and replicate arrays. Label tables and position lists are built separately but must
 * name the same parameters in the same order, because a table row joins a label, an estimate and a
 * replicate column. Both the inputs and the run are written on the way.
 */
#include "ho2_setup_run.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <velmora/runtime.h>
#include <velmora/runtime/run/engine_inputs.h>
#include <velmora/runtime/model/free_params.h>
#include <velmora/runtime/run/run_rules.h>

#include "mg_als_common.h"
#include "mg_group_rows.h"
#include "mg_setup_run.h"

namespace velmora::higher_order {

using namespace velmora::runtime;
namespace als = basic::als;

namespace {

// Columns c1..c2 (1-based) of src.
void columns_of(const DynArrayF64* src, int32_t c1, int32_t c2, DynArrayF64* dst) {
  // An empty range (c2 below c1) gives a matrix of m rows and no columns instead of a negative
  // extent.
  const int32_t m = rows(src);
  resize_2d(dst, m, c2 >= c1 ? c2 - c1 + 1 : 0);
  for (int32_t c = c1; c <= c2; ++c)
    for (int32_t r = 1; r <= m; ++r) elem(dst, r, c - c1 + 1) = elem(src, r, c);
}

// 1-based column-major positions of the entries 99 as doubles.
void free_positions(const DynArrayF64* a, DynArrayF64* out) {
  // Counts first so that the list gets its exact length, then fills it in storage order. In a
  // matrix of 2 rows, a 99 in row 1 of column 2 sits at k = 2 and is listed as 3.
  int64_t count = 0;
  for (int64_t k = 0; k < element_count(a); ++k) count += a->data[k] == 99.0;
  resize_1d(out, count);
  int64_t i = 0;
  for (int64_t k = 0; k < element_count(a); ++k)
    if (a->data[k] == 99.0) out->data[i++] = double(k + 1);
}

// Goes through the double version, so that both kinds of list use one test and one order.
void free_positions_i32(const DynArrayF64* a, DynArrayI32* out) {
  ArrayHolder<double> d(1);
  free_positions(a, d);
  resize_1d(out, element_count(d.get()));
  for (int64_t k = 0; k < element_count(d.get()); ++k) out->data[k] = int32_t(d->data[k]);
}

// Position lists of one group, their label tables, and the list lengths.
void number_parameters(const DynArrayF64* W, Ho2Run& run) {
  const int32_t J = run.J, P1 = run.P1, NP = run.NP;
  const Ho2ModelSetup& m = run.model;
  // Each list covers a single group; the group count passed to parameter_subscripts extends the
  // labels over the groups.
  ArrayHolder<double> w1_pos(1), w2_pos(1), c_pos(1), b_pos(1), pair_pos(1), t, none(1), n1, n2, n3;
  // Positions over the transposed patterns, so that the labels read
  // [component, indicator] and [source, target] as the report prints them.
  free_positions(m.V2_pattern, w2_pos);
  // W is used as it stands, not transposed: its columns are components and its rows indicators.
  free_positions(W, w1_pos);
  runtime::transposed(m.extended_loading, t);
  runtime::nonzero_positions(t, c_pos);
  runtime::transposed(m.path, t);
  runtime::nonzero_positions(t, b_pos);
  resize_1d(pair_pos.get(), int64_t(NP) * (NP - 1) / 2);
  int64_t i = 0;
  // Takes the cells below the diagonal of an NP x NP matrix, column by column. With NP = 3 the
  // positions are 2, 3 and 6, the last from q = 2, p = 3: (2 - 1) * 3 + 3.
  for (int32_t q = 1; q <= NP; ++q)
    for (int32_t p = q + 1; p <= NP; ++p) pair_pos->data[i++] = double((q - 1) * NP + p);
  parameter_subscripts(w1_pos, c_pos, b_pos, pair_pos, double(run.C), double(J), double(NP),
                       run.labels_W1, run.labels_C, run.labels_B, run.labels_CORF);
  // The second-order weights [p, P1 + h]: rows of the V2 pattern.
  resize_1d(none.get(), 0);
  // P1 stands where the first call has J, because the rows of this pattern are first-order
  // components. The three empty lists leave n1 to n3 without use; only labels_W2 is kept.
  parameter_subscripts(w2_pos, none, none, none, double(run.C), double(P1), double(NP),
                       run.labels_W2, n1, n2, n3);
  // These lengths are per group. init_records multiplies them by C, so they have to be set before
  // it runs.
  run.KW1 = int32_t(element_count(w1_pos.get()));
  run.KW2 = int32_t(element_count(w2_pos.get()));
  run.KC = int32_t(element_count(c_pos.get()));
  run.KB = int32_t(element_count(b_pos.get()));
  run.NC1 = P1 * (P1 - 1) / 2;
  run.INP = NP * (NP - 1) / 2;
}

void init_records(Ho2Records& rec, Ho2Run& run) {
  // With R = 0 the replicate arrays below have no rows, while the tables still get their full row
  // count.
  const int32_t N = run.N, J = run.J, P1 = run.P1, NP = run.NP, C = run.C, R = run.R;
  const int64_t JC = int64_t(J) * C;
  const Ho2ModelSetup& m = run.model;
  basic::MgIniRecord& ini = *rec.mg.ini;
  basic::mg_clear_ini_fit(ini);
  als::copy_matrix(m.W1_start, ini.W);
  als::copy_matrix(m.V2_start, rec.W2);
  // A_start holds both parts side by side: columns 1 to J are loadings, the NP columns after them
  // are paths.
  columns_of(m.A_start, 1, J, ini.C);
  columns_of(m.A_start, J + 1, J + NP, ini.B);
  basic::mg_init_ini_arrays(ini, N, J, P1, NP, C, run.group_size_count, run.group_sizes,
                            run.row_output_buffers);

  {
    double zero4[4] = {0, 0, 0, 0}, zero3[3] = {0, 0, 0};
    ArrayHolder<double> htmt, t1, t2, tc, tb, tcorf;
    // HTMT rows come from the first-order pairs alone, unlike the correlation rows, which use INP.
    // With P1 = 3, P2 = 1 and C = 2 that is 3 * 2 = 6 rows here against 6 * 2 = 12 there.
    runtime::resize_zeroed(htmt, int64_t(run.NC1) * C, 6);
    runtime::resize_zeroed(t1, int64_t(run.KW1) * C, 7);
    runtime::resize_zeroed(t2, int64_t(run.KW2) * C, 7);
    runtime::resize_zeroed(tc, int64_t(run.KC) * C, 7);
    runtime::resize_zeroed(tb, int64_t(run.KB) * C, 7);
    runtime::resize_zeroed(tcorf, int64_t(run.INP) * C, 7);
    ho2_init_table_record(zero4, zero4, zero4, zero4, zero4, zero4, zero3, htmt, t1, t2, tc, tb,
                          tcorf, &rec);
  }

  basic::MgEtcSizes etc_sizes;
  etc_sizes.N = N;
  etc_sizes.JC = int32_t(JC);
  etc_sizes.C = C;
  etc_sizes.est = R;
  etc_sizes.replicate_rows[0] = int64_t(run.KW1) * C;
  etc_sizes.replicate_rows[1] = int64_t(run.KC) * C;
  etc_sizes.replicate_rows[2] = int64_t(run.KB) * C;
  etc_sizes.share_series = run.share_series;
  etc_sizes.stored_arrays = run.stored_arrays;
  etc_sizes.draws_out = run.draws_out;
  etc_sizes.sample_buffers = run.stored_sample_buffers;
  basic::mg_init_etc_record(*rec.mg.etc, etc_sizes);
  // One row per parameter and one column per sample, the transpose of run.W2_replicates below,
  // which keeps a sample per row.
  runtime::resize_zeroed(rec.MatW2, int64_t(run.KW2) * C, R);

  basic::mg_zero_fit_series(run, R);
  runtime::resize_zeroed(run.W1_replicates, R, int64_t(run.KW1) * C);
  runtime::resize_zeroed(run.W2_replicates, R, int64_t(run.KW2) * C);
  runtime::resize_zeroed(run.C_replicates, R, int64_t(run.KC) * C);
  runtime::resize_zeroed(run.B_replicates, R, int64_t(run.KB) * C);
  runtime::resize_zeroed(run.CORF_replicates, R, int64_t(run.INP) * C);
  runtime::resize_zeroed(run.HTMT_replicates, R, int64_t(run.NC1) * C);
}

// The pattern views the statistics read and the positions of the
// observed-sample estimates in the tables.
void views_and_positions(Ho2Run& run) {
  const int32_t J = run.J, NP = run.NP, C = run.C, NPC = NP * C;
  ArrayHolder<double> part;
  columns_of(run.model.A_stacked, 1, J, part);
  // A_stacked has its NP*C components as rows; after transposing, a group's components are
  // neighbouring columns, which the column-major positions below rely on.
  runtime::transposed(part, run.loading_view);
  columns_of(run.model.A_stacked, J + 1, J + NP, part);
  runtime::transposed(part, run.path_view);
  find_nonzero_matrix(run.model.W1_block, run.pos_W1);
  // Uses the same test for 99 as the second-order labels. A search for nonzero cells would also
  // list any fixed nonzero weight and shift the estimates against their labels.
  free_positions_i32(run.model.V2_block, run.pos_W2);
  find_nonzero_matrix(run.loading_view, run.pos_C);
  find_nonzero_matrix(run.path_view, run.pos_B);
  // Pairs follow their label rows: every pair p > q of each group, so a
  // construct without members cannot shift them.
  resize_1d(run.pos_CORF.get(), int64_t(run.INP) * C);
  // Positions lie in the NP*C x NP*C matrix, inside the group's diagonal block. With NP = 3 and C
  // = 2, the pair q = 1, p = 2 of the second group is column 4, row 5: 3 * 6 + 5 = 23.
  int64_t i = 0;
  for (int32_t g = 0; g < C; ++g)
    for (int32_t q = 1; q <= NP; ++q)
      for (int32_t p = q + 1; p <= NP; ++p)
        run.pos_CORF->data[i++] = int32_t((int64_t(g) * NP + q - 1) * NPC + g * NP + p);
}

}  // namespace

void ho2_setup_run(Ho2Inputs& in, Ho2Records& rec, Ho2Run& run) {
  basic::MgIniRecord& ini = *rec.mg.ini;

  basic::mg_take_run_options(in, run);
  // The settled value goes back into the inputs, so that code reading either one sees the same
  // option; ceps is treated alike below.
  in.moption = run.moption;

  // Listwise deletion and groups.
  const double groups_found = basic::mg_working_data_groups(in, run);
  // Leaves before C, the model and the arrays are set, so the caller has to test
  // run.too_many_groups before it starts the loop.
  if (basic::mg_refuse_too_many_groups(groups_found, run, ini)) return;
  run.C = int32_t(groups_found);

  // Sizes, the type sum and the tolerance.
  run.P1 = cols(in.Loadtype.get());
  run.P2 = int32_t(element_count(in.L2.get()));
  run.NP = run.P1 + run.P2;
  run.type_sum = 0;
  for (int64_t e = 0; e < element_count(in.Vartype.get()); ++e) run.type_sum += in.Vartype->data[e];
  // Needs J and NP, hence its place after the sizes.
  run.ceps = convergence_criterion(in.ceps, run.J, run.NP);
  in.ceps = run.ceps;
  // Multiplied as doubles, because N * J can pass the 32-bit range: 50000 * 50000 is 2500000000.
  run.d0 = double(run.N) * double(run.J);

  // The model, its parameters and their labels.
  ho2_setup_model(in.W, in.W2, in.C, in.B, in.Loadtype, in.L2, run.C, run.ini_flag, run.model);
  // Reads the patterns that ho2_setup_model has just built.
  number_parameters(in.W, run);

  // Default names.
  if (in.indicator_names.empty()) {
    // Missing indicator names replace both lists, even if component names were given. Numbering
    // runs on into the second-order components: with P1 = 4 the first of them gets number 5.
    in.indicator_names.clear();
    in.component_names.clear();
    for (int32_t j = 1; j <= run.J; ++j) in.indicator_names.push_back(default_name("z", j));
    for (int32_t p = 1; p <= run.NP; ++p) in.component_names.push_back(default_name("r", p));
  }

  // One count sizes the series and runs the loop.
  run.R = bootstrap_count(run.bootstrap_request);
  run.est = run.R;
  // A mismatch does not end the run: R stays as requested and new samples are drawn.
  if (run.reuse_samples && !reuse_samples_fit(in.boot_samples, in.boot_samples_raw, in.oob_samples,
                                              in.oob_count, in.oob_group_counts, run.N,
                                              run.J * run.C, run.C, run.R)) {
    std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
    run.reuse_samples = false;
  }
  basic::mg_check_given_draws(run);

  init_records(rec, run);
  views_and_positions(run);
  run.progress_path = progress_path(in.dirp);

  // Tested only after the records have their sizes and starting values, so a run without rows
  // still has complete arrays to hand back.
  if (run.N == 0) {
    std::printf("No complete row is left to estimate the model.\n");
    run.no_rows = true;
  }
  run.b = 0;
  run.stop = false;
}

}  // namespace velmora::higher_order
