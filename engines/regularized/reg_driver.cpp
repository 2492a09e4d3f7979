#include "reg_driver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <velmora/runtime.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/bootstrap/sample_slices.h>

#include "mg_bootstrap_draw.h"
#include "mg_bootstrap_steps.h"
#include "mg_sample_loop.h"
#include "mg_group_blocks.h"
#include "mg_pass_draw.h"
#include "mg_observed.h"
#include "mg_oob_products.h"
#include "mg_sample_signs.h"
#include "mg_sample_slot.h"
#include "mg_series.h"
#include "mg_setup_run.h"
#include "mg_start_signs.h"
#include "reg_als_penalized.h"
#include "reg_fit.h"
#include "reg_penalties.h"
#include "reg_quality.h"
#include "reg_sample_stages.h"
#include "reg_stages.h"

namespace velmora::regularized {

using namespace velmora::runtime;
using basic::MgSampleValues;

namespace {

void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  std::copy(src->data, src->data + element_count(src), dst->data);
}

// Whether a drawn sample is fitted from its groups' Z_g'Z_g formed from the
// draw counts instead of its rows. The penalized ALS reads a group's rows
// only through the Cholesky factor of their products, so the products spare
// the rows' formation and summing, under either penalty; the missing-value
// options keep the rows.
bool fits_from_products(const RegRunState& pass) { return pass.moption == 0; }

// Sample pass.b drawn from the grouped data; in store mode every output
// goes into its slice of the Etc record (distinct slices per sample), and
// the fit reads the rows it stores. The fit reads the plain z-scores, or
// their products; the drawn rows divided by sqrt(N_g) are only stored.
void draw_sample(RegRecords& rec, const DynArrayF64* grouped_data, RegRunState& pass) {
  basic::MgPassRows rows = basic::mg_pass_rows(basic::MgRowKind::z, basic::MgRowKind::unit_length, false, pass);
  rows.products = SampleProducts::z;
  // The out-of-bag errors from the out-of-bag rows' products, summed with
  // the drawn rows: no out-of-bag row is formed.
  rows.oob_products = basic::mg_oob_products_serve(pass.nonmetric, pass.moption);
  rows.oob_if_gathered = rows.oob_products;
  basic::mg_draw_and_store(grouped_data, rows, fits_from_products(pass), rec.etc, pass);
}

// The penalized ALS of the pass from the start values in Wb and Ab and a
// fresh copy of the extended start weights.
void fit_pass(const RegInputs& in, RegRunState& pass) {
  DynArrayF64* V = pass.scratch.start_V;
  basic::copy_group_blocks(pass.ext_start_W, V, pass.J, int64_t(pass.J) + pass.P, pass.C,
                           pass.scratch.start_V_zeros_kept);
  reg_als_penalized(pass.est_data, pass.block_W_pattern, pass.stacked_A_pattern, pass.Wb, pass.Ab, V,
                    pass.layout, pass.parameter_matrix, pass.J, pass.P, pass.C, pass.group_sizes,
                    pass.itmax, pass.ceps, pass.lnorm, pass.lambda_W, pass.lambda_C, pass.lambda_B,
                    in.loc_scale, pass.row_ranges->data, pass.row_ranges->size, pass.reg.gamma,
                    &pass.f, pass.res, &pass.iterations, &pass.last_improvement, &pass.scratch.als,
                    &pass.scratch.fit.given);
}

// Bootstrap sample pass.b: the sample, the refit from the observed
// estimates, its scores, out-of-bag errors, fit and series values.
void bootstrap_pass(const RegInputs& in, const RegIniRecord& ini, RegRecords& rec,
                    const DynArrayF64* grouped_data, RegRunState& pass, MgSampleValues& v) {
  // The z-scores it fits (or their products) and its out-of-bag rows; the
  // data scale is not read.
  basic::MgGroupCrossProducts& given = pass.scratch.fit.given;
  given.handed_in = false;
  if (pass.reuse_samples) {
    reuse_sample(in.boot_samples, in.oob_samples, in.oob_count, in.boot_samples_raw, pass.b, pass.N,
                 pass.est_data, pass.oob_rows, &pass.oob_n);
  } else {
    draw_sample(rec, grouped_data, pass);
    basic::mg_hand_in_products(pass.scratch.draw.sample, given);
  }
  const int32_t J = pass.J, P = pass.P;
  basic::copy_group_blocks(ini.W, pass.Wb, J, P, pass.C, pass.scratch.observed_W_outside_kept);
  resize_2d(pass.Ab.get(), rows(ini.C), J + P);
  for (int32_t r = 1; r <= rows(ini.C); ++r) {
    for (int32_t j = 1; j <= J; ++j) elem(pass.Ab.get(), r, j) = elem(ini.C, r, j);
    for (int32_t q = 1; q <= P; ++q) elem(pass.Ab.get(), r, J + q) = elem(ini.B, r, q);
  }
  fit_pass(in, pass);
  // A drawn sample's rows come with their groups' counts (which sample
  // takes the products, which the rows: basic/mg_oob_products.h).
  const DrawnSample& drawn = pass.scratch.draw.sample;
  const bool drawn_pass = !pass.reuse_samples;
  if (!drawn_pass || !reg_prediction_errors_of_products(drawn, pass.Wb, pass.Ab, J, P, pass.C, &v.OPE, &v.OPEs,
                                                        &v.OPEm, pass.reg.oob)) {
    const DynArrayF64* oob = pass.oob_rows;
    if (drawn_pass && drawn.oob_rows_if_gathered && pass.scratch.draw.by_rows != nullptr) {
      basic::mg_counts_out_of_bag_rows_of_groups(drawn, pass.scratch.draw.by_rows->data, pass.reg.oob.formed_rows);
      oob = pass.reg.oob.formed_rows;
    }
    reg_prediction_errors(oob, pass.Wb, pass.Ab, J, P, pass.C, &v.OPE, &v.OPEs, &v.OPEm, &pass.reg.oob,
                          drawn_pass ? pass.oob_group_n : nullptr, drawn_pass ? pass.oob_group_n_count : 0);
  }
  reg_fit_bootstrap_sample(pass);
  basic::mg_align_pass_signs(pass, ini.W, in.loc_scale);
  basic::mg_sample_values(pass, in.W, &v);
}

// The observed sample's data: per-group z-scores, with the missing cells
// filled first under moption 2 and 3.
void prepare_observed(RegRunState& run) {
  const double* ranges = run.row_ranges->data;
  const int32_t* range_size = run.row_ranges->size;
  if (run.moption <= 1)
    reg_standardize_groups(run.grouped_data, ranges, range_size, run.J, run.C, run.N, run.est_data);
  else
    reg_prepare_missing(run.grouped_data, ranges, range_size, run.J, run.group_sizes, run.C, run.N,
                        run.moption, run.missing_value, run.est_data, run.substituted, run.imputation);
}

void fit_observed(const RegInputs& in, RegRunState& run) {
  copy_into(run.start_W, run.Wb);
  run.scratch.observed_W_outside_kept = false;
  copy_into(run.start_A, run.Ab);
  if (run.moption != 3) {
    fit_pass(in, run);
    reg_pass_scores(run);
    return;
  }
  DynArrayF64* V = run.scratch.start_V;
  copy_into(run.ext_start_W, V);
  reg_als_penalized_impute(run.est_data, run.imputation, run.block_W_pattern, run.stacked_A_pattern,
                           run.Wb, run.Ab, V, run.layout, run.parameter_matrix, run.J, run.P, run.C,
                           run.group_sizes, run.missing_value, run.itmax, run.ceps, run.lnorm,
                           run.lambda_W, run.lambda_C, run.lambda_B, in.loc_scale,
                           run.row_ranges->data, run.row_ranges->size, run.F, &run.f, run.res,
                           &run.iterations, &run.last_improvement);
  reg_pass_scores(run, true);
}

}  // namespace

