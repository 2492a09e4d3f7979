// Fit measures of one sample: FIT and its parts from the residual sums, and
// GFI, SRMR and the residual correlations from the data and the estimates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_fit.h"
#include "mg_fit_moments.h"
#include "mg_product_nonzero.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

void set_matrix(DynArrayF64* a, int32_t m, int32_t n, std::vector<double> v) {
  resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

TEST(FitValues, FitItsPartsAndTheAdjustedFit) {
  // Two groups, J = 2, P = 1: rows are groups, indicators first.
  ArrayHolder<double> res, R2m, R2s;
  set_matrix(res, 2, 3, {0.2, 0.1, 0.4, 0.3, 0.5, 0.6});
  const double f = 0.2 + 0.1 + 0.4 + 0.3 + 0.5 + 0.6;
  const vb::MgFitValues v = vb::mg_fit_values(res, f, 2, 1, 2, 20, 5, R2m, R2s);
  EXPECT_DOUBLE_EQ(v.FIT, 1.0 - f / (2 * 3));
  EXPECT_DOUBLE_EQ(v.AFIT, 1.0 - (1.0 - v.FIT) * 20 / (20 - 5));
  // Means over groups of each group's mean R2.
  EXPECT_DOUBLE_EQ(v.FITm, ((0.8 + 0.6) / 2 + (0.9 + 0.7) / 2) / 2);
  EXPECT_DOUBLE_EQ(v.FITs, (0.5 + 0.4) / 2);
  EXPECT_DOUBLE_EQ(elem(R2m.get(), 2, 1), 0.9);
  EXPECT_DOUBLE_EQ(elem(R2s.get(), 1, 1), 0.5);
}

TEST(FitValues, OneGroupFitmIsTheMeanIndicatorR2) {
  ArrayHolder<double> res, R2m, R2s;
  set_matrix(res, 1, 5, {0.1, 0.25, 0.4, 0.7, 0.2});
  const vb::MgFitValues v = vb::mg_fit_values(res, 1.65, 3, 2, 1, 30, 6, R2m, R2s);
  EXPECT_DOUBLE_EQ(v.FITm, (0.9 + 0.75 + 0.6) / 3);
  EXPECT_DOUBLE_EQ(v.FITs, (0.3 + 0.8) / 2);
  EXPECT_DOUBLE_EQ(v.FIT, 1.0 - 1.65 / 5);
}

TEST(FitValues, DegenerateSizesGiveNaNOrInfinity) {
  ArrayHolder<double> res, R2m, R2s;
  set_matrix(res, 1, 2, {0.5, 0.5});
  const vb::MgFitValues v = vb::mg_fit_values(res, 1.0, 0, 2, 1, 6, 6, R2m, R2s);
  EXPECT_TRUE(std::isnan(v.FITm));
  EXPECT_TRUE(std::isinf(v.AFIT) || std::isnan(v.AFIT));
}

TEST(FitValues, UnexplainedColumnsAreZeroedInEveryGroup) {
  ArrayHolder<double> R2m, R2s;
  ArrayHolder<uint8_t> no_loading(1), no_incoming(1);
  set_matrix(R2m, 2, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  set_matrix(R2s, 2, 2, {0.7, 0.8, 0.9, 0.95});
  resize_1d(no_loading.get(), 3);
  resize_1d(no_incoming.get(), 2);
  const uint8_t nl[] = {0, 1, 0}, ni[] = {1, 0};
  for (int k = 0; k < 3; ++k) no_loading->data[k] = nl[k];
  for (int k = 0; k < 2; ++k) no_incoming->data[k] = ni[k];
  vb::mg_zero_unexplained_r2(R2m, R2s, no_loading, no_incoming);
  EXPECT_EQ((std::vector<double>(R2m->data, R2m->data + 6)), (std::vector<double>{0.1, 0.2, 0, 0, 0.5, 0.6}));
  EXPECT_EQ((std::vector<double>(R2s->data, R2s->data + 4)), (std::vector<double>{0, 0, 0.9, 0.95}));
}

// Five rows of (1,2,0), (2,1,1), (3,4,1), (4,3,3), (5,6,2), each column
// centred and scaled to unit length.
const double kZ[5][3] = {{-0.6324555320336758, -0.31192514694602186, -0.6139406135149204},
                         {-0.3162277660168379, -0.5718627694010401, -0.1754116038614058},
                         {0.0, 0.20795009796401448, -0.1754116038614058},
                         {0.3162277660168379, -0.051987524491003675, 0.7016464154456232},
                         {0.6324555320336758, 0.7278253428740508, 0.2631174057921088}};

// Block layout of `groups` copies of the 5 x 3 data, with weights W_g
// (3 x 2) for group g and loadings [0.9 0.8 0; 0 0 0.7] and path 1 -> 2.
struct GfiFixture {
  ArrayHolder<double> Z, W, A, resid;
  double ranges[4] = {};
  int32_t range_size[2] = {0, 2};
  GfiFixture(const std::vector<std::vector<double>>& weights) {
    const int32_t C = int32_t(weights.size()), J = 3, P = 2;
    resize_2d(Z.get(), 5 * C, J * C);
    resize_2d(W.get(), J * C, P * C);
    resize_2d(A.get(), P * C, J + P);
    for (int64_t k = 0; k < element_count(Z.get()); ++k) Z->data[k] = 0;
    for (int64_t k = 0; k < element_count(W.get()); ++k) W->data[k] = 0;
    for (int64_t k = 0; k < element_count(A.get()); ++k) A->data[k] = 0;
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t j = 0; j < J; ++j) elem(Z.get(), g * 5 + r + 1, g * J + j + 1) = kZ[r][j];
      for (int32_t k = 0; k < J * P; ++k) elem(W.get(), g * J + k % J + 1, g * P + k / J + 1) = weights[g][k];
      elem(A.get(), g * P + 1, 1) = 0.9;
      elem(A.get(), g * P + 1, 2) = 0.8;
      elem(A.get(), g * P + 2, 3) = 0.7;
      elem(A.get(), g * P + 1, J + 2) = 0.5;
      ranges[g] = g * 5 + 1;
      ranges[C + g] = g * 5 + 5;
    }
    range_size[0] = C;
  }
};

