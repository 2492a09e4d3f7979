#include "lint_driver.h"

#include <cmath>
#include <limits>

#include <velmora/runtime.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/bootstrap/sample_slices.h>
#include <velmora/runtime/bootstrap/centred_moments.h>
#include <velmora/runtime/bootstrap/counts_sample.h>
#include <velmora/runtime/run/stop_request.h>

#include "lint_als.h"
#include "lint_cross_validate.h"
#include "lint_draw_rows.h"
#include "lint_quality.h"
#include "lint_setup.h"
#include "lint_statistics.h"
#include "mg_als_common.h"
#include "mg_bootstrap_steps.h"
#include "mg_sample_loop.h"
#include "mg_pass_draw.h"
#include "mg_fit.h"
#include "mg_fit_moments.h"
#include "mg_product_nonzero.h"
#include "mg_sample_signs.h"
#include "mg_sample_slot.h"
#include "mg_series.h"
#include "mg_start_signs.h"
#include "reg_sample_stages.h"
#include "reg_stages.h"

namespace velmora::interaction {

using namespace velmora::runtime;
using basic::MgSampleValues;
using basic::als::copy_matrix;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The path penalty of every fit of the run: none, the one grid value, or
// the choice of the cross-validation on the prepared observed sample.
void choose_path_penalty(const LintInputs& in, LintRunState& run, LintIniRecord& ini) {
  const DynArrayF64* grid = in.lambda_B_grid;
  double* choice = ini.cv_choice;
  if (run.penalty_size[0] == 0) {
    const double none[5] = {0, 0, 0, kNaN, kNaN};
    for (int k = 0; k < 5; ++k) choice[k] = none[k];
  } else if (rows(grid) >= 1 && cols(grid) == 1) {
    const double given[5] = {0, 0, grid->data[0], kNaN, kNaN};
    for (int k = 0; k < 5; ++k) choice[k] = given[k];
    resize_2d(ini.cv_table.get(), 1, 4);
    for (int k = 0; k < 4; ++k) ini.cv_table->data[k] = given[k];
  } else {
    // The cross-validation works on copies: the observed fit starts from
    // the set-up's start values.
    ArrayHolder<double> W, A, V;
    // The grid's own progress text, on the clock started after the set-up.
    runtime::Progress progress;
    progress.mode = in.progress_mode;
    progress.path = run.progress_path;
    copy_matrix(run.start_W, W);
    copy_matrix(run.start_A, A);
    copy_matrix(run.ext_start_W, V);
    lint_cross_validate(run.est_data, run.block_W_pattern, run.stacked_A_pattern, W, A, V, run.layout,
                        run.incidence, run.parameter_matrix, run.IA, run.J, run.P, run.N,
                        &run.penalty_type, run.penalty_size, grid, run.nfold, choice, ini.cv_table,
                        runtime::interrupt_path_beside(run.progress_path), &progress);
  }
  run.lambda_B = choice[2];
}

// The interaction ALS of the pass from the start values in Wb and Ab and a
// fresh copy of the start V. Its Z'Z of the sample goes on to GFI, SRMR and
// the HTMT ratios, which would otherwise sum it again.
void fit_pass(const LintInputs& in, LintRunState& pass) {
  DynArrayF64* V = pass.scratch.start_V;
  copy_matrix(pass.ext_start_W, V);
  lint_als_interaction(pass.est_data, pass.block_W_pattern, pass.stacked_A_pattern, pass.Wb, pass.Ab, V,
                       pass.layout, pass.IA, pass.incidence, pass.parameter_matrix, pass.J, pass.P,
                       pass.itmax, pass.ceps, &pass.penalty_type, pass.penalty_size, pass.lambda_B,
                       in.loc_scale, pass.F, &pass.f, pass.res, &pass.iterations, &pass.last_improvement,
                       &pass.als, pass.weighted_rows ? &pass.weighting : nullptr);
  basic::MgGroupCrossProducts& given = pass.scratch.fit.given;
  copy_matrix(pass.als.data_cross_products(), given.blocks);
  given.first.assign(1, 0);
  given.count.assign(1, pass.N);
  given.filled = true;
  pass.scores_match_weights = pass.als.scores_match_weights();
}

// The first P columns of the scores (the components; the terms follow),
// read in place.
DynArrayF64 component_columns(const DynArrayF64* F, int32_t P, int32_t* size) {
  size[0] = rows(F);
  size[1] = P;
  DynArrayF64 view;
  view.data = F->data;
  view.size = size;
  view.num_dimensions = 2;
  view.allocated_size = int32_t(int64_t(size[0]) * P);
  return view;
}

// GFI and SRMR of a bootstrap pass from the moments of its z-scores, Z'Z / N
// from the estimation: no product over the rows. False when the estimation
// left no Z'Z of the whole sample.
bool fit_from_moments(LintRunState& run) {
  basic::MgFitScratch& fit = run.scratch.fit;
  const basic::MgGroupCrossProducts& given = fit.given;
  const DynArrayF64* ztz = given.blocks.get();
  const int32_t J = run.J, P = run.P;
  if (run.b < 1 || run.C != 1 || !given.filled || given.first.size() != 1 || given.first[0] != 0 ||
      given.count.size() != 1 || given.count[0] != run.N || rows(ztz) != J || cols(ztz) != J ||
      rows(run.Wb.get()) != J || cols(run.Wb.get()) != P)
    return false;
  DynArrayF64* S = run.moments;
  resize_2d(S, J, J);
  for (int64_t k = 0; k < int64_t(J) * J; ++k) S->data[k] = ztz->data[k] / double(run.N);
  basic::matmul_nonzero_terms(S, run.Wb, fit.SW);
  matmul_tn(run.Wb, fit.SW, run.score_products);
  basic::mg_fit_gfi_srmr_from_moments(S, run.Wb, run.Ab, run.score_products, fit.SW, J, P, &run.GFI,
                                      &run.SRMR, fit);
  // The HTMT ratios read the undivided Z'Z of the pass.
  copy_matrix(ztz, fit.cross_products);
  fit.cross_products_pass = run.b;
  fit.given.filled = false;
  fit.given_scores = fit.given_score_products = nullptr;
  return true;
}

// The correlations of the scores and every fit value of the pass. GFI and
// SRMR leave the sample's Z'Z in the fit scratch, where its HTMT ratios
// find it; the observed sample's take its scores' rows, which also give its
// residual correlations.
void fit_values(LintRunState& run) {
  // A bootstrap pass takes its scores' correlations from the cross-products
  // its estimation kept (a drawn sample is z-scores; the means of a reused
  // one are summed); the observed sample's come from the rows.
  const bool from_moments = run.b >= 1 && cols(run.F.get()) == rows(run.Ab.get()) &&
                            run.als.score_correlations(run.FtF, !run.reuse_samples);
  if (!from_moments) column_correlations(run.F, run.FtF, run.scratch.fit.centred);
  basic::MgFitScratch& fit = run.scratch.fit;
  basic::mg_store_fit_values(run, run.NP, run.parameter_count);
  if (fit_from_moments(run)) return;
  // The observed sample's GFI, SRMR and residual correlations from the same
  // Z'Z and its products with the components' weights.
  if (run.b == 0 && run.C == 1 && cols(run.est_data.get()) == run.J &&
      basic::mg_cross_products_cover_groups(fit.given, run.J, 1, run.row_ranges->data, run.row_ranges->size) &&
      basic::mg_observed_fit_of_groups(fit.given, run.Wb, run.Ab, run.J, run.P, 1,
                                       basic::MgMomentDivisor::group_rows, nullptr, &run.GFI, &run.SRMR,
                                       run.pass_residual_corr, fit)) {
    copy_matrix(fit.given.blocks, fit.cross_products);
    fit.cross_products_pass = run.b;
    fit.given.filled = false;
    fit.given_scores = fit.given_score_products = nullptr;
    return;
  }
  int32_t size[2];
  DynArrayF64 components = component_columns(run.F, run.P, size);
  if (fit.given.filled && run.C == 1 && run.scores_match_weights && cols(run.F.get()) >= run.P) {
    matmul_tn(&components, &components, run.score_products);
    fit.given_scores = &components;
    fit.given_score_products = run.score_products;
  }
  basic::mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, run.C, run.row_ranges->data,
                         run.row_ranges->size, &run.GFI, &run.SRMR,
                         run.b == 0 ? run.pass_residual_corr.get() : nullptr, fit,
                         basic::MgMomentDivisor::group_rows);
  fit.cross_products_pass = run.b;
}

