#include "mg_quality.h"

#include <cmath>

#include <velmora/runtime.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/stats/component_quality.h>

#include "mg_observed.h"
#include "mg_series.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

// Rows r1..r1+nr-1, columns c1..c1+nc-1 (1-based) of a. A block of all
// the rows is one run of the column-major data: `out` then points into `a`
// and owns nothing (every reader below takes it as const); otherwise it is
// a copy in a block of its own.
void block(const DynArrayF64* a, int32_t r1, int32_t nr, int32_t c1, int32_t nc, DynArrayF64* out) {
  const int64_t cells = int64_t(nr) * nc;
  if (r1 == 1 && nr == rows(a) && cells > 0 && int64_t(c1 - 1 + nc) <= cols(a) && a->data != nullptr) {
    if (out->owns_data && out->data != nullptr) detail::free_block(out->data);
    out->data = const_cast<double*>(a->data) + int64_t(c1 - 1) * nr;
    out->allocated_size = int32_t(cells);
    out->owns_data = false;
    resize_2d(out, nr, nc);
    return;
  }
  if (!out->owns_data) {
    out->data = nullptr;
    out->allocated_size = 0;
    out->owns_data = true;
  }
  resize_2d(out, nr, nc);
  for (int32_t c = 1; c <= nc; ++c)
    for (int32_t r = 1; r <= nr; ++r) elem(out, r, c) = elem(a, r1 + r - 1, c1 + c - 1);
}

void copy_matrix(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  for (int64_t k = 0, k_end = element_count(src); k < k_end; ++k) dst->data[k] = src->data[k];
}

// The largest sum of term magnitudes of (Z'Z) W, over columns of unit
// length, that the quality measures take from the moments.
constexpr double kMomentTermBound = 64;

// Whether the rows are in the data's order and the groups' ranges follow
// one another over all N rows: a group's rows then lie where the caller's
// records take them, and every row of those is written.
bool rows_in_data_order(const MgQualityInput& q) {
  if (rows_in_place(q.row_order, q.N) != q.N || element_count(q.row_order) < q.N) return false;
  int32_t next = 1;
  for (int32_t g = 1; g <= q.C; ++g) {
    if (int32_t(elem(q.row_ranges, g, 1)) != next) return false;
    next = int32_t(elem(q.row_ranges, g, 2)) + 1;
  }
  return next == q.N + 1;
}

// The group's data Xg with each nominal and ordinal column replaced by its
// quantified column of Zg, into Xq; false (Xq untouched) where no column
// is quantified.
bool quantified_columns(const MgQualityInput& q, const DynArrayF64* Zg, const DynArrayF64* Xg, DynArrayF64* Xq) {
  if (q.vartype == nullptr) return false;
  const int32_t n = rows(Xg), J = cols(Xg);
  if (rows(Zg) != n || cols(Zg) != J) return false;
  bool any = false;
  for (int32_t k = 0; k < J && k < element_count(q.vartype); ++k) any |= q.vartype->data[k] == 1.0 || q.vartype->data[k] == 2.0;
  if (!any) return false;
  resize_2d(Xq, n, J);
  for (int32_t k = 0; k < J; ++k) {
    const double type = k < element_count(q.vartype) ? q.vartype->data[k] : 0.0;
    const DynArrayF64* from = type == 1.0 || type == 2.0 ? Zg : Xg;
    for (int32_t i = 0; i < n; ++i) Xq->data[int64_t(k) * n + i] = from->data[int64_t(k) * n + i];
  }
  return true;
}

}  // namespace

