#include "mg_fit.h"

#include <cmath>
#include <vector>

#include <velmora/runtime.h>

#include "mg_fit_moments.h"
#include "mg_masked_cross_products.h"
#include "mg_product_nonzero.h"

namespace velmora::basic {

using namespace velmora::runtime;

MgFitValues mg_fit_values(const DynArrayF64* res, double f, int32_t J, int32_t P, int32_t C,
                          double d0, double parameter_count, DynArrayF64* R2m, DynArrayF64* R2s) {
  MgFitValues v;
  v.FIT = 1.0 - f / (double(C) * double(J + P));
  resize_2d(R2m, C, J);
  resize_2d(R2s, C, P);
  for (int32_t g = 1; g <= C; ++g) {
    for (int32_t j = 1; j <= J; ++j) elem(R2m, g, j) = 1.0 - elem(res, g, j);
    for (int32_t p = 1; p <= P; ++p) elem(R2s, g, p) = 1.0 - elem(res, g, J + p);
  }
  auto mean_of_group_means = [C](const DynArrayF64* R2, int32_t width) {
    // Each group's row summed from its first column on, as row_sums adds it.
    const int64_t m = rows(R2), n = cols(R2);
    double buffer[api::kGroupSlots] = {};
    for (int32_t g = 0; g < C && g < api::kGroupSlots; ++g) {
      double sum = n > 0 ? R2->data[g] : 0.0;
      for (int64_t j = 1; j < n; ++j) sum += R2->data[g + j * m];
      buffer[g] = sum / double(width);
    }
    const int32_t count = C < api::kGroupSlots ? C : api::kGroupSlots;
    return mean_buffer(buffer, &count);
  };
  v.FITm = mean_of_group_means(R2m, J);
  v.FITs = mean_of_group_means(R2s, P);
  v.AFIT = 1.0 - (1.0 - v.FIT) * d0 / (d0 - parameter_count);
  return v;
}

void mg_zero_unexplained_r2(DynArrayF64* R2m, DynArrayF64* R2s, const DynArrayBool* no_loading,
                            const DynArrayBool* no_incoming) {
  for (int32_t g = 1; g <= rows(R2m); ++g)
    for (int32_t j = 1; j <= cols(R2m) && j <= element_count(no_loading); ++j)
      if (no_loading->data[j - 1]) elem(R2m, g, j) = 0;
  for (int32_t g = 1; g <= rows(R2s); ++g)
    for (int32_t p = 1; p <= cols(R2s) && p <= element_count(no_incoming); ++p)
      if (no_incoming->data[p - 1]) elem(R2s, g, p) = 0;
}

namespace {

// Rows r1..r2 and columns c1..c1+nc-1 of a (1-based).
void block(const DynArrayF64* a, int32_t r1, int32_t r2, int32_t c1, int32_t nc, DynArrayF64* out) {
  const int32_t nr = r2 >= r1 ? r2 - r1 + 1 : 0;
  resize_2d(out, nr, nc);
  const int64_t m = rows(a);
  for (int32_t c = 0; c < nc; ++c) {
    const double* from = a->data + (int64_t(c1 - 1) + c) * m + (r1 - 1);
    double* to = out->data + int64_t(c) * nr;
    for (int32_t r = 0; r < nr; ++r) to[r] = from[r];
  }
}

// Indicator pairs that share a block of components: the weight mask of the
// first group, merged where an indicator forms several components, each
// component claiming its indicators once. Q J x J and the working lists
// keep their blocks in `work` from call to call.
void residual_block_mask(const DynArrayF64* W, int32_t J, int32_t P, MgFitScratch::MaskWork& work) {
  std::vector<uint8_t>& M = work.M;
  std::vector<uint8_t>& Q = work.Q;
  M.assign(size_t(J) * P, 0);
  Q.assign(size_t(J) * J, 0);
  auto m = [&](int32_t i, int32_t k) -> uint8_t& { return M[size_t(k - 1) * J + (i - 1)]; };
  for (int32_t k = 1; k <= P; ++k)
    for (int32_t i = 1; i <= J; ++i) m(i, k) = elem(W, i, k) != 0;
  std::vector<int32_t>& comps = work.comps;
  std::vector<int32_t>& members = work.members;
  for (int32_t j = 1; j <= J; ++j) {
    comps.clear();
    for (int32_t k = 1; k <= P; ++k)
      if (m(j, k)) comps.push_back(k);
    if (comps.size() < 2) continue;
    members.clear();
    for (int32_t i = 1; i <= J; ++i) {
      bool any = false;
      for (int32_t k : comps) any = any || m(i, k);
      if (any) members.push_back(i);
    }
    for (int32_t i : members)
      for (int32_t k : comps) m(i, k) = 1;
  }
  std::vector<int32_t>& L = work.members;
  for (int32_t k = 1; k <= P; ++k) {
    L.clear();
    for (int32_t i = 1; i <= J; ++i)
      if (m(i, k)) L.push_back(i);
    if (L.empty()) continue;
    for (int32_t a : L)
      for (int32_t b : L) Q[size_t(b - 1) * J + (a - 1)] = 1;
    for (int32_t i : L)
      for (int32_t k2 = 1; k2 <= P; ++k2) m(i, k2) = 0;
  }
}

void copy_into(const DynArrayF64* from, DynArrayF64* to) {
  resize_2d(to, rows(from), cols(from));
  for (int64_t k = 0, k_end = element_count(from); k < k_end; ++k) to->data[k] = from->data[k];
}

// One group's share of GFI and SRMR from its moments S, the model part
// Sigma = C'(F'F)C and the residual block covariances Theta.
void add_group_gfi_srmr(const DynArrayF64* S, const DynArrayF64* Sigma, const DynArrayF64* Theta,
                        int32_t J, double* GFI, double* SRMR) {
  double r_all = 0, s_all = 0, r_lower = 0;
  const double *cells = S->data, *model = Sigma->data, *theta = Theta->data;
  const int64_t ls = rows(S), lm = rows(Sigma), lt = rows(Theta);
  for (int64_t c = 0; c < J; ++c)
    for (int64_t r = 0; r < J; ++r) {
      const double sigma = model[c * lm + r] + theta[c * lt + r];
      const double s = cells[c * ls + r];
      const double resid = s - sigma;
      r_all += resid * resid;
      s_all += s * s;
      r_lower += r >= c ? resid * resid : 0.0;
    }
  *GFI += 1.0 - r_all / s_all;
  *SRMR += std::sqrt(2.0 * r_lower / (double(J) * double(J + 1)));
}

}  // namespace

void mg_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double Jd,
                     double Pd, double Cd, const double* row_ranges, const int32_t* row_range_size,
                     double* GFI, double* SRMR, DynArrayF64* residual_corr) {
  MgFitScratch scratch;
  mg_fit_gfi_srmr(Z, W, A, Jd, Pd, Cd, row_ranges, row_range_size, GFI, SRMR, residual_corr, scratch);
}

