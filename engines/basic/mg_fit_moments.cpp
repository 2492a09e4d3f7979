/*
 * Derives GFI and SRMR of several groups from per-group cross-product matrices, so the cost does
 * not depend on the number of data rows. Each group's J x J block is copied into scratch, divided
 * by its row count if the divisor asks for it, multiplied with the group's weights into SW and
 * FtF, and handed to mg_fit_gfi_srmr_from_moments. The results are averaged over the groups
 * without weighting. The observed variant also rebuilds the residual cross-products and declines
 * when they would be too imprecise. Both rely on a coverage check made beforehand.
 */
#include "mg_fit_moments.h"

#include <cmath>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_product_nonzero.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

// out (nr x nc) = the block of a from 0-based row r0 and column c0.
void take_block(const DynArrayF64* a, int64_t r0, int64_t c0, int64_t nr, int64_t nc,
                DynArrayF64* out) {
  resize_2d(out, nr, nc);
  // The stride is the source's own row count, so a block can be cut from a taller matrix. Nothing
  // is bounds-checked: r0 + nr and c0 + nc must stay within a.
  const int64_t m = rows(a);
  for (int64_t c = 0; c < nc; ++c)
    for (int64_t r = 0; r < nr; ++r) out->data[c * nr + r] = a->data[(c0 + c) * m + r0 + r];
}

}  // namespace

bool mg_cross_products_cover_groups(const MgGroupCrossProducts& given, int32_t J, int32_t C,
                                    const double* row_ranges, const int32_t* row_range_size) {
  // The sizes are settled before the loop, which indexes first, count and the range table for each
  // g below C. The range table may have more rows than C, but not fewer.
  if (!given.filled || C < 1 || rows(given.blocks.get()) != int64_t(J) * C ||
      cols(given.blocks.get()) != J || given.first.size() != size_t(C) ||
      given.count.size() != size_t(C) || row_range_size[0] < C)
    return false;
  const int32_t range_rows = row_range_size[0];
  for (int32_t g = 0; g < C; ++g) {
    // Last rows sit in the table's second column, so the offset is the table's row count and not
    // C: with 4 table rows and C = 2, group 0 ends at the row stored at index 4.
    const int32_t r1 = int32_t(row_ranges[g]), r2 = int32_t(row_ranges[range_rows + g]);
    const int32_t nr = r2 >= r1 ? r2 - r1 + 1 : 0;
    // Ranges are 1-based and first is 0-based: rows 11 to 20 must match first = 10 and count = 10.
    // An empty range is refused too, which keeps the later divisions by count away from zero.
    if (given.first[size_t(g)] != r1 - 1 || given.count[size_t(g)] != nr || nr < 1) return false;
  }
  return true;
}

void mg_fit_gfi_srmr_of_groups(const MgGroupCrossProducts& given, const DynArrayF64* W,
                               const DynArrayF64* A, int32_t J, int32_t P, int32_t C,
                               MgMomentDivisor divisor, double* GFI, double* SRMR,
                               MgFitScratch& scratch, DynArrayF64* score_products) {
  DynArrayF64 *S = scratch.S, *Wg = scratch.Wg, *Ag = scratch.Fg, *FtF = scratch.FtF,
              *SW = scratch.SW;
  if (score_products != nullptr) {
    resize_2d(score_products, int64_t(P) * C, int64_t(P) * C);
    // Only diagonal blocks are written in the group loop, so the cells between different groups
    // get their zeros here.
    for (int64_t k = 0, k_end = element_count(score_products); k < k_end; ++k) score_products->data[k] = 0;
  }
  double gfi_sum = 0, srmr_sum = 0;
  for (int32_t g = 0; g < C; ++g) {
    take_block(given.blocks.get(), int64_t(g) * J, 0, J, J, S);
    if (divisor == MgMomentDivisor::group_rows) {
      // Dividing S before the products puts SW and FtF on the same scale without dividing them
      // separately.
      const double n = double(given.count[size_t(g)]);
      for (int64_t k = 0, k_end = element_count(S); k < k_end; ++k) S->data[k] /= n;
    }
    take_block(W, int64_t(g) * J, int64_t(g) * P, J, P, Wg);
    matmul_nonzero_terms(S, Wg, SW);
    matmul_tn_nonzero_terms(Wg, SW, FtF);
    take_block(A, int64_t(g) * P, 0, P, J, Ag);
    double gfi = 0, srmr = 0;
    // W itself names the residual blocks: its first group's weight mask.
    mg_fit_gfi_srmr_from_moments(S, W, Ag, FtF, SW, J, P, &gfi, &srmr, scratch, g > 0);
    gfi_sum += gfi;
    srmr_sum += srmr;
    // Column-major target: with P = 2, C = 3 and g = 1, cell p = 0, q = 1 lands at (2 + 1) * 6 + 2
    // = 20. Under group_rows these blocks already carry the division by n, whereas
    // mg_observed_fit_of_groups expects undivided ones.
    if (score_products != nullptr)
      for (int32_t q = 0; q < P; ++q)
        for (int32_t p = 0; p < P; ++p)
          score_products->data[(int64_t(g) * P + q) * P * C + int64_t(g) * P + p] =
              FtF->data[int64_t(q) * P + p];
  }
  *GFI = gfi_sum / double(C);
  *SRMR = srmr_sum / double(C);
}