// Sample pass.b read from the shared arrays: the z-scores it fits and its
// out-of-bag rows, their count cut to a whole number in 0..N.
void reuse_sample(const LintInputs& in, LintRunState& pass) {
  pass.weighted_rows = false;
  pass.oob_rows_finite = false;
  pass.oob_from_products = false;
  runtime::reuse_sample(in.boot_samples, in.oob_samples, in.oob_count, in.boot_samples_raw, pass.b,
                        pass.N, pass.est_data, pass.oob_rows, &pass.oob_n);
}

// Sample pass.b drawn from the grouped data; in store mode every output
// goes into its slice of the Etc record (distinct slices per sample). The
// fit and the out-of-bag errors read the plain z-scores, so the copies
// divided by the root of the group size are made for the stored samples
// alone.
//
// A sample that is not stored is fitted by its distinct drawn rows, each
// once in data order and weighted by its count, where its counts form
// stands and the fit weighs rows (no lasso, whose fit reads every row).
// A stored sample is fitted by its rows in draw order, as a run that
// reuses it fits them, so that the replay gives its series bit for bit.
void draw_sample(LintRecords& rec, const DynArrayF64* grouped_data, LintRunState& pass) {
  const bool keep = pass.store_samples;
  pass.oob_rows_finite = pass.oob_from_products = false;
  constexpr int32_t kMostWeighed = 64;
  const bool weighable = !keep && pass.C == 1 && pass.P < kMostWeighed && pass.I < kMostWeighed &&
                         path_penalty_of(&pass.penalty_type, pass.penalty_size) != PathPenalty::lasso;
  basic::MgPassRows rows = basic::mg_pass_rows(basic::MgRowKind::z, basic::MgRowKind::z, false, pass);
  rows.drawn_if_gathered = weighable;
  // The out-of-bag rows are formed below with the distinct ones.
  rows.oob_z_left = weighable;
  // Without product terms every out-of-bag error is a linear function of
  // the out-of-bag z-scores, so their products, summed in the draw's
  // sweep, stand in for the rows. A term's score is the product of two
  // component scores: its squares and cross-products are moments of the
  // third and fourth order that the J x J products do not hold, so with
  // terms the rows are formed.
  rows.oob_products = weighable && pass.I == 0;
  runtime::DrawnSample& drawn = pass.scratch.draw.sample;
  drawn.oob_products_kind = runtime::SampleProducts::z;
  // The products of the counts form give the sample's Z'Z.
  basic::mg_draw_and_store(grouped_data, rows, weighable, rec.etc, pass);
  const runtime::DrawnSample& s = drawn;
  const basic::MgDrawScratch& draw = pass.scratch.draw;
  const bool one_group = s.counts_form && s.group_count == 1 && s.distinct_count.size() == 1 &&
                         s.oob_count.size() == 1 && draw.by_rows != nullptr && draw.centre != nullptr;
  // The out-of-bag rows the draw left unwritten (it does so for one group
  // in its counts form alone); their finiteness where they fill the record.
  DynArrayF64* const oob = pass.oob_rows.get();
  const bool oob_left = s.oob_z_left && one_group;
  const bool oob_whole = oob_left && s.oob_count[0] == runtime::rows(oob) && runtime::cols(oob) == pass.J;
  pass.weighted_rows = rows.drawn_if_gathered && one_group;
  pass.oob_from_products = pass.weighted_rows && oob_whole && s.oob_products_wanted && s.oob_products_formed;
  if (!pass.weighted_rows) {
    if (oob_left) {
      const bool finite = lint_sample_z_rows(draw.by_rows->data, pass.J, s, nullptr, 0,
                                             oob->data, runtime::rows(oob));
      pass.oob_rows_finite = oob_whole && finite;
    }
    return;
  }
  // Z'Z of the distinct rows' z-scores from the centred products of the
  // draw.
  const int64_t J = pass.J, distinct = s.distinct_count[0];
  DynArrayF64* ztz = pass.sample_ztz.get();
  resize_2d(ztz, J, J);
  runtime::sample_standardized_products(pass.scratch.draw.sample, runtime::SampleProducts::z, ztz->data, J);
  // Without product terms no step of the fit reads a row once Z'Z is
  // finite: the rows are not formed.
  bool finite = true;
  for (int64_t e = 0; e < J * J; ++e) finite = finite && std::isfinite(ztz->data[e]);
  const bool rows_absent = pass.I == 0 && finite;
  // The z-scores of the distinct rows, as the counts form scales the drawn
  // rows; room for all N rows, which no sample then outgrows.
  DynArrayF64* Z = pass.est_data.get();
  resize_2d(Z, pass.N, J);
  resize_2d(Z, distinct, J);
  const bool oob_rows = oob_left && !pass.oob_from_products;
  const bool oob_finite = lint_sample_z_rows(draw.by_rows->data, J, s,
                                             rows_absent ? nullptr : Z->data, distinct, oob_rows ? oob->data : nullptr,
                                             oob_rows ? runtime::rows(oob) : 0);
  pass.oob_rows_finite = oob_whole && oob_finite && oob_rows;
  pass.row_weights.reserve(size_t(pass.N));
  pass.row_weights.resize(size_t(distinct));
  for (int64_t i = 0; i < distinct; ++i) pass.row_weights[size_t(i)] = double(s.counts[size_t(s.distinct_rows[size_t(i)])]);
  pass.weighting = {pass.row_weights.data(), double(pass.N), ztz, rows_absent};
}