void mg_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double Jd,
                     double Pd, double Cd, const double* row_ranges, const int32_t* row_range_size,
                     double* GFI, double* SRMR, DynArrayF64* residual_corr, MgFitScratch& scratch,
                     MgMomentDivisor divisor) {
  const int32_t J = int32_t(Jd), P = int32_t(Pd), C = int32_t(Cd);
  *GFI = 0;
  *SRMR = 0;
  if (residual_corr != nullptr) {
    resize_2d(residual_corr, int64_t(J) * C, J);
    for (int64_t k = 0, k_end = element_count(residual_corr); k < k_end; ++k) residual_corr->data[k] = 0;
  }
  residual_block_mask(W, J, P, scratch.mask);
  const std::vector<uint8_t>& Q = scratch.mask.Q;
  const int32_t range_rows = row_range_size[0];
  DynArrayF64 *Zg = scratch.Zg, *S = scratch.S, *Wg = scratch.Wg, *Fg = scratch.Fg, *Cg = scratch.Cg;
  DynArrayF64 *FC = scratch.FC, *E = scratch.E, *Theta = scratch.Theta, *Ecorr = scratch.Ecorr;
  DynArrayF64 *FtF = scratch.FtF, *CtF = scratch.CtF, *Sigma = scratch.Sigma;
  DynArrayF64* cross = scratch.cross_products;
  resize_2d(cross, int64_t(J) * C, J);
  scratch.cross_products_pass = -1;
  scratch.cross_products_whole = false;
  MgGroupCrossProducts& given = scratch.given;
  const bool use_given = given.filled && rows(given.blocks.get()) == int64_t(J) * C &&
                         cols(given.blocks.get()) == J && given.first.size() == size_t(C) &&
                         given.count.size() == size_t(C);
  given.filled = false;
  // Scores the estimation left for the same rows and weights.
  const DynArrayF64* given_F = scratch.given_scores;
  const DynArrayF64* given_FtF = scratch.given_score_products;
  scratch.given_scores = scratch.given_score_products = nullptr;
  std::vector<const double*>& z_columns = scratch.Z_columns;
  std::vector<const double*>& f_columns = scratch.F_columns;
  for (int32_t g = 1; g <= C; ++g) {
    const int32_t r1 = int32_t(row_ranges[g - 1]), r2 = int32_t(row_ranges[range_rows + g - 1]);
    const int32_t nr = r2 >= r1 ? r2 - r1 + 1 : 0;
    // Z_g is read in place: rows r1..r2 of each of the group's columns are
    // one run of the column-major data.
    z_columns.clear();
    for (int32_t j = 0; j < J; ++j)
      z_columns.push_back(Z->data + (int64_t(g - 1) * J + j) * rows(Z) + (r1 - 1));
    // The estimation summed the same product over the same rows.
    if (use_given && given.first[size_t(g - 1)] == r1 - 1 && given.count[size_t(g - 1)] == nr) {
      scratch.cross_products_whole = given.whole_product && C == 1 && r1 == 1 && nr == rows(Z) && cols(Z) == J;
      resize_2d(S, J, J);
      for (int32_t c = 1; c <= J; ++c)
        for (int32_t r = 1; r <= J; ++r) elem(S, r, c) = elem(given.blocks.get(), (g - 1) * J + r, c);
    } else {
      masked_cross_products_of_columns(z_columns.data(), J, nr, nullptr, S);
    }
    for (int32_t c = 1; c <= J; ++c)
      for (int32_t r = 1; r <= J; ++r) elem(cross, (g - 1) * J + r, c) = elem(S, r, c);
    block(W, (g - 1) * J + 1, g * J, (g - 1) * P + 1, P, Wg);
    const bool scores_given = given_F != nullptr && C == 1 && r1 == 1 && rows(given_F) == nr &&
                              cols(given_F) == P && rows(given_FtF) == P && cols(given_FtF) == P;
    const DynArrayF64* F_g = scores_given ? given_F : Fg;
    if (!scores_given && !matmul_nonzero_terms_of_columns(z_columns, nr, Wg, Fg)) {
      block(Z, r1, r2, (g - 1) * J + 1, J, Zg);
      matmul_nonzero_terms(Zg, Wg, Fg);
    }
    block(A, (g - 1) * P + 1, g * P, 1, J, Cg);
    f_columns.clear();
    for (int32_t p = 0; p < cols(F_g); ++p) f_columns.push_back(F_g->data + int64_t(p) * nr);
    resize_2d(E, nr, J);
    if (rows(Cg) == cols(F_g) && columns_finite(f_columns.data(), cols(F_g), nr)) {
      // E = Z_g - F_g C_g one column at a time, each column of F_g C_g summed
      // with the product's own terms and taken from Z_g while it is cached.
      for (int32_t j = 0; j < J; ++j) {
        double* __restrict e = E->data + int64_t(j) * nr;
        const double* __restrict z = z_columns[size_t(j)];
        nonzero_terms_of_rows(f_columns.data(), Cg->data + int64_t(j) * P, P, 0, nr, e);
        for (int32_t r = 0; r < nr; ++r) e[r] = z[r] - e[r];
      }
    } else {
      matmul_nonzero_terms(F_g, Cg, FC);
      for (int32_t j = 0; j < J; ++j) {
        double* __restrict e = E->data + int64_t(j) * nr;
        const double* __restrict z = z_columns[size_t(j)];
        const double* __restrict fc = FC->data + int64_t(j) * nr;
        for (int32_t r = 0; r < nr; ++r) e[r] = z[r] - fc[r];
      }
    }
    for (int32_t j = 0; j < J; ++j) z_columns[size_t(j)] = E->data + int64_t(j) * nr;
    masked_cross_products_of_columns(z_columns.data(), J, nr, &Q, Theta);
    if (residual_corr != nullptr) {
      // E is not read again: it is centred where it lies.
      column_correlations_in_place(E, Ecorr);
      for (int32_t c = 1; c <= J; ++c)
        for (int32_t r = 1; r <= J; ++r) elem(residual_corr, (g - 1) * J + r, c) = elem(Ecorr, r, c);
    }
    if (scores_given) {
      resize_2d(FtF, P, P);
      for (int64_t k = 0; k < int64_t(P) * P; ++k) FtF->data[k] = given_FtF->data[k];
    } else {
      matmul_tn(Fg, Fg, FtF);
    }
    if (divisor == MgMomentDivisor::group_rows) {
      const double n = double(nr);
      for (int64_t k = 0, k_end = element_count(S); k < k_end; ++k) S->data[k] /= n;
      for (int64_t k = 0, k_end = element_count(Theta); k < k_end; ++k) Theta->data[k] /= n;
      for (int64_t k = 0, k_end = element_count(FtF); k < k_end; ++k) FtF->data[k] /= n;
    }
    matmul_tn(Cg, FtF, CtF);
    matmul(CtF, Cg, Sigma);
    add_group_gfi_srmr(S, Sigma, Theta, J, GFI, SRMR);
  }
  *GFI /= Cd;
  *SRMR /= Cd;
}