namespace {

// See mg_observed_fit_of_groups.
constexpr double kResidualShareFromMoments = 1.0 / 64.0;
// The largest sum of term magnitudes of S W, over columns of unit length,
// taken from the moments.
constexpr double kMomentTermBound = 64;

}  // namespace

// Results collect in local sums and in scratch, and the outputs are assigned after the last group
// has passed. A refusal at a late group therefore leaves the caller's values alone, although
// scratch has been overwritten.
bool mg_observed_fit_of_groups(const MgGroupCrossProducts& given, const DynArrayF64* W,
                               const DynArrayF64* A, int32_t J, int32_t P, int32_t C,
                               MgMomentDivisor divisor, const DynArrayF64* score_products,
                               double* GFI, double* SRMR, DynArrayF64* residual_corr,
                               MgFitScratch& scratch) {
  const int64_t PC = int64_t(P) * C;
  if (score_products != nullptr && (rows(score_products) != PC || cols(score_products) != PC)) return false;
  if (rows(W) != int64_t(J) * C || cols(W) != PC || rows(A) < PC || cols(A) < J) return false;
  DynArrayF64 *S = scratch.S, *Wg = scratch.Wg, *Ag = scratch.Fg, *FtF = scratch.FtF,
              *SW = scratch.SW, *EtE = scratch.E, *Ecorr = scratch.Ecorr;
  // Every group's correlations wait here until all groups have passed.
  DynArrayF64* corr = scratch.centred;
  // Earlier groups' correlations must survive the later groups' calls with the same scratch, so
  // nothing called in the loop may use scratch.centred.
  resize_2d(corr, int64_t(J) * C, J);
  resize_2d(EtE, J, J);
  double gfi_sum = 0, srmr_sum = 0;
  for (int32_t g = 0; g < C; ++g) {
    take_block(given.blocks.get(), int64_t(g) * J, 0, J, J, S);
    const double n = double(given.count[size_t(g)]);
    if (divisor == MgMomentDivisor::group_rows)
      for (int64_t k = 0, k_end = element_count(S); k < k_end; ++k) S->data[k] /= n;
    take_block(W, int64_t(g) * J, int64_t(g) * P, J, P, Wg);
    // Weights of cancelling terms (indicators all but collinear): the rows.
    if (!product_terms_within(S, Wg, kMomentTermBound)) return false;
    matmul_nonzero_terms(S, Wg, SW);
    if (score_products != nullptr) {
      // Supplied score products are undivided, so they need the same division as S; otherwise the
      // terms of E'E would be on different scales.
      take_block(score_products, int64_t(g) * P, int64_t(g) * P, P, P, FtF);
      if (divisor == MgMomentDivisor::group_rows)
        for (int64_t k = 0, k_end = element_count(FtF); k < k_end; ++k) FtF->data[k] /= n;
    } else {
      matmul_tn_nonzero_terms(Wg, SW, FtF);
    }
    if (!all_finite(S->data, element_count(S)) || !all_finite(FtF->data, element_count(FtF))) return false;
    take_block(A, int64_t(g) * P, 0, P, J, Ag);
    double gfi = 0, srmr = 0;
    mg_fit_gfi_srmr_from_moments(S, W, Ag, FtF, SW, J, P, &gfi, &srmr, scratch, g > 0);
    // The whole E'E from the terms the residual blocks took (G = S W C in
    // FC, C'(F'F)C in Sigma); the residuals' means are the data's, zero.
    const double *s = S->data, *gc = scratch.FC->data, *sigma = scratch.Sigma->data;
    // G and Sigma are read with their own row counts as strides, so neither has to have exactly J
    // rows. Both are valid only after the fit call above has filled them for this group.
    const int64_t lg = rows(scratch.FC.get()), lm = rows(scratch.Sigma.get());
    for (int64_t c = 0; c < J; ++c)
      for (int64_t r = 0; r < J; ++r)
        EtE->data[c * J + r] = ((s[c * J + r] - gc[c * lg + r]) - gc[r * lg + c]) + sigma[c * lm + r];
    for (int64_t j = 0; j < J; ++j) {
      const double residual = EtE->data[j * J + j];
      // The negated form also refuses NaN, for which a plain "less than" test would be false. With
      // a diagonal of 1 in S the limit is 0.015625: a residual of 0.02 passes and one of 0.01
      // sends the caller back to the rows.
      if (!(std::isfinite(residual) && residual >= kResidualShareFromMoments * s[j * J + j])) return false;
    }
    if (residual_corr != nullptr) {
      correlations_from_cross_products(EtE, nullptr, given.count[size_t(g)], Ecorr);
      for (int64_t c = 0; c < J; ++c)
        for (int64_t r = 0; r < J; ++r) corr->data[c * J * C + int64_t(g) * J + r] = Ecorr->data[c * J + r];
    }
    gfi_sum += gfi;
    srmr_sum += srmr;
  }
  *GFI = gfi_sum / double(C);
  *SRMR = srmr_sum / double(C);
  if (residual_corr != nullptr) {
    resize_2d(residual_corr, int64_t(J) * C, J);
    for (int64_t k = 0, k_end = element_count(corr); k < k_end; ++k) residual_corr->data[k] = corr->data[k];
  }
  return true;
}

}  // namespace velmora::basic
