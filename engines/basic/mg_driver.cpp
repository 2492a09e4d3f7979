#include "mg_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <velmora/runtime.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/bootstrap/sample_signs.h>
#include <velmora/runtime/bootstrap/sample_slices.h>
#include <velmora/runtime/linalg/product_nonzero.h>

#include "mg_als_impute.h"
#include "mg_als_multigroup.h"
#include "mg_als_nonmetric.h"
#include "mg_als_single_group.h"
#include "mg_bootstrap_draw.h"
#include "mg_bootstrap_steps.h"
#include "mg_sample_loop.h"
#include "mg_fit.h"
#include "mg_group_blocks.h"
#include "mg_missing.h"
#include "mg_observed.h"
#include "mg_oob.h"
#include "mg_oob_products.h"
#include "mg_oob_quantified.h"
#include "mg_pass_draw.h"
#include "mg_quality.h"
#include "mg_sample_signs.h"
#include "mg_sample_slot.h"
#include "mg_sample_store.h"
#include "mg_series.h"
#include "mg_setup_run.h"
#include "mg_standardize.h"
#include "mg_start_signs.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

void copy_matrix(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  std::copy(src->data, src->data + element_count(src), dst->data);
}

// The draw of pass.b from the run's grouped data into the pass's arrays.
void prepare_bootstrap_sample(const MgInputs& in, MgRecords& rec, const DynArrayF64* grouped_data,
                              MgRunState& pass) {
  // The data-scale copy of a drawn sample feeds the nonmetric estimation.
  if (pass.reuse_samples) mg_reuse_sample(in, pass);
  // A continuous fit takes its groups' cross-products from the draw counts.
  else {
    MgPassRows rows = mg_pass_rows(MgRowKind::unit_length, MgRowKind::unit_length, pass.nonmetric != 0, pass);
    // The out-of-bag errors come from the out-of-bag rows' products; one
    // group's rows are formed a block at a time where those do not serve.
    rows.oob_if_gathered = pass.oob_rows_in_blocks;
    rows.oob_products = mg_oob_products_serve(pass.nonmetric, pass.moption);
    mg_draw_and_store(grouped_data, rows, pass.nonmetric == 0, *rec.etc, pass);
  }
}

// The out-of-bag errors of pass.b (which case takes which path:
// mg_oob_products.h): from the out-of-bag rows' products; else of the rows
// the draw left unwritten, formed from the counts (one group's a block at a
// time); else of pass.oob_rows.
void pass_prediction_errors(const MgInputs& in, const DynArrayF64* grouped_data, MgRunState& pass,
                            MgSampleValues& v) {
  const runtime::DrawnSample& drawn = pass.scratch.draw.sample;
  const MgDrawScratch& draw = pass.scratch.draw;
  // A nonlinear analysis reads its nominal and ordinal indicators' out-of-bag
  // rows as the sample quantified them; a stored sample too, whose replay
  // has its draw: only samples read back from whole arrays have no categories.
  if (pass.nonmetric > 0 && !pass.reuse_samples)
    mg_quantify_out_of_bag(pass.est_data, pass.data_scale, pass.row_ranges, in.Vartype, pass.J, pass.C, drawn, draw,
                           grouped_data, pass.oob_rows, pass.scratch.oob.quantify);
  if (!pass.reuse_samples && mg_prediction_errors_of_products(drawn, pass.Wb, pass.Ab, pass.layout, pass.J, pass.P,
                                                               pass.C, &v.OPE, &v.OPEs, &v.OPEm, pass.scratch.oob))
    return;
  if (!pass.reuse_samples && drawn.oob_rows_if_gathered) {
    const double* by_rows = draw.by_rows != nullptr ? draw.by_rows->data : nullptr;
    // The out-of-bag rows are summed about a centre of their own.
    const double* centre = drawn.oob_centre.empty() ? nullptr : drawn.oob_centre.data();
    if (pass.C > 1 && by_rows != nullptr) {
      // Rows of their own, not the draw's record, whose cells outside the
      // group blocks the draw keeps track of.
      DynArrayF64* formed = pass.scratch.oob.formed_rows;
      mg_counts_out_of_bag_rows_of_groups(drawn, by_rows, formed);
      mg_prediction_errors_by_group(formed, pass.oob_group_n, pass.oob_group_n_count, pass.Wb, pass.Ab,
                                    pass.layout, pass.J, pass.P, pass.C, &v.OPE, &v.OPEs, &v.OPEm,
                                    pass.scratch.oob);
      return;
    }
    if (mg_prediction_errors_of_counts(drawn, by_rows, centre, pass.Wb, pass.Ab, pass.layout, pass.J, pass.P,
                                       pass.C, &v.OPE, &v.OPEs, &v.OPEm, pass.scratch.oob))
      return;
    mg_counts_out_of_bag_rows(drawn, by_rows, centre, pass.oob_rows);
  }
  mg_prediction_errors_by_group(pass.oob_rows, pass.oob_group_n, pass.oob_group_n_count, pass.Wb, pass.Ab,
                                pass.layout, pass.J, pass.P, pass.C, &v.OPE, &v.OPEs, &v.OPEm,
                                pass.scratch.oob);
}