// Weights column-major: indicators 1, 2 form component 1, indicator 3 forms
// component 2; in the second set indicator 2 also forms component 2, which
// merges all three into one residual block.
const std::vector<double> kSeparate = {0.6, 0.5, 0, 0, 0, 1.0};
const std::vector<double> kOverlapping = {0.6, 0.5, 0, 0, 0.4, 1.0};
// Computed by hand (plain sums over the 3 x 3 matrices of the case).
const double kGfiSeparate = 0.9115989702382258, kSrmrSeparate = 0.2492722182587523;
const double kGfiOverlapping = 0.9809223817324683, kSrmrOverlapping = 0.12165221389869019;

TEST(GfiSrmr, HandComputedThreeByThreeCase) {
  GfiFixture fx({kSeparate});
  double gfi = -1, srmr = -1;
  vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 1, fx.ranges, fx.range_size, &gfi, &srmr, fx.resid);
  EXPECT_NEAR(gfi, kGfiSeparate, 1e-14);
  EXPECT_NEAR(srmr, kSrmrSeparate, 1e-14);
  ASSERT_EQ(rows(fx.resid.get()), 3);
  ASSERT_EQ(cols(fx.resid.get()), 3);
  EXPECT_NEAR(elem(fx.resid.get(), 1, 2), -0.9298868962094562, 1e-13);
  EXPECT_NEAR(elem(fx.resid.get(), 1, 3), 0.7291681536799445, 1e-13);
  EXPECT_NEAR(elem(fx.resid.get(), 2, 2), 1.0, 1e-14);
}

TEST(GfiSrmr, AnIndicatorOnTwoComponentsMergesTheirResidualBlocks) {
  GfiFixture fx({kOverlapping});
  double gfi = 0, srmr = 0;
  vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 1, fx.ranges, fx.range_size, &gfi, &srmr, fx.resid);
  EXPECT_NEAR(gfi, kGfiOverlapping, 1e-14);
  EXPECT_NEAR(srmr, kSrmrOverlapping, 1e-14);
}

