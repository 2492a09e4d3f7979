#include "ho2_observed.h"

#include <cstring>
#include <limits>
#include <vector>

#include <velmora/runtime.h>
#include <velmora/runtime/run/output_copy.h>

#include "ho2_als.h"
#include "mg_als_common.h"
#include "mg_driver.h"
#include "mg_fit.h"
#include "mg_fit_moments.h"
#include "mg_observed.h"
#include "mg_nominal_orientation.h"
#include "mg_quality.h"
#include "mg_start_signs.h"
#include "mg_series.h"

namespace velmora::higher_order {

using namespace velmora::runtime;
namespace als = basic::als;

void ho2_estimate_observed(const Ho2Inputs& in, Ho2Run& run, DynArrayF64* ini_W) {
  const Ho2ModelSetup& m = run.model;
  const double J = run.J, P1 = run.P1, NP = run.NP, C = run.C;
  basic::mg_prepare_observed_data(run.grouped_data, run.row_ranges, run.group_sizes, J, C, run.N,
                                  run.type_sum, run.moption, run.missing_value, run.est_data,
                                  run.data_scale, run.substituted, run.imputation);
  std::vector<double> signs;
  for (int32_t g = 0; g < run.C; ++g)
    if (basic::mg_group_start_signs(run.est_data, run.row_ranges, g, run.J, in.W, in.Vartype, signs))
      ho2_sign_start_weights(signs, g, run.J, run.P1, run.NP, run.model, ini_W);
  als::copy_matrix(m.W1_start, run.W1);
  als::copy_matrix(m.V2_start, run.V2);
  als::copy_matrix(m.A_start, run.A);
  als::copy_matrix(m.IV_start, run.V);
  const double* ranges = run.row_ranges->data;
  const int32_t* range_size = run.row_ranges->size;
  if (run.type_sum > 0) {
    ho2_als_nonmetric(run.est_data, run.data_scale, m.W1_block, m.V2_block, m.A_stacked, run.W1,
                      run.V2, run.A, run.V, m.S, in.Vartype, m.equality, J, P1, NP, C,
                      run.group_sizes, in.loc_scale, in.hi_loc_scale, ranges, range_size,
                      run.itmax, run.ceps, run.W_full, run.F, &run.f, run.res, &run.iterations,
                      &run.last_improvement);
  } else if (run.type_sum == 0 && run.moption == 3) {
    ho2_als_impute(run.est_data, run.imputation, m.W1_block, m.V2_block, m.A_stacked, run.W1,
                   run.V2, run.A, run.V, m.S, m.equality, J, P1, NP, C, run.missing_value,
                   run.itmax, run.ceps, in.loc_scale, in.hi_loc_scale, ranges, range_size,
                   run.W_full, run.F, &run.f, run.res, &run.iterations, &run.last_improvement);
  } else if (run.type_sum == 0) {
    // Its groups' Z_g'Z_g go on to the fit and the quality measures.
    run.scratch.fit.given.handed_in = false;
    ho2_als_multigroup(run.est_data, m.W1_block, m.V2_block, m.A_stacked, run.W1, run.V2, run.A,
                       run.V, m.S, m.equality, J, P1, NP, C, run.itmax, run.ceps, in.loc_scale,
                       in.hi_loc_scale, ranges, range_size, run.W_full, run.F, &run.f, run.res,
                       &run.iterations, &run.last_improvement, nullptr, &run.scratch.fit.given);
  } else {
    // A negative type sum (never sent) estimates nothing: the pass fails to converge.
    als::fill(run.W_full, run.J * run.C, run.NP * run.C, 0.0);
    als::fill(run.F, run.N, run.NP * run.C, 0.0);
    als::fill(run.res, run.C, run.J + run.NP, 0.0);
    run.f = run.iterations = run.last_improvement = std::numeric_limits<double>::quiet_NaN();
  }
  // Before anything reads the weights, loadings or quantified rows.
  if (run.type_sum > 0)
    basic::mg_orient_nominal_to_components(in.Vartype, run.row_ranges, run.J, run.P1, run.NP, run.C, run.W1,
                                           run.F, run.est_data, {run.W1.get(), run.W_full.get()}, run.A.get());
  matmul_tn(run.F, run.F, run.FtF);
  // The continuous ALS scores only the rows it reduced the data to.
  if (run.type_sum == 0 && run.moption != 3) matmul(run.est_data, run.W_full, run.F);
}

namespace {

// Whether the first columns of `wide` hold `narrow` bit for bit (same rows).
bool leading_columns_equal(const DynArrayF64* wide, const DynArrayF64* narrow) {
  if (rows(wide) != rows(narrow) || cols(wide) < cols(narrow)) return false;
  return std::memcmp(wide->data, narrow->data, size_t(element_count(narrow)) * sizeof(double)) == 0;
}

}  // namespace

void ho2_fit_sample(Ho2Run& run) {
  const int32_t J = run.J, P1 = run.P1, NP = run.NP, C = run.C;
  basic::mg_store_fit_values(run, NP, run.model.parameter_count);
  // GFI and SRMR compare the indicators with the first-order measurement
  // model alone: the first-order weights and the loadings of the
  // first-order rows of A.
  DynArrayF64* A1 = run.scratch.A1;
  als::fill(A1, P1 * C, J + P1, 0.0);
  for (int32_t g = 0; g < C; ++g)
    for (int32_t j = 0; j < J; ++j)
      for (int32_t p = 0; p < P1; ++p) als::at(A1, g * P1 + p, j) = als::at(run.A, g * NP + p, j);
  basic::MgFitScratch& fit = run.scratch.fit;
  // A bootstrap sample takes the cross-products its ALS summed; only the
  // observed sample's residual correlations are reported, from its rows. A
  // model without second-order components is engine_basic's, and several
  // groups of it take their F'F from the same cross-products as engine_basic
  // does, so that both engines give the same bits.
  const bool cover = run.b >= 1 && basic::mg_cross_products_cover_groups(
                                       fit.given, J, C, run.row_ranges->data, run.row_ranges->size);
  if (cover) {
    basic::mg_fit_gfi_srmr_of_groups(fit.given, run.W1, A1, J, P1, C, basic::MgMomentDivisor::none,
                                     &run.GFI, &run.SRMR, fit,
                                     NP == P1 && C > 1 ? run.FtF.get() : nullptr);
    // The HTMT ratios read the same Z_g'Z_g.
    copy_like(fit.given.blocks.get(), fit.cross_products.get());
    fit.cross_products_pass = run.b;
    fit.given.filled = false;
    return;
  }
  // The observed sample of continuous data from its groups' Z_g'Z_g and
  // their products with the first-order weights, no pass over the rows;
  // without second-order components with engine_basic's F'F, and its bits.
  if (run.b == 0 && run.type_sum == 0 && run.moption != 3 &&
      cols(run.est_data.get()) == int64_t(J) * C &&
      basic::mg_cross_products_cover_groups(fit.given, J, C, run.row_ranges->data, run.row_ranges->size) &&
      basic::mg_observed_fit_of_groups(fit.given, run.W1, A1, J, P1, C, basic::MgMomentDivisor::none,
                                       NP == P1 ? run.FtF.get() : nullptr, &run.GFI, &run.SRMR,
                                       run.residual_corr, fit)) {
    copy_like(fit.given.blocks.get(), fit.cross_products.get());
    fit.cross_products_whole = fit.given.whole_product && C == 1 && fit.given.count[0] == rows(run.est_data.get());
    fit.cross_products_pass = run.b;
    fit.given.filled = false;
    return;
  }
  if (!cover || C == 1) fit.given.filled = false;
  auto gfi_srmr = [&] {
    basic::mg_fit_gfi_srmr(run.est_data, run.W1, A1, J, P1, C, run.row_ranges->data,
                           run.row_ranges->size, &run.GFI, &run.SRMR,
                           run.b == 0 ? run.residual_corr.get() : nullptr, fit);
  };
  // The observed sample's continuous scores are Z W_full, whose first P1
  // columns are Z W1 as the fit would form them (a product of the nonzero
  // terms has matmul's bits): the fit reads them in place rather than
  // forming N x P1 scores of its own. A bootstrap sample allocates nothing.
  if (run.b == 0 && C == 1 && run.type_sum == 0 && run.moption != 3 &&
      rows(run.F.get()) == rows(run.est_data.get()) && leading_columns_equal(run.W_full.get(), run.W1.get())) {
    ArrayHolder<double> F1, F1tF1;
    adopt_buffer(F1, run.F->data, int64_t(rows(run.F.get())) * P1);
    resize_2d(F1.get(), rows(run.F.get()), P1);
    matmul_tn(F1, F1, F1tF1);
    fit.given_scores = F1;
    fit.given_score_products = F1tF1;
    gfi_srmr();
  } else {
    gfi_srmr();
  }
  fit.cross_products_pass = run.b;
}

void ho2_store_observed_results(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run) {
  basic::MgIniRecord& ini = *rec.mg.ini;
  const Ho2ModelSetup& m = run.model;
  basic::mg_zero_unexplained_r2(run.R2m, run.R2s, m.unloaded, m.exogenous);
  basic::mg_complete_observed_data(run.type_sum, run.moption, run.missing_value, run.substituted,
                                   run.imputation, run.est_data, run.row_ranges, run.row_order,
                                   run.J, run.C, run.grouped_data, ini.Z_imp);
  if (run.type_sum > 0)
    basic::mg_observed_nominal_values(run.est_data, run.data_scale, in.Vartype, run.row_ranges, run.J, run.C,
                                      run.observed_nominal);
  ini.converged = runtime::iteration_converged(run.iterations, run.itmax, run.last_improvement, run.ceps);
  ini.iterations = run.iterations;
  ini.tolerance = run.ceps;
  ini.bootstrap_count = run.R;
  als::copy_matrix(run.W1, ini.W);
  als::copy_matrix(run.V2, rec.W2);
  basic::mg_split_loadings_paths(run.A, run.J, run.NP, ini.C, ini.B);
  ini.group_count = run.group_size_count;
  for (int32_t g = 0; g < api::kGroupSlots; ++g) ini.group_sizes[g] = run.group_sizes[g];
  ini.parameter_count = m.parameter_count;
  basic::mg_copy_fit(run, ini);
  als::copy_matrix(run.R2m, ini.R2M);
  als::copy_matrix(run.R2s, ini.R2_s);

  basic::MgQualityInput q;
  q.N = run.N;
  q.J = run.J;
  q.P = run.P1;
  q.NP = run.NP;
  q.C = run.C;
  q.row_ranges = run.row_ranges;
  q.row_order = run.row_order;
  q.grouped_data = run.grouped_data;
  q.unit_data = run.est_data;
  q.unit_scores = run.F;
  q.W = run.W_full;
  q.A = run.A;
  q.latent_corr = run.FtF;
  q.residual_corr = run.residual_corr;
  q.centred = run.scratch.fit.E;  // the fit's residual block, free again
  const basic::MgFitScratch& fit = run.scratch.fit;
  if (fit.cross_products_pass == 0 && (fit.cross_products_whole || run.C > 1)) q.unit_cross = fit.cross_products;
  // The observed scores are Z W_full of the data centred and scaled.
  q.unit_data_standardise_grouped = run.type_sum == 0 && (run.moption == 0 || run.moption == 1);
  q.W_pattern = in.W;
  q.C_pattern = m.loading;
  q.B_pattern = m.path;
  q.Loadtype = in.Loadtype;
  if (run.type_sum > 0) q.vartype = in.Vartype;
  basic::mg_quality_measures(q, ini);

  basic::mg_parameter_values(run.J, run.NP, run.pos_W1, run.pos_C, run.pos_B, run.pos_CORF,
                             run.W1, run.A, run.FtF, run.est_W1, run.est_C, run.est_B,
                             run.est_CORF);
  resize_1d(run.est_W2.get(), element_count(run.pos_W2.get()));
  for (int64_t k = 0; k < element_count(run.pos_W2.get()); ++k)
    run.est_W2->data[k] = run.V2->data[run.pos_W2->data[k] - 1];
}

bool ho2_observed_sample(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run) {
  run.b = 0;
  ho2_estimate_observed(in, run, rec.mg.ini->W);
  ho2_fit_sample(run);
  ho2_store_observed_results(in, rec, run);
  run.stop = !rec.mg.ini->converged;
  return rec.mg.ini->converged;
}

}  // namespace velmora::higher_order