// Scores, out-of-bag errors, fit and series values of bootstrap pass pass.b.
void bootstrap_pass(const MgInputs& in, const MgIniRecord& ini, MgRecords& rec,
                    const DynArrayF64* grouped_data, const MgNominalValues& nominal, MgRunState& pass,
                    MgSampleValues& v) {
  prepare_bootstrap_sample(in, rec, grouped_data, pass);
  if (pass.nonmetric > 0) mg_start_from_observed_values(nominal, pass.data_scale, pass.row_ranges, pass.est_data);
  mg_estimate_sample(in, ini, pass);
  mg_score_products(pass);
  pass_prediction_errors(in, grouped_data, pass, v);
  // Before the fit, whose cross-products the HTMT ratios read, and the
  // components' signs, which then count each nominal indicator's weight,
  // and a nominal sign-fixing indicator's product with its score, as the
  // observed sample orients it.
  if (pass.nonmetric > 0 && runtime::sample_signs_aligned())
    mg_orient_nominal(nominal, pass.data_scale, pass.row_ranges, pass.P, pass.est_data, {pass.Wb.get()},
                      pass.Ab.get());
  mg_fit_sample(pass);
  mg_align_pass_signs(pass, ini.W, in.loc_scale, in.Vartype);
  mg_sample_values(pass, in.W, &v);
}

}  // namespace

void mg_reuse_sample(const MgInputs& in, MgRunState& run) {
  // The nonmetric estimation quantifies the sample's own data-scale rows.
  runtime::reuse_sample(in.boot_samples, in.oob_samples, in.oob_count, in.boot_samples_raw, run.b,
                        run.N, run.est_data, run.oob_rows, &run.oob_n,
                        run.nonmetric != 0 ? run.data_scale.get() : nullptr);
  // The stored out-of-bag row counts of the groups let the prediction
  // errors work group by group, as on a drawn sample.
  run.oob_group_n_count = 0;
  const DynArrayF64* counts = in.oob_group_counts;
  if (counts != nullptr && counts->num_dimensions == 2 && rows(counts) >= run.C && run.b >= 1 &&
      cols(counts) >= run.b && run.C <= api::kGroupSlots) {
    for (int32_t g = 1; g <= run.C; ++g) run.oob_group_n[g - 1] = elem(counts, g, run.b);
    run.oob_group_n_count = run.C;
  }
}