TEST(GfiSrmr, GroupsAreAveragedWithoutWeights) {
  GfiFixture fx({kSeparate, kOverlapping});
  double gfi = 0, srmr = 0;
  vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 2, fx.ranges, fx.range_size, &gfi, &srmr, fx.resid);
  // The residual blocks come from the first group's weights, so group 2
  // keeps the separate blocks: by hand 0.965222741465781 and 0.15081206871024014.
  EXPECT_NEAR(gfi, (kGfiSeparate + 0.965222741465781) / 2, 1e-14);
  EXPECT_NEAR(srmr, (kSrmrSeparate + 0.15081206871024014) / 2, 1e-14);
  ASSERT_EQ(rows(fx.resid.get()), 6);
  ASSERT_EQ(cols(fx.resid.get()), 3);
  EXPECT_NEAR(elem(fx.resid.get(), 4, 1), 1.0, 1e-14);
  EXPECT_NEAR(elem(fx.resid.get(), 1, 2), -0.9298868962094562, 1e-13);
}

// The scores and F'F a single group's pass formed from the same data and
// weights give the bits the fit would form itself, and one fit takes them.
TEST(GfiSrmr, ScoresGivenByThePassGiveTheSameBits) {
  for (const auto& weights : {kSeparate, kOverlapping}) {
    GfiFixture fx({weights});
    ArrayHolder<double> F, FtF, resid;
    vb::matmul_nonzero_terms(fx.Z, fx.W, F);
    matmul_tn(F, F, FtF);
    vb::MgFitScratch with, without;
    with.given_scores = F;
    with.given_score_products = FtF;
    double gfi[2], srmr[2];
    vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 1, fx.ranges, fx.range_size, &gfi[0], &srmr[0], fx.resid, with);
    vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 1, fx.ranges, fx.range_size, &gfi[1], &srmr[1], resid, without);
    EXPECT_EQ(with.given_scores, nullptr);
    EXPECT_EQ(0, std::memcmp(&gfi[0], &gfi[1], sizeof(double)));
    EXPECT_EQ(0, std::memcmp(&srmr[0], &srmr[1], sizeof(double)));
    EXPECT_EQ(0, std::memcmp(fx.resid->data, resid->data, sizeof(double) * 9));
  }
}

// The moments of a single group (Z'Z, F'F = W'(Z'Z)W) give the row forms'
// GFI and SRMR up to rounding, for separate and merged residual blocks, with
// loadings that are not the scores' least-squares coefficients.
TEST(GfiSrmr, MomentsOfOneGroupAgreeWithItsRows) {
  for (const auto& weights : {kSeparate, kOverlapping}) {
    GfiFixture fx({weights});
    ArrayHolder<double> S, SW, FtF;
    matmul_tn(fx.Z, fx.Z, S);
    vb::matmul_nonzero_terms(S, fx.W, SW);
    matmul_tn(fx.W, SW, FtF);
    vb::MgFitScratch scratch;
    double rows_gfi = 0, rows_srmr = 0, gfi = -1, srmr = -1;
    vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 1, fx.ranges, fx.range_size, &rows_gfi, &rows_srmr,
                        nullptr, scratch);
    vb::mg_fit_gfi_srmr_from_moments(S, fx.W, fx.A, FtF, SW, 3, 2, &gfi, &srmr, scratch);
    EXPECT_NEAR(gfi, rows_gfi, 1e-13 * std::fabs(rows_gfi));
    EXPECT_NEAR(srmr, rows_srmr, 1e-13 * std::fabs(rows_srmr));
  }
  GfiFixture fx({kSeparate});
  ArrayHolder<double> S, SW, FtF;
  matmul_tn(fx.Z, fx.Z, S);
  vb::matmul_nonzero_terms(S, fx.W, SW);
  matmul_tn(fx.W, SW, FtF);
  vb::MgFitScratch scratch;
  double gfi = 0, srmr = 0;
  vb::mg_fit_gfi_srmr_from_moments(S, fx.W, fx.A, FtF, SW, 3, 2, &gfi, &srmr, scratch);
  EXPECT_NEAR(gfi, kGfiSeparate, 1e-14);
  EXPECT_NEAR(srmr, kSrmrSeparate, 1e-14);
}

// Each group's Z_g'Z_g as an estimation leaves them, over the fixture's rows.
void fill_given(const GfiFixture& fx, int32_t C, vb::MgGroupCrossProducts& given) {
  const int32_t J = 3;
  ArrayHolder<double> Zg, S;
  resize_2d(given.blocks.get(), J * C, J);
  given.first.assign(size_t(C), 0);
  given.count.assign(size_t(C), 5);
  for (int32_t g = 0; g < C; ++g) {
    resize_2d(Zg.get(), 5, J);
    for (int32_t j = 1; j <= J; ++j)
      for (int32_t r = 1; r <= 5; ++r) elem(Zg.get(), r, j) = elem(fx.Z.get(), g * 5 + r, g * J + j);
    matmul_tn(Zg, Zg, S);
    for (int32_t c = 1; c <= J; ++c)
      for (int32_t r = 1; r <= J; ++r) elem(given.blocks.get(), g * J + r, c) = elem(S.get(), r, c);
    given.first[size_t(g)] = g * 5;
  }
  given.filled = true;
}