bool mg_scores_left_out(const MgRunState& run) {
  return run.b >= 1 && run.nonmetric == 0 && run.C == 1;
}

void mg_score_products(MgRunState& run) {
  MgFitScratch& fit = run.scratch.fit;
  fit.from_moments = false;
  if (mg_scores_left_out(run)) {
    const MgGroupCrossProducts& given = fit.given;
    const int32_t J = run.J, P = run.P;
    const double* ranges = run.row_ranges->data;
    const int32_t range_rows = run.row_ranges->size[0];
    // The moments serve when the estimation summed Z'Z over exactly the
    // group's rows; otherwise the scores are formed after all.
    const bool usable = given.filled && range_rows >= 1 && given.first.size() == 1 &&
                        given.count.size() == 1 && rows(given.blocks.get()) == J &&
                        cols(given.blocks.get()) == J && rows(run.Wb.get()) == J &&
                        cols(run.Wb.get()) == P && given.first[0] == int32_t(ranges[0]) - 1 &&
                        given.count[0] == int32_t(ranges[range_rows]) - int32_t(ranges[0]) + 1;
    if (usable) {
      matmul_nonzero_terms(given.blocks.get(), run.Wb, fit.SW);
      matmul_tn(run.Wb, fit.SW, run.FtF);
      fit.from_moments = true;
      return;
    }
    matmul_nonzero_terms(run.est_data, run.Wb, run.F);
  }
  // Several groups of continuous data: each group's F_g'F_g = W_g'(Z_g'Z_g)W_g
  // comes with the fit measures from the cross-products the estimation
  // summed, group block by group block, instead of from the stacked scores.
  if (run.b >= 1 && run.nonmetric == 0 && run.C > 1 &&
      mg_cross_products_cover_groups(fit.given, run.J, run.C, run.row_ranges->data, run.row_ranges->size)) {
    fit.from_moments = true;
    return;
  }
  matmul_tn(run.F, run.F, run.FtF);
}

