// Quality measures of the observed sample of an interaction run: the
// reliabilities of the measurement model, the structural measures over the
// components and product terms, the imputed data and the observed values
// that head the bootstrap tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <velmora/runtime/stats/reductions.h>

#include "lint_driver_fixture.h"
#include "lint_quality.h"

namespace {

using namespace velmora::testing;

TEST(LintQuality, ReliabilityOfKnownMembers) {
  LintModel m;
  m.N = 96;
  LintRun r(m);
  r.go();
  // Three members with every pairwise correlation 0.5: a common column
  // plus one of its own, all four orthogonal, centred and of equal length
  // (columns of a Hadamard matrix of order 8, repeated).
  const int8_t H[8][4] = {{1, 1, 1, 1},   {-1, 1, -1, 1},  {1, -1, -1, 1}, {-1, -1, 1, 1},
                          {1, 1, 1, -1},  {-1, 1, -1, -1}, {1, -1, -1, -1}, {-1, -1, 1, -1}};
  for (int32_t i = 1; i <= m.N; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      elem(r.run.grouped_data.get(), i, j) = H[(i - 1) % 8][3] + H[(i - 1) % 8][j - 1];
  // Loadings of 0.8 on the first component.
  for (int32_t j = 1; j <= 3; ++j) elem(r.run.Ab.get(), 1, j) = 0.8;
  vi::lint_observed_quality(r.in, r.run, r.rec.ini);
  const vi::LintIniRecord& ini = r.rec.ini;
  EXPECT_NEAR(elem(ini.Alpha, 1, 1), 0.75, 1e-14);
  EXPECT_EQ(elem(ini.Dimension, 1, 1), 1);
  EXPECT_DOUBLE_EQ(elem(ini.rho, 1, 1), 0.8421052631578947);
}

TEST(LintQuality, MeasurementAndStructuralMeasures) {
  LintRun r;
  put(r.in.Loadtype, {1, 3}, {1, 1, 0});
  r.go();
  const vi::LintIniRecord& ini = r.rec.ini;
  const vi::LintRunState& run = r.run;
  ASSERT_TRUE(ini.converged);
  const int32_t P = 3, NP = 4, J = 9;
  // A component without loadings has no reliabilities; its members have
  // VIFs and no R2.
  for (const DynArrayF64* a : {ini.AVE, ini.Alpha, ini.rho, ini.Dimension}) {
    EXPECT_TRUE(std::isnan(elem(a, 1, 3)));
    EXPECT_FALSE(std::isnan(elem(a, 1, 1)));
  }
  for (int32_t j = 7; j <= 9; ++j) {
    EXPECT_EQ(elem(ini.R2M, 1, j), 0);
    EXPECT_TRUE(std::isfinite(elem(ini.VIFm, j, 3, 1)));
    EXPECT_TRUE(std::isnan(elem(ini.VIFm, j, 1, 1)));
  }
  // Fornell-Larcker: root AVE on the diagonal, component correlations
  // below, 0 above.
  ASSERT_EQ(rows(ini.FLC), P);
  for (int32_t c = 1; c <= P; ++c)
    for (int32_t i = 1; i <= P; ++i) {
      const double v = elem(ini.FLC, i, c);
      if (i == c && c < 3) EXPECT_EQ(v, std::sqrt(elem(ini.AVE, 1, c)));
      else if (i == c) EXPECT_TRUE(std::isnan(v));
      else if (i > c) EXPECT_EQ(v, elem(ini.latentcorr, i, c));
      else EXPECT_EQ(v, 0);
    }
  // Over the components and the product term.
  ASSERT_EQ(rows(ini.latentcorr), NP);
  ArrayHolder<double> R;
  column_correlations(run.F, R);
  EXPECT_EQ(values(ini.latentcorr), values(R));
  ASSERT_EQ(rows(ini.B), NP);
  ASSERT_EQ(rows(ini.fsquared), NP);
  for (int32_t r2 = 1; r2 <= NP; ++r2)
    for (int32_t k = 1; k <= NP; ++k) {
      const double b = elem(ini.B, r2, k);
      EXPECT_EQ(elem(ini.fsquared, k, r2), b * b / (1 - b * b));
    }
  ASSERT_EQ(cols(ini.R2_s), NP);
  for (int32_t k : {1, 2, 4}) EXPECT_EQ(elem(ini.R2_s, 1, k), 0);
  EXPECT_GT(elem(ini.R2_s, 1, 3), 0);
  for (int32_t r2 = 1; r2 <= NP; ++r2)
    for (int32_t k = 1; k <= NP; ++k)
      EXPECT_EQ(std::isfinite(elem(ini.VIFs, r2, k, 1)), k == 3 && r2 != 3) << r2 << " " << k;
  // Scores, correlations with the indicators, HTMT of the three components.
  ASSERT_EQ(cols(ini.LV_score_std), P);
  for (int32_t i = 1; i <= r.run.N; ++i) EXPECT_EQ(elem(ini.LV_score_std, i, 2), elem(run.F.get(), i, 2));
  ASSERT_EQ(cols(ini.corZr), P);
  double zf = 0;
  for (int32_t i = 1; i <= run.N; ++i) zf += elem(run.est_data.get(), i, 4) * elem(run.F.get(), i, 2);
  EXPECT_NEAR(elem(ini.corZr, 4, 2), zf / run.N, 1e-13);
  EXPECT_EQ(rows(ini.HTMT), 3);
  EXPECT_EQ(cols(ini.LV_MEAN_cvx), P);
  EXPECT_GT(elem(ini.LV_VAR_cvx, 1, 1), 0);
  EXPECT_EQ(cols(ini.corr_corres), J);
  // The observed values of the tables: paths by source, correlations below
  // the diagonal column by column.
  EXPECT_EQ(values(run.est_B), (std::vector<double>{elem(ini.B, 1, 3), elem(ini.B, 2, 3), elem(ini.B, 4, 3)}));
  ASSERT_EQ(element_count(run.est_CORF.get()), 6);
  EXPECT_EQ(run.est_CORF->data[2], elem(ini.latentcorr, 4, 1));
  EXPECT_EQ(run.est_CORF->data[3], elem(ini.latentcorr, 3, 2));
  EXPECT_EQ(element_count(run.est_C.get()), 6);
  EXPECT_EQ(run.est_C->data[5], elem(ini.C, 2, 6));
}

// Rows 3, 8, 21 and 26 hold the missing code in one cell each.
TEST(LintQuality, ImputedDataComeBackInDataOrder) {
  const int32_t incomplete[4] = {3, 8, 21, 26};
  for (const double moption : {0.0, 1.0, 2.0, 3.0}) {
    LintRun r;
    r.in.moption = moption;
    if (moption > 0) {
      elem(r.in.Z.get(), 3, 1) = -9999;
      elem(r.in.Z.get(), 8, 3) = -9999;
      elem(r.in.Z.get(), 21, 4) = -9999;
      elem(r.in.Z.get(), 26, 2) = -9999;
    }
    const std::vector<double> Z = values(r.in.Z);
    r.go();
    EXPECT_TRUE(r.rec.ini.converged) << moption;
    const DynArrayF64* Zi = r.rec.ini.Z_imp;
    int32_t out = 0;
    for (int32_t i = 1; i <= 100; ++i) {
      const bool dropped = moption == 1 && std::count(incomplete, incomplete + 4, i) > 0;
      if (dropped) continue;
      ++out;
      for (int32_t j = 1; j <= 9; ++j) {
        const double v = Z[size_t(j - 1) * 100 + i - 1], got = elem(Zi, out, j);
        if (v != -9999) {
          EXPECT_EQ(got, v) << moption << " row " << i << " col " << j;
        } else if (moption == 2) {
          double sum = 0;
          int n = 0;
          for (int32_t k = 0; k < 100; ++k)
            if (Z[size_t(j - 1) * 100 + k] != -9999) sum += Z[size_t(j - 1) * 100 + k], ++n;
          EXPECT_NEAR(got, sum / n, 1e-12) << i;
        } else {
          EXPECT_TRUE(std::isfinite(got) && got != -9999) << moption << " " << i;
        }
      }
    }
    EXPECT_EQ(rows(Zi), out) << moption;
  }
}

}  // namespace