// Several groups from their moments: the row form's GFI and SRMR up to
// rounding under both divisors, the residual blocks of every group taken from
// the first group's weights (the hand values of the unweighted mean), and
// F_g'F_g on the diagonal blocks of the score products.
TEST(GfiSrmr, GroupsFromTheirMomentsAgreeWithTheirRows) {
  const vb::MgMomentDivisor divisors[] = {vb::MgMomentDivisor::none,
                                          vb::MgMomentDivisor::group_rows};
  for (vb::MgMomentDivisor divisor : divisors) {
    GfiFixture fx({kSeparate, kOverlapping});
    vb::MgFitScratch rows_scratch, scratch;
    double rows_gfi = 0, rows_srmr = 0, gfi = -1, srmr = -1;
    vb::mg_fit_gfi_srmr(fx.Z, fx.W, fx.A, 3, 2, 2, fx.ranges, fx.range_size, &rows_gfi, &rows_srmr,
                        nullptr, rows_scratch, divisor);
    fill_given(fx, 2, scratch.given);
    ASSERT_TRUE(vb::mg_cross_products_cover_groups(scratch.given, 3, 2, fx.ranges, fx.range_size));
    ArrayHolder<double> products;
    vb::mg_fit_gfi_srmr_of_groups(scratch.given, fx.W, fx.A, 3, 2, 2, divisor, &gfi, &srmr, scratch,
                                  products);
    EXPECT_NEAR(gfi, rows_gfi, 1e-13 * std::fabs(rows_gfi));
    EXPECT_NEAR(srmr, rows_srmr, 1e-13 * std::fabs(rows_srmr));
    if (divisor == vb::MgMomentDivisor::none) {
      EXPECT_NEAR(gfi, (kGfiSeparate + 0.965222741465781) / 2, 1e-14);
      EXPECT_NEAR(srmr, (kSrmrSeparate + 0.15081206871024014) / 2, 1e-14);
    }
    ArrayHolder<double> F, FtF;
    vb::matmul_nonzero_terms(fx.Z, fx.W, F);
    matmul_tn(F, F, FtF);
    const double n = divisor == vb::MgMomentDivisor::none ? 1.0 : 5.0;
    ASSERT_EQ(rows(products.get()), 4);
    ASSERT_EQ(cols(products.get()), 4);
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t r = 1; r <= 4; ++r) {
        const bool same_group = (r - 1) / 2 == (c - 1) / 2;
        const double want = same_group ? elem(FtF.get(), r, c) / n : 0.0;
        EXPECT_NEAR(elem(products.get(), r, c), want, 1e-13 * std::max(1.0, std::fabs(want)))
            << r << " " << c;
      }
  }
}

// Cross-products summed over other rows than a group's range, or for other
// groups, are not the fit's to take.
TEST(GfiSrmr, MomentsServeOnlyTheRowsTheyWereSummedOver) {
  GfiFixture fx({kSeparate, kOverlapping});
  struct Case {
    const char* name;
    void (*spoil)(vb::MgGroupCrossProducts&);
  };
  const Case cases[] = {
      {"as summed", [](vb::MgGroupCrossProducts&) {}},
      {"not filled", [](vb::MgGroupCrossProducts& g) { g.filled = false; }},
      {"other first row", [](vb::MgGroupCrossProducts& g) { g.first[1] = 4; }},
      {"fewer rows", [](vb::MgGroupCrossProducts& g) { g.count[0] = 4; }},
      {"one group only", [](vb::MgGroupCrossProducts& g) {
         g.first.resize(1);
         g.count.resize(1);
       }},
  };
  for (const Case& c : cases) {
    vb::MgGroupCrossProducts given;
    fill_given(fx, 2, given);
    c.spoil(given);
    EXPECT_EQ(vb::mg_cross_products_cover_groups(given, 3, 2, fx.ranges, fx.range_size),
              std::string(c.name) == "as summed")
        << c.name;
  }
}

}  // namespace