void mg_fit_gfi_srmr_from_moments(const DynArrayF64* S, const DynArrayF64* W, const DynArrayF64* A,
                                  const DynArrayF64* FtF, const DynArrayF64* SW, int32_t J, int32_t P,
                                  double* GFI, double* SRMR, MgFitScratch& scratch, bool mask_formed) {
  if (!mask_formed || scratch.mask.Q.size() != size_t(J) * size_t(J)) residual_block_mask(W, J, P, scratch.mask);
  const std::vector<uint8_t>& Q = scratch.mask.Q;
  DynArrayF64 *Cg = scratch.Cg, *G = scratch.FC, *Theta = scratch.Theta;
  DynArrayF64 *CtF = scratch.CtF, *Sigma = scratch.Sigma;
  block(A, 1, P, 1, J, Cg);
  // C is mostly zeros: the products on its right add only its nonzero
  // terms (the full product when the left factor is not finite).
  matmul_nonzero_terms(SW, Cg, G);
  matmul_tn_nonzero_terms(Cg, FtF, CtF);
  matmul_nonzero_terms(CtF, Cg, Sigma);
  // E'E = S - (SW) C - ((SW) C)' + C'(F'F) C on the residual blocks.
  resize_2d(Theta, J, J);
  {
    const double *s = S->data, *g = G->data, *sigma = Sigma->data;
    const int64_t ls = rows(S), lg = rows(G), lm = rows(Sigma);
    double* theta = Theta->data;
    const uint8_t* q = Q.data();
    for (int64_t c = 0; c < J; ++c)
      for (int64_t r = 0; r < J; ++r)
        theta[c * J + r] = q[c * J + r] ? ((s[c * ls + r] - g[c * lg + r]) - g[r * lg + c]) + sigma[c * lm + r] : 0.0;
  }
  *GFI = *SRMR = 0;
  add_group_gfi_srmr(S, Sigma, Theta, J, GFI, SRMR);
}

