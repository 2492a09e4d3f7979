#include "ho2_bootstrap.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/bootstrap/sample_slices.h>

#include "ho2_als.h"
#include "ho2_observed.h"
#include "ho2_prediction_errors.h"
#include "mg_bootstrap_steps.h"
#include "mg_oob_products.h"
#include "mg_oob_quantified.h"
#include "mg_pass_draw.h"
#include "mg_pass_setup.h"
#include "mg_sample_signs.h"
#include "mg_sample_slot.h"
#include "mg_series.h"

namespace velmora::higher_order {

using namespace velmora::runtime;

namespace {

// copy_like four cells to a step: the starts are copied in every sample.
void copy_start(const DynArrayF64* from, DynArrayF64* to) {
  resize_like(to, from);
  const int64_t n = element_count(from);
  const double* __restrict a = from->data;
  double* __restrict b = to->data;
  int64_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) {
    _mm_storeu_pd(b + k, _mm_loadu_pd(a + k));
    _mm_storeu_pd(b + k + 2, _mm_loadu_pd(a + k + 2));
  }
#endif
  for (; k < n; ++k) b[k] = a[k];
}

// The starts of every bootstrap ALS: the observed estimates of the INI
// record, A = [C B].
void observed_starts(const Ho2Records& rec, Ho2Run& pass) {
  const basic::MgIniRecord& ini = *rec.mg.ini;
  copy_start(ini.W, pass.W1.get());
  copy_start(rec.W2, pass.V2.get());
  const int32_t m = rows(ini.C), J = cols(ini.C), NP = cols(ini.B);
  resize_2d(pass.A.get(), m, J + NP);
  for (int32_t c = 1; c <= J; ++c)
    for (int32_t r = 1; r <= m; ++r) elem(pass.A.get(), r, c) = elem(ini.C, r, c);
  for (int32_t c = 1; c <= NP; ++c)
    for (int32_t r = 1; r <= m; ++r) elem(pass.A.get(), r, J + c) = elem(ini.B, r, c);
  copy_start(pass.model.IV_start.get(), pass.V.get());
}

// F'F as matmul_tn gives it. The scores are block-diagonal: each column is
// zero outside the rows of its group. On finite scores a term with a zero
// factor is a signed zero, which leaves a sum started from +0.0 as it is, so
// each sum runs over the rows where both columns may be nonzero, and a sum
// without such rows is +0.0.
void score_cross_products(const DynArrayF64* F, DynArrayF64* FtF, std::vector<int32_t>& span) {
  const int32_t n = rows(F), k = cols(F);
  span.resize(2 * size_t(std::max(k, 0)));
  double finite = 0.0;
  for (int32_t c = 0; c < k; ++c) {
    const double* f = F->data + int64_t(c) * n;
    int32_t first = 0, last = n - 1;
    while (first < n && f[first] == 0.0) ++first;
    while (last > first && f[last] == 0.0) --last;
    for (int32_t r = first; r <= last; ++r) finite += f[r] - f[r];
    span[2 * size_t(c)] = first;
    span[2 * size_t(c) + 1] = last;
  }
  if (finite != 0.0) {
    matmul_tn(F, F, FtF);
    return;
  }
  resize_2d(FtF, k, k);
  for (int32_t b = 0; b < k; ++b) {
    const double* fb = F->data + int64_t(b) * n;
    for (int32_t a = 0; a <= b; ++a) {
      const double* fa = F->data + int64_t(a) * n;
      const int32_t r0 = std::max(span[2 * size_t(a)], span[2 * size_t(b)]);
      const int32_t r1 = std::min(span[2 * size_t(a) + 1], span[2 * size_t(b) + 1]);
      double sum = 0.0;
      for (int32_t r = r0; r <= r1; ++r) sum = sum + fa[r] * fb[r];
      FtF->data[int64_t(b) * k + a] = sum;
      FtF->data[int64_t(a) * k + b] = sum;
    }
  }
}

void estimate(const Ho2Inputs& in, Ho2Run& pass) {
  const Ho2ModelSetup& m = pass.model;
  const double J = pass.J, P1 = pass.P1, NP = pass.NP, C = pass.C;
  const double* ranges = pass.row_ranges->data;
  const int32_t* range_size = pass.row_ranges->size;
  if (pass.type_sum > 0) {
    ho2_als_nonmetric(pass.est_data, pass.data_scale, m.W1_block, m.V2_block, m.A_stacked, pass.W1,
                      pass.V2, pass.A, pass.V, m.S, in.Vartype, m.equality, J, P1, NP, C,
                      pass.group_sizes, in.loc_scale, in.hi_loc_scale, ranges, range_size,
                      pass.itmax, pass.ceps, pass.W_full, pass.F, &pass.f, pass.res,
                      &pass.iterations, &pass.last_improvement, &pass.scratch.als);
  } else {
    // A drawn sample hands its groups' cross-products from its draw counts.
    basic::MgGroupCrossProducts& given = pass.scratch.fit.given;
    given.handed_in = false;
    if (pass.b >= 1 && !pass.reuse_samples) basic::mg_hand_in_products(pass.scratch.draw.sample, given);
    ho2_als_multigroup(pass.est_data, m.W1_block, m.V2_block, m.A_stacked, pass.W1, pass.V2,
                       pass.A, pass.V, m.S, m.equality, J, P1, NP, C, pass.itmax, pass.ceps,
                       in.loc_scale, in.hi_loc_scale, ranges, range_size, pass.W_full, pass.F,
                       &pass.f, pass.res, &pass.iterations, &pass.last_improvement,
                       &pass.scratch.als, &pass.scratch.fit.given);
  }
  // One group's scores have no zero blocks to leave out.
  if (pass.C > 1)
    score_cross_products(pass.F, pass.FtF, pass.scratch.score_rows);
  else
    matmul_tn(pass.F, pass.F, pass.FtF);
}

// The constructs of pass pass.b aligned with the observed ones, group by
// group: first the first-order components by their weights, then each
// second-order component by its weights over the aligned first-order ones.
// A reflected first-order component turns its row of the second-order
// weights with it, so the second-order scores stay as they were; the
// identity block of V2 keeps its signs.
void align_signs(const Ho2Inputs& in, const Ho2Records& rec, Ho2Run& pass) {
  if (!sample_signs_aligned()) return;
  ComponentSigns& signs = pass.scratch.signs;
  const int32_t J = pass.J, P1 = pass.P1, NP = pass.NP, C = pass.C;
  const basic::MgNominalFixers nominal{in.Vartype, pass.est_data, pass.F, pass.row_ranges};
  basic::mg_component_signs(pass.W1, rec.mg.ini->W, in.loc_scale, J, P1, NP, C, signs,
                            pass.type_sum > 0 ? &nominal : nullptr);
  const DynArrayF64* hi = in.hi_loc_scale;
  const int64_t codes = hi != nullptr ? element_count(hi) : 0;
  for (int32_t h = 0; P1 + h < NP; ++h) {
    if (h < codes && sign_fixed_by(hi->data[h], P1)) {
      // Fixed by its product with a first-order score: a reflected one
      // turns it too.
      const int64_t k = int64_t(hi->data[h]) - 1;
      for (int32_t g = 0; g < C; ++g)
        if (*signs.at(int64_t(g) * NP + k) < 0) signs.reflect(int64_t(g) * NP + P1 + h);
      continue;
    }
    for (int32_t g = 0; g < C; ++g)
      if (points_against(pass.V2, rec.W2, int64_t(g) * NP + P1 + h, int64_t(g) * P1, P1,
                         signs.at(int64_t(g) * NP)))
        signs.reflect(int64_t(g) * NP + P1 + h);
  }
  if (!signs.any_reflected) return;
  basic::mg_reflect_components(signs, J, P1, NP, C, pass.W1, pass.A, pass.FtF, pass.F);
  for (int32_t g = 0; g < C; ++g) {
    const int8_t* s = signs.at(int64_t(g) * NP);
    reflect_block(pass.V2, int64_t(g) * P1, P1, int64_t(g) * NP, NP, s, s);
    reflect_block(pass.W_full, int64_t(g) * J, J, int64_t(g) * NP, NP, nullptr, s);
  }
}

void sample_values(const Ho2Inputs& in, Ho2Run& pass, Ho2SampleValues& v) {
  basic::mg_copy_fit(pass, v);
  basic::mg_parameter_values(pass.J, pass.NP, pass.pos_W1, pass.pos_C, pass.pos_B, pass.pos_CORF,
                             pass.W1, pass.A, pass.FtF, v.weights, v.loadings, v.paths,
                             v.correlations);
  resize_1d(v.weights2.get(), element_count(pass.pos_W2.get()));
  for (int64_t k = 0; k < element_count(pass.pos_W2.get()); ++k)
    v.weights2->data[k] = pass.V2->data[pass.pos_W2->data[k] - 1];
  const basic::MgFitScratch& fit = pass.scratch.fit;
  basic::mg_htmt_ratios(pass.est_data, pass.row_ranges, pass.J, pass.C, pass.NC1, in.W,
                        fit.cross_products_pass == pass.b ? fit.cross_products.get() : nullptr,
                        pass.scratch.htmt_Zg, pass.scratch.htmt_table, v.htmt, v.htmt_counts);
}

}  // namespace