// The components of pass pass.b aligned with the observed ones. A product
// term's score changes sign with each of its members, so the term takes the
// product of their signs: its paths keep their meaning against the terms
// formed from the aligned components, and its own sign is never tested.
void align_signs(const LintIniRecord& ini, const DynArrayF64* loc_scale, LintRunState& pass) {
  if (!runtime::sample_signs_aligned()) return;
  basic::ComponentSigns& signs = pass.scratch.signs;
  const int32_t J = pass.J, P = pass.P, NP = pass.NP;
  basic::mg_component_signs(pass.Wb, ini.W, loc_scale, J, P, NP, 1, signs);
  if (!signs.any_reflected) return;
  const int32_t I = rows(pass.IA.get());
  for (int32_t k = 0; k < I && P + k < NP; ++k) {
    const int32_t a = int32_t(elem(pass.IA.get(), k + 1, 1)) - 1, b = int32_t(elem(pass.IA.get(), k + 1, 2)) - 1;
    if (a >= 0 && a < P && b >= 0 && b < P) signs.sign[size_t(P + k)] = int8_t(signs.sign[size_t(a)] * signs.sign[size_t(b)]);
  }
  // A fit without rows formed no scores.
  const bool scores = !(pass.weighted_rows && pass.weighting.rows_absent);
  basic::mg_reflect_components(signs, J, P, NP, 1, pass.Wb, pass.Ab, pass.FtF, scores ? pass.F.get() : nullptr);
}