void mg_prepare_observed_data(const DynArrayF64* grouped_data, const DynArrayF64* row_ranges,
                              const double* group_sizes, double J, double C, double N,
                              double nonmetric, double moption, double missing_value,
                              DynArrayF64* est_data, DynArrayF64* data_scale,
                              DynArrayF64* substituted, DynArrayF64* imputation) {
  const double* ranges = row_ranges->data;
  const int32_t* range_size = row_ranges->size;
  if (nonmetric == 0) {
    if (moption == 0 || moption == 1) {
      mg_standardize_groups(grouped_data, ranges, range_size, J, C, N, est_data);
    } else {
      mg_prepare_missing(grouped_data, ranges, range_size, J, group_sizes, C, N, moption,
                         missing_value, est_data, substituted, imputation);
    }
  } else {
    ArrayHolder<double> z;
    double total = 0, counts[api::kGroupSlots] = {};
    int32_t count_n = 0;
    mg_standardize_groups_nonmetric(grouped_data, ranges, range_size, J, C, N, est_data, data_scale,
                                    z, &total, counts, &count_n);
  }
}

void mg_prepare_sample(const MgInputs& in, MgRecords& rec, MgRunState& run) {
  if (run.b >= 1) {
    prepare_bootstrap_sample(in, rec, run.grouped_data, run);
    return;
  }
  mg_prepare_observed_data(run.grouped_data, run.row_ranges, run.group_sizes, run.J, run.C, run.N,
                           run.nonmetric, run.moption, run.missing_value, run.est_data,
                           run.data_scale, run.substituted, run.imputation);
}

void mg_estimate_sample(const MgInputs& in, const MgIniRecord& ini, MgRunState& run) {
  const int32_t J = run.J, P = run.P;
  if (run.nonmetric == 0 && run.b == 0) {
    copy_matrix(run.start_W, run.Wb);
    run.scratch.observed_W_outside_kept = false;
    copy_matrix(run.start_A, run.Ab);
  } else {
    copy_group_blocks(ini.W, run.Wb, J, P, run.C, run.scratch.observed_W_outside_kept);
    resize_2d(run.Ab.get(), rows(ini.C), J + P);
    for (int32_t r = 1; r <= rows(ini.C); ++r) {
      for (int32_t j = 1; j <= J; ++j) elem(run.Ab.get(), r, j) = elem(ini.C, r, j);
      for (int32_t q = 1; q <= P; ++q) elem(run.Ab.get(), r, J + q) = elem(ini.B, r, q);
    }
  }
  // Only the continuous estimations leave the data as they found them, so
  // only their cross-products serve the fit measures of the pass.
  MgGroupCrossProducts* cross = &run.scratch.fit.given;
  cross->filled = false;
  cross->handed_in = false;
  if (run.b >= 1 && run.nonmetric == 0 && !run.reuse_samples) mg_hand_in_products(run.scratch.draw.sample, *cross);
  // Every pass starts from the set-up's extended start weights.
  DynArrayF64* V = run.scratch.start_V;
  copy_group_blocks(run.ext_start_W, V, J, int64_t(J) + P, run.C, run.scratch.start_V_zeros_kept);
  const double Jd = J, Pd = P, Cd = run.C;
  const double* ranges = run.row_ranges->data;
  const int32_t* range_size = run.row_ranges->size;
  if (run.nonmetric > 0) {
    mg_als_nonmetric(run.est_data, run.data_scale, run.block_W_pattern, run.stacked_A_pattern, run.Wb,
                     run.Ab, V, run.layout, in.Vartype, run.parameter_matrix, Jd, Pd, Cd,
                     in.loc_scale, ranges, range_size, run.group_sizes, run.itmax, run.ceps, run.F,
                     &run.f, run.res, &run.iterations, &run.last_improvement, &run.scratch.als);
  } else if (run.nonmetric == 0 && run.b == 0 && run.moption == 3) {
    mg_als_impute(run.est_data, run.imputation, run.block_W_pattern, run.stacked_A_pattern, run.Wb, run.Ab,
                  V, run.layout, run.parameter_matrix, Jd, Pd, Cd, run.missing_value,
                  run.itmax, run.ceps, in.loc_scale, ranges, range_size, run.F, &run.f, run.res,
                  &run.iterations, &run.last_improvement, &run.scratch.als);
  } else if (run.nonmetric == 0 && run.C == 1) {
    DynArrayF64* scores = mg_scores_left_out(run) ? nullptr : run.F.get();
    mg_als_single_group(run.est_data, run.block_W_pattern, run.stacked_A_pattern, run.Wb, run.Ab,
                        V, run.layout, run.parameter_matrix, Jd, Pd, run.itmax, run.ceps,
                        in.loc_scale, scores, &run.f, run.res, &run.iterations, &run.last_improvement,
                        cross, &run.scratch.als);
  } else if (run.nonmetric == 0) {
    mg_als_multigroup(run.est_data, run.block_W_pattern, run.stacked_A_pattern, run.Wb, run.Ab,
                      V, run.layout, run.parameter_matrix, Jd, Pd, Cd, run.itmax, run.ceps,
                      in.loc_scale, ranges, range_size, run.F, &run.f, run.res, &run.iterations,
                      &run.last_improvement, cross, &run.scratch.als);
  } else {
    // A negative switch (never sent) estimates nothing: the pass fails to converge.
    resize_2d(run.F.get(), run.N, int64_t(P) * run.C);
    for (int64_t k = 0; k < element_count(run.F.get()); ++k) run.F->data[k] = 0;
    resize_2d(run.res.get(), run.C, J + P);
    for (int64_t k = 0; k < element_count(run.res.get()); ++k) run.res->data[k] = 0;
    run.f = run.iterations = run.last_improvement = std::numeric_limits<double>::quiet_NaN();
  }
}