void mg_store_sample_values(const Ho2SampleValues& v, int32_t b, Ho2Run& run) {
  basic::mg_store_shared_values(v, b, run.NC1, run);
  basic::mg_store_replicate_row(run.W1_replicates, b, v.weights);
  basic::mg_store_replicate_row(run.W2_replicates, b, v.weights2);
}

void ho2_copy_pass_setup(const Ho2Run& run, Ho2Run& pass) {
  basic::mg_copy_shared_pass_setup(run, pass);
  pass.R = run.R;
  pass.type_sum = run.type_sum;
  pass.P1 = run.P1;
  pass.P2 = run.P2;
  pass.NP = run.NP;
  pass.NC1 = run.NC1;
  const Ho2ModelSetup& m = run.model;
  Ho2ModelSetup& pm = pass.model;
  for (auto [from, to] : {std::pair{m.W1_block.get(), pm.W1_block.get()},
                          {m.V2_block.get(), pm.V2_block.get()},
                          {m.A_stacked.get(), pm.A_stacked.get()},
                          {m.IV_start.get(), pm.IV_start.get()},
                          {m.S.get(), pm.S.get()},
                          {m.equality.get(), pm.equality.get()}})
    copy_like(from, to);
  pm.parameter_count = m.parameter_count;
  copy_like(run.pos_W1.get(), pass.pos_W1.get());
  copy_like(run.pos_W2.get(), pass.pos_W2.get());
  // The fits write the drawn rows only inside the group blocks (the
  // quantification too), as engine_basic's do.
  pass.scratch.draw.keep_block_zeros = true;
  // The patterns, equality matrix and layout just copied are the same
  // records in every sample of the worker and are never written.
  pass.scratch.als.setup_fixed = true;
  const int64_t N = run.N > 0 ? run.N : 0;
  basic::mg_reserve_out_of_bag_rows(pass.scratch.draw, pass.oob_rows,
                                    run.store_samples ? pass.stored_oob_rows.get() : nullptr, N,
                                    N * int64_t(run.J) * run.C);
}