// The out-of-bag errors of the pass's fit: from the out-of-bag rows'
// products where the draw left them for that, and otherwise, or where
// they cannot stand in (a score without deviations, a value not finite),
// from the rows, which are then formed.
void prediction_errors(LintRunState& pass, MgSampleValues& v) {
  if (pass.oob_from_products) {
    const runtime::DrawnSample& s = pass.scratch.draw.sample;
    if (lint_prediction_errors_from_products(s.oob_products->data, s.oob_column_sums.data(), pass.Wb, pass.Ab,
                                             pass.oob_n, &v.OPE, &v.OPEs, &v.OPEm, pass.oob))
      return;
    DynArrayF64* oob = pass.oob_rows.get();
    const bool finite = lint_sample_z_rows(pass.scratch.draw.by_rows->data, pass.J, s, nullptr, 0, oob->data,
                                           runtime::rows(oob));
    pass.oob_rows_finite = finite;
  }
  lint_prediction_errors(pass.oob_rows, pass.Wb, pass.Ab, pass.J, pass.IA, pass.oob_n, &v.OPE, &v.OPEs, &v.OPEm,
                         &pass.oob, pass.oob_rows_finite);
}

// Bootstrap sample pass.b: the sample, the refit from the observed
// estimates, out-of-bag errors, fit and series values.
void bootstrap_pass(const LintInputs& in, const LintIniRecord& ini, LintRecords& rec,
                    const DynArrayF64* grouped_data, LintRunState& pass, MgSampleValues& v) {
  if (pass.reuse_samples) reuse_sample(in, pass);
  else draw_sample(rec, grouped_data, pass);
  const int32_t J = pass.J, P = pass.P, NP = pass.NP;
  copy_matrix(ini.W, pass.Wb);
  resize_zeroed(pass.Ab.get(), NP, pass.T);
  for (int32_t j = 1; j <= J; ++j)
    for (int32_t p = 1; p <= P; ++p) elem(pass.Ab.get(), p, j) = elem(ini.C, p, j);
  for (int32_t k = 1; k <= NP; ++k)
    for (int32_t r = 1; r <= NP; ++r) elem(pass.Ab.get(), r, J + k) = elem(ini.B, r, k);
  fit_pass(in, pass);
  prediction_errors(pass, v);
  fit_values(pass);
  align_signs(ini, in.loc_scale, pass);
  basic::mg_sample_values(pass, in.W, &v);
}