void mg_sample_loop(MgInputs& in, MgRecords& rec, MgRunState& run, const MgLoopHooks& hooks) {
  MgIniRecord& ini = *rec.ini;
  mg_observed_then_bootstrap(
      in, rec, run, hooks,
      [&] {
        mg_prepare_sample(in, rec, run);
        mg_orient_start_weights(in.W, in.Vartype, run, ini.W);
        mg_estimate_sample(in, ini, run);
        // Before anything reads the weights, loadings or quantified rows.
        if (run.nonmetric > 0)
          mg_orient_nominal_to_components(in.Vartype, run.row_ranges, run.J, run.P, run.P, run.C, run.Wb, run.F,
                                          run.est_data, {run.Wb.get()}, run.Ab.get());
        matmul_tn(run.F, run.F, run.FtF);
        // The block weights are mostly zeros: the scores add only their
        // nonzero terms, with the bits of the full product.
        if (run.nonmetric == 0 && run.moption != 3) matmul_nonzero_terms(run.est_data, run.Wb, run.F);
        mg_fit_sample(run);
        mg_store_observed_results(run, ini);
        mg_observed_quality(in, run, ini);
        if (run.nonmetric > 0)
          mg_observed_nominal_values(run.est_data, run.data_scale, in.Vartype, run.row_ranges, run.J, run.C,
                                     run.observed_nominal);
        return ini.converged;
      },
      [&](MgRunState& pass, bool draws) {
        mg_copy_pass_setup(run, pass);
        // Nothing of a pass writes outside the group blocks of its drawn rows.
        pass.scratch.draw.keep_block_zeros = true;
        // A nonlinear analysis quantifies the rows the draw forms.
        pass.oob_rows_in_blocks =
            draws && run.nonmetric == 0 && (run.C == 1 || mg_oob_products_serve(run.nonmetric, run.moption));
        // A worker's patterns, equality matrix and layout are copied here
        // once and never written.
        pass.scratch.als.setup_fixed = true;
      },
      [&](MgRunState& pass, MgSampleValues& v) {
        bootstrap_pass(in, ini, rec, run.grouped_data, run.observed_nominal, pass, v);
      });
}

void mg_run(MgInputs& in, MgRecords& rec, MgRunState& run, const MgLoopHooks& hooks) {
  mg_run_with_progress(in, rec, run, [](MgInputs& i, MgRecords& r, MgRunState& s) { mg_setup_run(i, r, s); }, [&] {
    if (hooks.checkpoint) hooks.checkpoint(hooks.context, "002\n");
    mg_sample_loop(in, rec, run, hooks);
    if (hooks.checkpoint) hooks.checkpoint(hooks.context, "003\n");
  });
}

}  // namespace velmora::basic