void mg_quality_measures(const MgQualityInput& q, MgIniRecord& ini) {
  const int32_t J = q.J, P = q.P, NP = q.NP > 0 ? q.NP : q.P, C = q.C, NC = P * (P - 1) / 2;
  const DynArrayF64* Wpat = q.W_pattern;
  const DynArrayF64* Bpat = q.B_pattern;
  std::vector<LoadingMembers> members(size_t(P) + 1);
  for (int32_t p = 1; p <= P; ++p) members[size_t(p)] = loading_members(q.C_pattern, p);

  ArrayHolder<double> Xg, Zg, Fg, Wg, Rg, ZF, Sg, vif, zero_flags, Xq;
  ArrayHolder<double> htmt_t, htmt_m, cvx, cvx_sums, cvx_var;
  resize_2d(zero_flags.get(), 1, NP);
  for (int32_t p = 0; p < NP; ++p) zero_flags->data[p] = 0;
  // Scores in group order, or straight in the caller's records when that
  // is the data's order (no N x NP copies between).
  const bool in_place = rows_in_data_order(q);
  ArrayHolder<double> score_std, score_cvx;
  DynArrayF64* std_rows = in_place ? ini.LV_score_std : score_std.get();
  DynArrayF64* cvx_rows = in_place ? ini.LV_score_cvx : score_cvx.get();
  resize_2d(std_rows, q.N, NP);
  resize_2d(cvx_rows, q.N, NP);

  for (int32_t g = 1; g <= C; ++g) {
    const int32_t r1 = int32_t(elem(q.row_ranges, g, 1));
    const int32_t r2 = int32_t(elem(q.row_ranges, g, 2));
    const int32_t ng = r2 >= r1 ? r2 - r1 + 1 : 0;
    const int32_t j0 = (g - 1) * J, p0 = (g - 1) * NP;
    block(q.grouped_data, r1, ng, 1, J, Xg);
    block(q.unit_data, r1, ng, j0 + 1, J, Zg);
    block(q.unit_scores, r1, ng, p0 + 1, NP, Fg);
    block(q.W, j0 + 1, J, p0 + 1, NP, Wg);
    if (quantified_columns(q, Zg, Xg, Xq)) block(Xq, 1, ng, 1, J, Xg);
    // Z_g'Z_g: the one group's product, or group g's block of all groups'.
    const bool groups_given = q.unit_cross != nullptr && C > 1 && rows(q.unit_cross) == int64_t(J) * C &&
                              cols(q.unit_cross) == J;
    const bool cross_given = groups_given || (q.unit_cross != nullptr && C == 1 && ng == rows(q.unit_data) &&
                                              rows(q.unit_cross) == J && cols(q.unit_cross) == J);
    if (groups_given) block(q.unit_cross, j0 + 1, J, 1, J, Sg);
    const DynArrayF64* S = groups_given ? Sg.get() : q.unit_cross;
    // Columns of unit length about their mean: their cross-products are the
    // correlations, and Z'F = (Z'Z) W, with no pass over the rows.
    // Weights of cancelling terms (indicators all but collinear) leave Z'F
    // to the rows, which keep the digits the product of moments would lose.
    const bool from_cross = cross_given && q.unit_data_standardise_grouped && rows(Wg.get()) == J &&
                            cols(Wg.get()) == NP && cols(Fg.get()) == NP &&
                            product_terms_within(S, Wg, kMomentTermBound);
    if (from_cross) correlations_from_cross_products(S, nullptr, ng, Rg);
    else if (q.centred != nullptr) column_correlations(Xg, Rg, q.centred);
    else column_correlations(Xg, Rg);

    // Indicator-component correlations.
    if (from_cross) matmul_nonzero_terms(S, Wg, ZF);
    else matmul_tn(Zg, Fg, ZF);
    for (int32_t p = 1; p <= NP; ++p)
      for (int32_t j = 1; j <= J; ++j) elem(ini.corZr, j0 + j, p) = elem(ZF.get(), j, p);

    // Variance inflation of the measurement and structural models.
    vif_by_block(Zg, Wpat, q.Loadtype, double(J), double(P), vif);
    for (int64_t k = 0; k < int64_t(J) * P; ++k) ini.VIFm->data[int64_t(g - 1) * J * P + k] = vif->data[k];
    vif_by_block(Fg, Bpat, zero_flags, double(NP), double(NP), vif);
    for (int64_t k = 0; k < int64_t(NP) * NP; ++k) ini.VIFs->data[int64_t(g - 1) * NP * NP + k] = vif->data[k];

    // Reliability and dimensionality of each component's loading block.
    std::vector<double> member_r2, loading;
    for (int32_t p = 1; p <= P; ++p) {
      const LoadingMembers& mp = members[size_t(p)];
      if (mp.members.empty()) continue;
      member_r2.clear();
      loading.clear();
      for (int32_t k : mp.members) {
        member_r2.push_back(elem(ini.R2M, g, k));
        loading.push_back(elem(q.A, p0 + p, k));
      }
      const BlockQuality b = block_quality(mp, member_r2.data(), loading.data(), Rg, SumOrder::Sequential);
      if (mp.exclusive) {
        elem(ini.AVE, g, p) = b.ave;
        elem(ini.rho, g, p) = b.rho;
        elem(ini.Alpha, g, p) = b.alpha;
      }
      elem(ini.Dimension, g, p) = b.dimension;
    }

    // Heterotrait-monotrait ratios; the matrix keeps the last group's.
    if (cross_given) htmt_table_and_matrix_of_cross_products(S, Wpat, htmt_t, htmt_m);
    else htmt_table_and_matrix(Zg, Wpat, htmt_t, htmt_m);
    for (int32_t c = 1; c <= 3; ++c)
      for (int32_t k = 1; k <= NC && k <= rows(htmt_t.get()); ++k)
        elem(ini.HTMT, (g - 1) * NC + k, c) = elem(htmt_t.get(), k, c);
    copy_matrix(htmt_m, ini.Matrix_HTMT);

    // Scores: standardised to variance 1 within the group, and convex.
    const double root_ng = std::sqrt(double(ng));
    for (int32_t p = 1; p <= NP; ++p)
      for (int32_t r = 1; r <= ng; ++r) elem(std_rows, r1 + r - 1, p) = root_ng * elem(Fg.get(), r, p);
    // A group of all the rows forms its convex scores where they go.
    DynArrayF64* cvx_g = in_place && ng == q.N ? cvx_rows : cvx.get();
    convex_weights(Xg, Wg, cvx_g);
    column_sums(cvx_g, cvx_sums);
    if (q.convex_variance == MgVarianceDivisor::sample) column_var_sample(cvx_g, cvx_var);
    else column_var_pop(cvx_g, cvx_var);
    for (int32_t p = 1; p <= NP; ++p) {
      if (cvx_g != cvx_rows)
        for (int32_t r = 1; r <= ng; ++r) elem(cvx_rows, r1 + r - 1, p) = elem(cvx.get(), r, p);
      elem(ini.LV_MEAN_cvx, g, p) = cvx_sums->data[p - 1] / double(ng);
      elem(ini.LV_VAR_cvx, g, p) = cvx_var->data[p - 1];
    }

    // Sample correlations below the diagonal, residual correlations above.
    for (int32_t c = 1; c <= J; ++c)
      for (int32_t r = 1; r <= J; ++r)
        elem(ini.corr_corres, j0 + r, c) = r > c   ? elem(Rg.get(), r, c)
                                            : r < c ? elem(q.residual_corr, j0 + r, c)
                                                    : 0.0;
  }

  // Fornell-Larcker: component correlations below, root AVE on the diagonal.
  if (q.fornell_larcker) for (int64_t k = 0; k < element_count(ini.FLC); ++k) ini.FLC->data[k] = 0;
  for (int32_t g = 1; g <= C && q.fornell_larcker; ++g)
    fornell_larcker_block(&elem(ini.AVE, g, 1), rows(ini.AVE), q.latent_corr, (g - 1) * NP, P, ini.FLC, (g - 1) * P);

  if (!in_place) {
    restore_row_order(score_std, q.row_order, ini.LV_score_std);
    restore_row_order(score_cvx, q.row_order, ini.LV_score_cvx);
  }
  copy_matrix(q.latent_corr, ini.latentcorr);

  // f-squared of every path, laid out like the transposed paths.
  f_squared_transposed(q.A, J, NP * C, NP, ini.fsquared);
}