void ho2_bootstrap_pass(const Ho2Inputs& in, Ho2Records& rec, const Ho2Run& run, Ho2Run& pass,
                        Ho2SampleValues& v) {
  if (pass.reuse_samples) {
    // A nonmetric sample quantifies its own data-scale rows.
    reuse_sample(in.boot_samples, in.oob_samples, in.oob_count, in.boot_samples_raw, pass.b,
                 pass.N, pass.est_data, pass.oob_rows, &pass.oob_n,
                 pass.type_sum != 0 ? pass.data_scale.get() : nullptr);
  } else {
    basic::MgPassRows rows = basic::mg_pass_rows(basic::MgRowKind::unit_length, basic::MgRowKind::unit_length,
                                                 pass.type_sum != 0, pass);
    // The out-of-bag errors from the out-of-bag rows' products, which the
    // draw sums with the drawn rows: it then forms no out-of-bag row.
    const bool products = basic::mg_oob_products_serve(pass.type_sum, pass.moption);
    rows.oob_products = products;
    rows.oob_if_gathered = products;
    basic::mg_draw_and_store(run.grouped_data, rows, pass.type_sum == 0, *rec.mg.etc, pass);
  }
  observed_starts(rec, pass);
  if (pass.type_sum > 0)
    basic::mg_start_from_observed_values(run.observed_nominal, pass.data_scale, pass.row_ranges, pass.est_data);
  estimate(in, pass);
  // A reused sample comes without its groups' out-of-bag counts.
  const bool counted = !pass.reuse_samples;
  const runtime::DrawnSample& drawn = pass.scratch.draw.sample;
  if (counted && drawn.oob_products_formed) {
    ho2_prediction_errors_of_products(drawn.oob_products, pass.W1, pass.V2, pass.A, pass.J, pass.P1, pass.NP, pass.C,
                                      &v.OPE, &v.OPEs, &v.OPEm, pass.scratch.oob);
  } else {
    const DynArrayF64* oob = pass.oob_rows;
    // A nonlinear analysis reads its nominal and ordinal indicators'
    // out-of-bag rows as the sample quantified them.
    if (pass.type_sum > 0 && counted)
      basic::mg_quantify_out_of_bag(pass.est_data, pass.data_scale, pass.row_ranges, in.Vartype, pass.J, pass.C,
                                    drawn, pass.scratch.draw, run.grouped_data, pass.oob_rows,
                                    pass.scratch.oob.quantify);
    if (counted && drawn.oob_rows_if_gathered && pass.scratch.draw.by_rows != nullptr) {
      basic::mg_counts_out_of_bag_rows_of_groups(drawn, pass.scratch.draw.by_rows->data, pass.scratch.oob.formed_rows);
      oob = pass.scratch.oob.formed_rows;
    }
    ho2_prediction_errors(oob, pass.W1, pass.V2, pass.A, pass.J, pass.P1, pass.NP, pass.C, &v.OPE, &v.OPEs,
                          &v.OPEm, pass.scratch.oob, counted ? pass.oob_group_n : nullptr,
                          counted ? pass.oob_group_n_count : 0);
  }
  // Each nominal quantification as the observed sample orients it, before
  // the fit's cross-products and the components' reflection.
  if (pass.type_sum > 0 && sample_signs_aligned())
    basic::mg_orient_nominal(run.observed_nominal, pass.data_scale, pass.row_ranges, pass.NP, pass.est_data,
                             {pass.W1.get(), pass.W_full.get()}, pass.A.get());
  ho2_fit_sample(pass);
  align_signs(in, rec, pass);
  sample_values(in, pass, v);
}

}  // namespace velmora::higher_order