namespace {

// The observed sample of continuous data: GFI, SRMR and the residual
// correlations from the estimation's Z_g'Z_g and their products with W and
// C, no pass over the N rows. False (nothing kept) where the moments do not
// serve: then the rows give them.
bool observed_fit_from_moments(MgRunState& run) {
  MgFitScratch& fit = run.scratch.fit;
  const MgGroupCrossProducts& given = fit.given;
  const int32_t J = run.J, P = run.P, C = run.C;
  const DynArrayF64* Z = run.est_data;
  const bool usable = run.b == 0 && run.nonmetric == 0 &&
                      mg_cross_products_cover_groups(given, J, C, run.row_ranges->data, run.row_ranges->size) &&
                      cols(Z) == int64_t(J) * C && rows(run.FtF.get()) == int64_t(P) * C &&
                      cols(run.FtF.get()) == int64_t(P) * C;
  if (!usable) return false;
  double GFI = 0, SRMR = 0;
  if (!mg_observed_fit_of_groups(given, run.Wb, run.Ab, J, P, C, MgMomentDivisor::none, run.FtF, &GFI, &SRMR,
                                 run.pass_residual_corr.get(), fit))
    return false;
  run.GFI = GFI;
  run.SRMR = SRMR;
  copy_into(given.blocks.get(), fit.cross_products);
  fit.cross_products_whole = given.whole_product && C == 1 && given.count[0] == rows(Z);
  fit.given.filled = false;
  fit.given_scores = fit.given_score_products = nullptr;
  return true;
}

}  // namespace

void mg_fit_sample(MgRunState& run) {
  mg_store_fit_values(run, run.P, run.parameter_count);
  if (observed_fit_from_moments(run)) {
    run.scratch.fit.cross_products_pass = run.b;
    return;
  }
  MgFitScratch& fit = run.scratch.fit;
  if (fit.from_moments) {
    fit.from_moments = false;
    fit.cross_products_whole = false;
    fit.given.filled = false;
    fit.given_scores = fit.given_score_products = nullptr;
    const DynArrayF64* S = fit.given.blocks.get();
    copy_into(S, fit.cross_products);
    if (run.C > 1)
      mg_fit_gfi_srmr_of_groups(fit.given, run.Wb, run.Ab, run.J, run.P, run.C, MgMomentDivisor::none,
                                &run.GFI, &run.SRMR, fit, run.FtF);
    else
      mg_fit_gfi_srmr_from_moments(S, run.Wb, run.Ab, run.FtF, fit.SW, run.J, run.P, &run.GFI,
                                   &run.SRMR, fit);
    fit.cross_products_pass = run.b;
    return;
  }
  // A single group's continuous estimation (the one that leaves its
  // cross-products) scores every row with the final weights as the fit
  // would, and the pass has formed F'F from those scores already.
  if (run.scratch.fit.given.filled && run.C == 1) {
    run.scratch.fit.given_scores = run.F;
    run.scratch.fit.given_score_products = run.FtF;
  }
  mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, run.C, run.row_ranges->data,
                  run.row_ranges->size, &run.GFI, &run.SRMR,
                  run.b == 0 ? run.pass_residual_corr.get() : nullptr, run.scratch.fit);
  run.scratch.fit.cross_products_pass = run.b;
}

}  // namespace velmora::basic
