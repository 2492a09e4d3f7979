#include "reg_fit.h"

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_fit.h"
#include "mg_fit_moments.h"

namespace velmora::regularized {

using namespace velmora::runtime;

void reg_pass_scores(RegRunState& run, bool scores_given) {
  const int64_t N = run.N, J = run.J, P = run.P, C = run.C, PC = P * C;
  RegPassScratch& s = run.reg;
  if (!scores_given) resize_zeroed(run.F, N, PC);
  resize_zeroed(run.FtF, PC, PC);
  for (int64_t g = 0; g < C; ++g) {
    const int64_t r1 = int64_t(elem(run.row_ranges.get(), g + 1, 1)) - 1;
    const int64_t r2 = int64_t(elem(run.row_ranges.get(), g + 1, 2)) - 1;
    const int64_t ng = r2 >= r1 ? r2 - r1 + 1 : 0;
    // One group of all the rows is read where it lies and scored straight
    // into F, which then is its block: no data-sized copy either way.
    const bool whole = C == 1 && r1 == 0 && ng == N && N * J > 0 &&
                       (scores_given ? rows(run.F.get()) == N && cols(run.F.get()) == P
                                     : cols(run.est_data.get()) == J);
    if (!scores_given) {
      resize_2d(s.Wg.get(), J, P);
      for (int64_t p = 0; p < P; ++p)
        for (int64_t j = 0; j < J; ++j) s.Wg->data[p * J + j] = elem(run.Wb.get(), g * J + j + 1, g * P + p + 1);
      if (whole) {
        adopt_buffer(s.whole_data, run.est_data->data, N * J);
        resize_2d(s.whole_data.get(), N, J);
        matmul(s.whole_data, s.Wg, run.F);
      } else {
        resize_2d(s.Zg.get(), ng, J);
        for (int64_t c = 0; c < J; ++c)
          for (int64_t r = 0; r < ng; ++r) s.Zg->data[c * ng + r] = run.est_data->data[(g * J + c) * N + r1 + r];
        matmul(s.Zg, s.Wg, s.Fg);
        for (int64_t p = 0; p < P; ++p)
          for (int64_t r = 0; r < ng; ++r) run.F->data[(g * P + p) * N + r1 + r] = s.Fg->data[p * ng + r];
      }
    } else if (!whole) {
      resize_2d(s.Fg.get(), ng, P);
      for (int64_t p = 0; p < P; ++p)
        for (int64_t r = 0; r < ng; ++r) s.Fg->data[p * ng + r] = run.F->data[(g * P + p) * N + r1 + r];
    }
    const DynArrayF64* Fg = whole ? run.F.get() : s.Fg.get();
    matmul_tn(Fg, Fg, s.FgtFg);
    for (int64_t q = 0; q < P; ++q)
      for (int64_t p = 0; p < P; ++p)
        elem(run.FtF.get(), g * P + p + 1, g * P + q + 1) = s.FgtFg->data[q * P + p] / double(ng);
  }
}

namespace {

void fit_values(RegRunState& run) {
  basic::mg_store_fit_values(run, run.P, run.parameter_count);
}

}  // namespace

void reg_fit_bootstrap_sample(RegRunState& run) {
  basic::MgFitScratch& fit = run.scratch.fit;
  if (!basic::mg_cross_products_cover_groups(fit.given, run.J, run.C, run.row_ranges->data,
                                             run.row_ranges->size)) {
    reg_pass_scores(run);
    return reg_fit_sample(run);
  }
  fit_values(run);
  basic::mg_fit_gfi_srmr_of_groups(fit.given, run.Wb, run.Ab, run.J, run.P, run.C,
                                   basic::MgMomentDivisor::group_rows, &run.GFI, &run.SRMR, fit,
                                   run.FtF);
  // The HTMT ratios read the undivided Z_g'Z_g of the pass.
  const DynArrayF64* blocks = fit.given.blocks.get();
  resize_2d(fit.cross_products.get(), rows(blocks), cols(blocks));
  for (int64_t k = 0; k < element_count(blocks); ++k) fit.cross_products->data[k] = blocks->data[k];
  fit.cross_products_pass = run.b;
  fit.given.filled = false;
}

void reg_fit_sample(RegRunState& run) {
  fit_values(run);
  basic::MgFitScratch& fit = run.scratch.fit;
  // The observed sample from its groups' Z_g'Z_g and their products with
  // the weights, no pass over the rows.
  if (run.b == 0 && cols(run.est_data.get()) == int64_t(run.J) * run.C &&
      basic::mg_cross_products_cover_groups(fit.given, run.J, run.C, run.row_ranges->data, run.row_ranges->size) &&
      basic::mg_observed_fit_of_groups(fit.given, run.Wb, run.Ab, run.J, run.P, run.C,
                                       basic::MgMomentDivisor::group_rows, nullptr, &run.GFI, &run.SRMR,
                                       run.pass_residual_corr, fit)) {
    const DynArrayF64* blocks = fit.given.blocks.get();
    resize_2d(fit.cross_products.get(), rows(blocks), cols(blocks));
    for (int64_t k = 0; k < element_count(blocks); ++k) fit.cross_products->data[k] = blocks->data[k];
    fit.cross_products_whole = false;
    fit.cross_products_pass = run.b;
    fit.given.filled = false;
    fit.given_scores = fit.given_score_products = nullptr;
    return;
  }
  fit.given.filled = false;
  auto gfi_srmr = [&] {
    basic::mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, run.C, run.row_ranges->data,
                           run.row_ranges->size, &run.GFI, &run.SRMR,
                           run.b == 0 ? run.pass_residual_corr.get() : nullptr, fit,
                           basic::MgMomentDivisor::group_rows);
  };
  // The observed sample of one group of continuous data was scored Z W
  // (reg_pass_scores), as the fit would form its scores (a product of the
  // nonzero terms has matmul's bits): the fit reads them in place rather
  // than forming N x P scores of its own. A bootstrap sample allocates nothing.
  if (run.b == 0 && run.moption != 3 && run.C == 1 && rows(run.F.get()) == rows(run.est_data.get()) &&
      cols(run.F.get()) == run.P) {
    ArrayHolder<double> FtF;
    matmul_tn(run.F, run.F, FtF);
    fit.given_scores = run.F;
    fit.given_score_products = FtF;
    gfi_srmr();
  } else {
    gfi_srmr();
  }
  fit.cross_products_pass = run.b;
}

}  // namespace velmora::regularized