MgQualityInput mg_quality_input(const MgInputs& in, const MgRunState& run) {
  MgQualityInput q;
  q.J = run.J;
  q.P = q.NP = run.P;
  q.C = run.C;
  q.N = run.N;
  q.grouped_data = run.grouped_data;
  q.unit_data = run.est_data;
  q.unit_scores = run.F;
  q.W = run.Wb;
  q.A = run.Ab;
  q.latent_corr = run.FtF;
  q.W_pattern = in.W;
  q.B_pattern = in.B;
  q.C_pattern = run.C_pattern;
  q.Loadtype = in.Loadtype;
  q.row_ranges = run.row_ranges;
  q.row_order = run.row_order;
  q.residual_corr = run.residual_corr;
  // The fit's residuals are done with by now: their block takes the copy.
  q.centred = run.scratch.fit.E;
  const MgFitScratch& fit = run.scratch.fit;
  // One group's only where it is the product of all of Z (the HTMT ratios
  // keep their bits); several groups' blocks as the pass summed them.
  if (fit.cross_products_pass == run.b && (fit.cross_products_whole || run.C > 1)) q.unit_cross = fit.cross_products;
  // The observed scores are formed anew from the data and the final weights.
  q.unit_data_standardise_grouped = run.b == 0 && run.nonmetric == 0 && (run.moption == 0 || run.moption == 1);
  if (run.nonmetric > 0) q.vartype = in.Vartype;
  return q;
}

bool mg_unit_cross_of_z_scores(const MgFitScratch& fit, int32_t pass, int32_t J, int32_t C, int64_t N,
                               DynArrayF64* out) {
  const DynArrayF64* cross = fit.cross_products;
  if (C != 1 || N < 1 || fit.cross_products_pass != pass || rows(cross) != J || cols(cross) != J) return false;
  resize_2d(out, J, J);
  for (int64_t k = 0, k_end = element_count(cross); k < k_end; ++k) out->data[k] = cross->data[k] / double(N);
  return true;
}

void mg_observed_quality(const MgInputs& in, MgRunState& run, MgIniRecord& ini) {
  mg_quality_measures(mg_quality_input(in, run), ini);
  mg_parameter_values(run, run.Wb, run.Ab, run.FtF, run.est_W, run.est_C, run.est_B, run.est_CORF);
}

}  // namespace velmora::basic