// The observed sample's data: z-scores, with the missing cells filled
// first under moption 2 and 3.
void prepare_observed(LintRunState& run) {
  const double* ranges = run.row_ranges->data;
  const int32_t* range_size = run.row_ranges->size;
  if (run.moption <= 1)
    regularized::reg_standardize_groups(run.grouped_data, ranges, range_size, run.J, run.C, run.N,
                                        run.est_data);
  else
    regularized::reg_prepare_missing(run.grouped_data, ranges, range_size, run.J, run.group_sizes, run.C,
                                     run.N, run.moption, run.missing_value, run.est_data, run.substituted,
                                     run.imputation);
}

void fit_observed(const LintInputs& in, LintRunState& run) {
  copy_matrix(run.start_W, run.Wb);
  copy_matrix(run.start_A, run.Ab);
  if (run.moption != 3) return fit_pass(in, run);
  // The imputing ALS changes the data it summed: the fit sums them anew.
  run.scratch.fit.given.filled = false;
  run.scores_match_weights = false;
  DynArrayF64* V = run.scratch.start_V;
  copy_matrix(run.ext_start_W, V);
  lint_als_interaction_impute(run.est_data, run.imputation, run.block_W_pattern, run.stacked_A_pattern,
                              run.Wb, run.Ab, V, run.layout, run.IA, run.incidence, run.parameter_matrix,
                              run.J, run.P, run.missing_value, run.itmax, run.ceps, &run.penalty_type,
                              run.penalty_size, run.lambda_B, in.loc_scale, run.F, &run.f, run.res,
                              &run.iterations, &run.last_improvement);
}

// The set-up a bootstrap pass reads, beyond engine_basic's.
void copy_pass_setup(const LintRunState& run, LintRunState& pass) {
  basic::mg_copy_pass_setup(run, pass);
  pass.I = run.I;
  pass.NP = run.NP;
  pass.T = run.T;
  pass.NR = run.NR;
  copy_matrix(run.IA, pass.IA);
  copy_matrix(run.incidence, pass.incidence);
  pass.penalty_type = run.penalty_type;
  pass.penalty_size[0] = run.penalty_size[0];
  pass.penalty_size[1] = run.penalty_size[1];
  pass.lambda_B = run.lambda_B;
  // The out-of-bag rows differ in number from sample to sample, so their
  // score records get room for all N rows before the first sample.
  resize_2d(pass.oob.F0.get(), run.N, run.P);
  resize_2d(pass.oob.F.get(), run.N, run.P);
  resize_2d(pass.oob.T.get(), run.N, run.I);
}

}  // namespace

void lint_sample_loop(LintInputs& in, LintRecords& rec, LintRunState& run, const LintLoopHooks& hooks) {
  if (run.refused) return;
  LintIniRecord& ini = rec.ini;
  basic::mg_observed_then_bootstrap(
      in, rec, run, hooks,
      [&] {
        prepare_observed(run);
        basic::mg_orient_start_weights(in.W, nullptr, run, ini.W);
        choose_path_penalty(in, run, ini);
        fit_observed(in, run);
        fit_values(run);
        lint_store_observed_results(run, ini);
        lint_observed_quality(in, run, ini);
        return ini.converged;
      },
      [&](LintRunState& pass, bool) { copy_pass_setup(run, pass); },
      [&](LintRunState& pass, MgSampleValues& v) {
        bootstrap_pass(in, rec.ini, rec, run.grouped_data, pass, v);
      });
}

void lint_run(LintInputs& in, LintRecords& rec, LintRunState& run, const LintLoopHooks& hooks) {
  basic::mg_run_with_progress(in, rec, run, lint_setup_run, [&] { lint_sample_loop(in, rec, run, hooks); });
}

}  // namespace velmora::interaction
