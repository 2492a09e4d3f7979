// The observed sample of a run, from the set-up through the ALS to the INI
// record: at the fixed point every group's loadings and paths are its own
// least-squares coefficients, their averages the unweighted means over the
// groups and var_c / var_b their population variances.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include <velmora/runtime/run/engine_inputs.h>

#include "ml_arrays.h"
#include "ml_observed.h"
#include "ml_quality.h"
#include "ml_setup_run.h"

namespace velmora::multilevel {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int J = 6, P = 2;

void put(const std::vector<double>& v, int32_t m, int32_t n, runtime::DynArrayF64* out) {
  const int32_t size[2] = {m, n};
  runtime::copy_matrix(v.data(), size, 2, out);
}
MatrixXd matrix(const runtime::DynArrayF64* a) {
  MatrixXd m(runtime::rows(a), runtime::cols(a));
  for (int64_t e = 0; e < m.size(); ++e) m.data()[e] = a->data[e];
  return m;
}

struct ObservedRun {
  MlInputs in;
  MlRecords rec;
  MlRunState run;
  MlSampleFit fit;
  MlSampleStats stats;
  bool converged = false;
};

// Three groups of 40, 60 and 80 rows, taking turns in the data (codes 7, 3,
// 5). Indicators alternate between the components (j to j mod 2), the path
// 1 -> 2 is free and indicator 6 loads 0.5 on component 1, fixed.
void run_three_groups(ObservedRun& r, double moption = 0, double code = -999,
                      double ceps = 1e-12) {
  const int codes[3] = {7, 3, 5};
  std::vector<int> group_of;
  for (int g = 0, left[3] = {40, 60, 80}; int(group_of.size()) < 180; g = (g + 1) % 3)
    if (left[g]-- > 0) group_of.push_back(g);
  const int N = int(group_of.size());
  std::mt19937 gen(11);
  std::normal_distribution<double> normal;
  std::vector<double> Z(size_t(N) * J), G(static_cast<size_t>(N));
  for (int n = 0; n < N; ++n) {
    const int g = group_of[size_t(n)];
    G[size_t(n)] = codes[g];
    const double f1 = normal(gen), f2 = (0.4 + 0.15 * g) * f1 + 0.8 * normal(gen);
    for (int j = 0; j < J; ++j)
      Z[size_t(j) * N + n] = (0.6 + 0.1 * g + 0.04 * j) * (j % 2 == 0 ? f1 : f2) + 0.5 * normal(gen);
  }
  if (moption != 0)
    for (int n = 3; n < N; n += 17) Z[size_t(n % J) * N + n] = code;
  std::vector<double> W(size_t(J) * P, 0), C(size_t(P) * J, 0), B(size_t(P) * P, 0);
  for (int j = 0; j < J; ++j) {
    W[size_t(j % 2) * J + j] = 99;
    C[size_t(j) * P + j % 2] = 99;
  }
  C[size_t(5) * P + 0] = 0.5;
  B[size_t(1) * P + 0] = 99;
  put(Z, N, J, r.in.Z);
  put(G, N, 1, r.in.G);
  put(W, J, P, r.in.W);
  put(C, P, J, r.in.C);
  put(B, P, P, r.in.B);
  put({1, 1}, 1, P, r.in.Loadtype);
  put({0, 0}, 1, P, r.in.loc_scale);
  r.in.itmax = 1000;
  r.in.ceps = ceps;
  r.in.moption = moption;
  r.in.missing_value = code;
  ::testing::internal::CaptureStdout();
  ml_setup_run(r.in, r.rec, r.run);
  r.converged = ml_run_observed(r.run, r.rec, r.fit, r.stats);
  ::testing::internal::GetCapturedStdout();
}

double population_variance(const VectorXd& v) {
  return (v.array() - v.mean()).square().sum() / double(v.size());
}

TEST(ObservedSample, FixedPointOfThreeGroups) {
  ObservedRun r;
  run_three_groups(r, 0, -999, -1);
  // The steps need not lower the criterion: its first rise, after a few
  // iterations, would end a run at any tolerance, a few 1e-6 short of the
  // fixed point. So the loop runs to its limit here.
  EXPECT_EQ(r.fit.iterations, 1001);
  EXPECT_LT(std::abs(r.fit.improvement), 1e-12);
  const MlRunState& run = r.run;
  const MatrixXd Z = matrix(run.observed_z), W = matrix(r.rec.ini.W);
  const MatrixXd F = Z * W;
  EXPECT_LE((F - matrix(run.observed_F)).cwiseAbs().maxCoeff(), 1e-6);

  const MatrixXd Cpat = matrix(run.C_pattern), Bpat = matrix(run.B_pattern);
  const MatrixXd groups_C = matrix(r.stats.group_loadings), groups_B = matrix(r.stats.group_paths);
  const MatrixXd C_avg = matrix(r.rec.ini.C), B_avg = matrix(r.rec.ini.B);
  const MatrixXd var_c = matrix(r.rec.ini.var_c), var_b = matrix(r.rec.ini.var_b);
  // Column t of [C | B]: target z_t or F_t, free rows, fixed values.
  for (int t = 0; t < J + P; ++t) {
    const bool loading = t < J;
    const MatrixXd& pat = loading ? Cpat : Bpat;
    const int c = loading ? t : t - J;
    std::vector<int> idx;
    VectorXd fixed = VectorXd::Zero(P);
    for (int p = 0; p < P; ++p) {
      if (pat(p, c) >= 1) idx.push_back(p);
      else fixed(p) = pat(p, c);
    }
    if (idx.empty()) continue;
    MatrixXd coef(3, idx.size());
    for (int g = 0; g < 3; ++g) {
      const int first = int(run.group_ranges->data[g]) - 1;
      const int n = int(run.group_ranges->data[3 + g]) - first;
      const MatrixXd Fg = F.middleRows(first, n);
      const VectorXd y = (loading ? VectorXd(Z.col(t).segment(first, n)) : VectorXd(Fg.col(c))) - Fg * fixed;
      MatrixXd X(n, idx.size());
      for (size_t k = 0; k < idx.size(); ++k) X.col(k) = Fg.col(idx[k]);
      coef.row(g) = X.colPivHouseholderQr().solve(y).transpose();
      for (size_t k = 0; k < idx.size(); ++k) {
        const double group_value = loading ? groups_C(g * P + idx[k], c) : groups_B(g * P + idx[k], c);
        EXPECT_NEAR(group_value, coef(g, k), 1e-6) << "group " << g << " column " << t;
      }
    }
    for (size_t k = 0; k < idx.size(); ++k) {
      const VectorXd v = coef.col(k);
      EXPECT_NEAR(loading ? C_avg(idx[k], c) : B_avg(idx[k], c), v.mean(), 1e-6) << t;
      EXPECT_NEAR(loading ? var_c(idx[k], c) : var_b(idx[k], c), population_variance(v), 1e-6) << t;
      EXPECT_GT(population_variance(v), 1e-4);  // the groups do differ
    }
  }
  // The fixed loading keeps its value in every group, without variance.
  for (int g = 0; g < 3; ++g) EXPECT_EQ(groups_C(g * P + 0, 5), 0.5);
  EXPECT_EQ(var_c(0, 5), 0.0);
}

TEST(ObservedSample, RecordFieldsAndTheCompletedData) {
  ObservedRun r;
  run_three_groups(r);
  const MlIniRecord& ini = r.rec.ini;
  EXPECT_TRUE(ini.converged);
  EXPECT_EQ(ini.tolerance, 1e-12);
  EXPECT_EQ(ini.group_total, 3);
  EXPECT_NEAR(ini.FIT, 1 - r.fit.criterion / (J + P), 1e-15);
  // Z_imp is the data in the caller's row order.
  for (int64_t e = 0; e < runtime::element_count(r.in.Z.get()); ++e)
    EXPECT_EQ(ini.Z_imp->data[e], r.in.Z->data[e]);
  // The bootstrap starts from the observed averages and deviations.
  EXPECT_EQ(matrix(r.run.A_work).leftCols(J), matrix(ini.C));
  EXPECT_EQ(matrix(r.run.A_work).block(0, J + P, P, P), matrix(ini.B));
  EXPECT_EQ(matrix(r.run.D_work), matrix(r.fit.D));
  // Group values are group-major at the nonzero pattern entries: 7 loadings
  // (the fixed one included) and 1 path per group.
  EXPECT_EQ(runtime::cols(ini.mls.get()), 7 * 3);
  EXPECT_EQ(runtime::cols(ini.group_paths.get()), 3);
  EXPECT_EQ(ini.group_paths->data[1], matrix(r.stats.group_paths)(1 * P + 0, 1));
  EXPECT_EQ(runtime::element_count(r.run.weight_est.get()), 6);
  EXPECT_EQ(runtime::element_count(r.run.corr_est.get()), 1);

  // Mean substitution and least-squares imputation complete the data; the
  // observed cells keep their values.
  for (const double moption : {2.0, 3.0}) {
    SCOPED_TRACE(moption);
    ObservedRun m;
    run_three_groups(m, moption, -999);
    EXPECT_TRUE(m.converged);
    int imputed = 0;
    for (int64_t e = 0; e < runtime::element_count(m.in.Z.get()); ++e) {
      const double given = m.in.Z->data[e], completed = m.rec.ini.Z_imp->data[e];
      if (given == -999) {
        ++imputed;
        EXPECT_TRUE(std::isfinite(completed));
        EXPECT_LT(std::abs(completed), 10);
      } else {
        EXPECT_EQ(completed, given);
      }
    }
    EXPECT_GT(imputed, 5);
  }
}


// The quality fields on the three groups, whose codes are not sorted and
// whose rows take turns: everything N-row is in the caller's order.
TEST(ObservedSample, QualityMeasuresOfThreeGroups) {
  ObservedRun r;
  run_three_groups(r);
  const MlIniRecord& ini = r.rec.ini;
  const MatrixXd X = matrix(r.in.Z), W = matrix(ini.W);
  const int N = int(X.rows());
  const MatrixXd Xc = X.rowwise() - X.colwise().mean();
  const VectorXd sd = (Xc.colwise().squaredNorm() / N).cwiseSqrt();
  const MatrixXd Zs = Xc * (sd.cwiseInverse() / std::sqrt(double(N))).asDiagonal();

  const MatrixXd std_scores = matrix(ini.LV_score_std), cvx = matrix(ini.LV_score_cvx);
  EXPECT_LE((std_scores - Zs * W * std::sqrt(double(N))).cwiseAbs().maxCoeff(), 1e-9);
  for (int p = 0; p < P; ++p) EXPECT_NEAR(std_scores.col(p).squaredNorm(), N, 1e-9);
  MatrixXd Vn = sd.cwiseInverse().asDiagonal() * W;
  for (int p = 0; p < P; ++p) Vn.col(p) /= Vn.col(p).sum();
  EXPECT_LE((cvx - X * Vn).cwiseAbs().maxCoeff(), 1e-9);

  // Sample correlations below the diagonal, residual correlations above.
  const MatrixXd cc = matrix(ini.corr_corres), R = Zs.transpose() * Zs;
  const MatrixXd E = matrix(r.run.observed_residual_cross);
  for (int j = 0; j < J; ++j)
    for (int i = 0; i < J; ++i) {
      const double want = i == j ? 0 : i > j ? R(i, j) : E(i, j) / std::sqrt(E(i, i) * E(j, j));
      EXPECT_NEAR(cc(i, j), want, 1e-12) << i << "," << j;
    }
  EXPECT_EQ(cc(0, 0), 0.0);

  // Fornell-Larcker: lower triangular with root AVE on the diagonal.
  const MatrixXd flc = matrix(ini.FLC), L = matrix(ini.latentcorr);
  for (int j = 0; j < P; ++j)
    for (int i = 0; i < P; ++i)
      if (i == j) EXPECT_TRUE(std::isnan(flc(i, j)));  // the AVE of a shared indicator
      else EXPECT_EQ(flc(i, j), i > j ? L(i, j) : 0.0);

  // Only the first group slice can hold factors; with no canonical
  // component and one predictor of r2 it holds none either.
  for (const runtime::DynArrayF64* a : {ini.vifm.get(), ini.VIFs.get()}) {
    const int64_t slice = runtime::rows(a) * runtime::cols(a);
    ASSERT_EQ(runtime::element_count(a), 3 * slice);
    for (int64_t e = 0; e < 3 * slice; ++e) EXPECT_TRUE(std::isnan(a->data[e]));
  }
  // Indicator 6 loads on both components: AVE, alpha and rho are left out,
  // the dimension is not.
  for (int p = 0; p < P; ++p) {
    EXPECT_TRUE(std::isnan(ini.AVE->data[p]) && std::isnan(ini.Alpha->data[p]));
    EXPECT_TRUE(std::isnan(ini.rho->data[p]));
    EXPECT_EQ(ini.Dimension->data[p], 1);
  }
}

// The observed sample's indicator correlations, their correlations with the
// scores and the HTMT ratios come from the Z'Z the ALS summed: they agree
// with those the rows give, with complete data and with missing cells
// filled by the means (whose correlations still come from the rows).
TEST(ObservedSample, QualityFromTheProductsAsFromTheRows) {
  for (double moption : {0.0, 2.0}) {
    ObservedRun r;
    run_three_groups(r, moption);
    MlIniRecord rows;
    ml_quality_measures(r.run, r.fit, r.stats, rows);
    const MlIniRecord& ini = r.rec.ini;
    for (auto [got, want, what] : {std::tuple{ini.corr_corres.get(), rows.corr_corres.get(), "correlations"},
                                   std::tuple{ini.corZr.get(), rows.corZr.get(), "indicator-score correlations"},
                                   std::tuple{ini.HTMT.get(), rows.HTMT.get(), "HTMT"},
                                   std::tuple{ini.Matrix_HTMT.get(), rows.Matrix_HTMT.get(), "HTMT matrix"},
                                   std::tuple{ini.AVE.get(), rows.AVE.get(), "AVE"},
                                   std::tuple{ini.Dimension.get(), rows.Dimension.get(), "dimension"}}) {
      ASSERT_EQ(runtime::element_count(got), runtime::element_count(want)) << what;
      for (int64_t k = 0; k < runtime::element_count(want); ++k) {
        if (std::isnan(want->data[k])) EXPECT_TRUE(std::isnan(got->data[k])) << what << " " << k;
        else EXPECT_NEAR(got->data[k], want->data[k], 1e-13) << moption << " " << what << " " << k;
      }
    }
  }
}

// Reliability on four rows: r1 holds two members of correlation 0.8, r2 one
// member, r3 two uncorrelated members.
TEST(QualityMeasures, ReliabilityOfSmallBlocks) {
  MlRunState run;
  run.N = 4, run.J = 5, run.P = 3, run.C = 1;
  put({1, 2, 3, 4, 1, 3, 2, 4, 2, 0, 1, 5, 1, -1, 1, -1, 1, 1, -1, -1}, 4, 5, run.data_sorted);
  copy_array(run.data_sorted, run.observed_z);
  put({1, 2, 3, 4}, 4, 1, run.row_order);
  std::vector<double> Cp(15, 0), Wp(15, 0);
  for (auto [p, j] : {std::pair{0, 0}, {0, 1}, {1, 2}, {2, 3}, {2, 4}}) {
    Cp[size_t(j) * 3 + p] = 99;
    Wp[size_t(p) * 5 + j] = 99;
  }
  put(Cp, 3, 5, run.C_pattern);
  put(Wp, 5, 3, run.W_pattern);
  put(std::vector<double>(9, 0), 3, 3, run.B_pattern);
  put({1, 1, 1}, 1, 3, run.Loadtype);
  MlSampleFit fit;
  MlSampleStats stats;
  put(Wp, 5, 3, fit.W);
  put(Cp, 3, 5, fit.C_avg);
  put(std::vector<double>(9, 0), 3, 3, fit.B_avg);
  put(std::vector<double>(12, 0.5), 4, 3, fit.F);
  put(std::vector<double>(25, 1), 5, 5, fit.residual_cross);
  put({0.3, 0.4, 0.55, 0.6, 0.7}, 1, 5, stats.R2m);
  put(std::vector<double>(9, 0), 3, 3, stats.L);
  MlIniRecord ini;
  ml_quality_measures(run, fit, stats, ini);

  EXPECT_NEAR(ini.Alpha->data[0], 2 * 0.8 / 1.8, 1e-15);
  EXPECT_EQ(ini.AVE->data[1], 0.55);
  EXPECT_TRUE(std::isnan(ini.Alpha->data[1]));
  EXPECT_EQ(ini.Dimension->data[2], 0);
  EXPECT_EQ(ini.Dimension->data[0], 1);
}

}  // namespace
}  // namespace velmora::multilevel