void reg_setup_run(RegInputs& in, RegRecords& rec, RegRunState& run) {
  for (DynArrayF64* grid : {in.lambda_W_grid.get(), in.lambda_C_grid.get(), in.lambda_B_grid.get()})
    reg_fill_empty_grid(grid);
  basic::MgRecords view = rec.view();
  basic::MgSetupRules rules;
  rules.reads_raw_samples = false;
  rules.reads_oob_group_counts = false;
  basic::mg_setup_run(in, view, run, rules);
  run.lnorm = in.lnorm;
  run.nfold = in.nfold;
  RegIniRecord& ini = rec.ini;
  for (double& v : ini.cv_choice) v = 0;
  const int64_t gW = cols(in.lambda_W_grid.get()), gC = cols(in.lambda_C_grid.get()),
                gB = cols(in.lambda_B_grid.get());
  resize_zeroed(ini.cv_table, gW * gC * gB, 4);
  resize_zeroed(ini.cv_average_w, gW, 2);
  resize_zeroed(ini.cv_average_c, gC, 2);
  resize_zeroed(ini.cv_average_b, gB, 2);
}

void reg_sample_loop(RegInputs& in, RegRecords& rec, RegRunState& run, const RegLoopHooks& hooks) {
  RegIniRecord& ini = rec.ini;
  basic::mg_observed_then_bootstrap(
      in, rec, run, hooks,
      [&] {
        prepare_observed(run);
        basic::mg_orient_start_weights(in.W, nullptr, run, ini.W);
        reg_select_penalties(in, run, ini);
        fit_observed(in, run);
        reg_fit_sample(run);
        basic::mg_store_observed_results(run, ini);
        reg_observed_quality(in, run, ini);
        return ini.converged;
      },
      // As engine_basic sets up its own, with the penalties in every pass.
      [&](RegRunState& pass, bool) {
        basic::mg_copy_pass_setup(run, pass);
        pass.lnorm = run.lnorm;
        pass.lambda_W = run.lambda_W;
        pass.lambda_C = run.lambda_C;
        pass.lambda_B = run.lambda_B;
        // A sample's out-of-bag scores never take more than N rows: sized
        // once, their block serves every sample of the worker.
        resize_2d(pass.reg.oob.Fg.get(), run.N, run.P);
        // The penalized fit, its scores and errors only read the drawn rows.
        pass.scratch.draw.keep_block_zeros = true;
      },
      [&](RegRunState& pass, MgSampleValues& v) {
        bootstrap_pass(in, rec.ini, rec, run.grouped_data, pass, v);
      });
}

void reg_run(RegInputs& in, RegRecords& rec, RegRunState& run, const RegLoopHooks& hooks) {
  basic::mg_run_with_progress(in, rec, run, reg_setup_run, [&] { reg_sample_loop(in, rec, run, hooks); });
}

}  // namespace velmora::regularized
