// With one group the multilevel ALS runs the steps of engine_basic's
// single-group ALS: its start pass and k iterations are engine_basic's k
// iterations and closing pass. At a fixed iteration count the two agree,
// and so do the fit values that both define alike.
#include <gtest/gtest.h>

#include <velmora/runtime/model/free_parameter_list.h>

#include "mg_als_single_group.h"
#include "mg_fit.h"
#include "mg_quality.h"
#include "mg_setup_run.h"
#include "ml_als_fixture.h"
#include "ml_quality.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel::testing {
namespace {

// The fields hold only what the comparisons read. The counters are doubles because
// mg_als_single_group writes them through double pointers.
struct BasicFit {
  MatrixXd W, A, residual_ss;
  double criterion = 0, iterations = 0, improvement = 0;
};

// The same model in engine_basic's layout: A = [C | B] (P x (J+P)).
BasicFit basic_fit(const reference::Model& m, double itmax, double ceps) {
  // In m.Ap and m.A the loadings fill the first J columns and the paths start at column J + P. The
  // P columns between them are skipped, so the joined matrix is P x (J+P).
  const int J = m.J, P = m.P;
  MatrixXd pattern(P, J + P), start(P, J + P);
  pattern << m.Ap.leftCols(J), m.Ap.block(0, J + P, P, P);
  start << m.A.leftCols(J), m.A.block(0, J + P, P, P);
  ArrayHolder<double> Z, Wp, Lp, W, A, V, L, T, ls, F, rs;
  to_array(m.Z, Z); to_array(m.Wp, Wp); to_array(pattern, Lp); to_array(m.W, W);
  to_array(start, A); to_array(m.V, V);
  // Both L and the 1 x P row of zeros must have their full size before the call.
  to_array(MatrixXd::Identity(J + P, J + P), L);
  to_array(MatrixXd::Zero(1, P), ls);
  double labelled = 0, largest = 0;
  // T is derived from the joined pattern Lp, so it has to be filled before the ALS gets both.
  runtime::list_free_parameters(Lp, T, &labelled, &largest);
  BasicFit out;
  basic::mg_als_single_group(Z, Wp, Lp, W, A, V, L, T, J, P, itmax, ceps, ls, F, &out.criterion,
                             rs, &out.iterations, &out.improvement);
  // W and A carried the start values into the call and come back holding the estimates, so they
  // are read only afterwards. The model m itself is const and can serve both engines.
  out.W = from_array(W);
  out.A = from_array(A);
  out.residual_ss = from_array(rs);
  return out;
}

TEST(OneGroupAgainstEngineBasic, SameEstimatesAtAFixedIterationCount) {
  for (const int N : {100, 1000}) {
    SCOPED_TRACE(N);
    const reference::Model m = build({"one group", {N}});
    const int J = m.J, P = m.P;
    // The tolerance of -1 keeps the convergence stop out of play, so both engines run to the limit
    // of 30 and can be held to 1e-12.
    const Fit ml = fit(m, 30, -1);
    const BasicFit mg = basic_fit(m, 30, -1);
    EXPECT_EQ(ml.iterations, mg.iterations);
    expect_close(ml.W, mg.W, 1e-12, "W");
    expect_close(ml.C_avg, mg.A.leftCols(J), 1e-12, "loadings");
    expect_close(ml.B_avg, mg.A.rightCols(P), 1e-12, "paths");
    // The bound scales with the criterion, which makes this a relative comparison.
    EXPECT_NEAR(ml.criterion, mg.criterion, 1e-12 * mg.criterion);
    expect_close(ml.residual_ss, mg.residual_ss, 1e-12, "residual_ss");

    // The fit values: engine_basic counts n_w + n_c + n_b parameters, this
    // engine n_w + 2 (n_c + n_b) for its one group.
    MlRunState run;
    run.J = J; run.P = P; run.C = 1;
    run.cell_count = double(N) * J;
    // With these counts the multilevel side gets 6 + 2 * 7 = 20 parameters and engine_basic 6 + 7
    // = 13.
    const double n_w = 6, n_cb = 7;
    run.parameter_count = n_w + 2 * n_cb;
    MatrixXd Cp = m.Ap.leftCols(J), Bp = m.Ap.block(0, J + P, P, P);
    to_array(Cp, run.C_pattern);
    to_array(Bp, run.B_pattern);
    MlSampleFit sample;
    to_array(ml.C_avg, sample.C_avg); to_array(ml.B_avg, sample.B_avg);
    to_array(ml.dC, sample.dC); to_array(ml.dB, sample.dB); to_array(ml.F, sample.F);
    to_array(ml.residual_ss, sample.residual_ss);
    sample.criterion = ml.criterion;
    MlSampleStats stats;
    ml_sample_statistics(run, sample, stats);

    ArrayHolder<double> res, R2m, R2s;
    to_array(mg.residual_ss, res);
    // FIT, FITm and FITs are compared although the two sides were given 20 and 13 parameters, so
    // they must not depend on that count.
    const basic::MgFitValues v = basic::mg_fit_values(res, mg.criterion, J, P, 1, run.cell_count,
                                                      n_w + n_cb, R2m, R2s);
    EXPECT_NEAR(stats.FIT, v.FIT, 1e-12);
    EXPECT_NEAR(stats.FITm, v.FITm, 1e-12);
    EXPECT_NEAR(stats.FITs, v.FITs, 1e-12);
    expect_close(from_array(stats.R2m), from_array(R2m), 1e-12, "R2m");
    expect_close(from_array(stats.R2s), from_array(R2s), 1e-12, "R2s");
    // AFIT does depend on the count, so engine_basic is called again with 20. This call writes R2m
    // and R2s anew, after they have been compared.
    const basic::MgFitValues same_count = basic::mg_fit_values(
        res, mg.criterion, J, P, 1, run.cell_count, run.parameter_count, R2m, R2s);
    EXPECT_NEAR(stats.AFIT, same_count.AFIT, 1e-12);
    // Guards the check above: if AFIT ignored the parameter count, that check would pass without
    // showing anything.
    EXPECT_GT(std::abs(stats.AFIT - v.AFIT), 1e-6);
  }
}

TEST(OneGroupAgainstEngineBasic, IterationCountsDifferByAtMostOne) {
  const reference::Model m = build({"one group", {500}});
  // Here the tolerance can end the run before 300 iterations. The engines may stop one pass apart,
  // so the weights are held only to 1e-6.
  const Fit ml = fit(m, 300, 1e-10);
  const BasicFit mg = basic_fit(m, 300, 1e-10);
  EXPECT_LE(std::abs(ml.iterations - mg.iterations), 1);
  expect_close(ml.W, mg.W, 1e-6, "W");
}


// The quality measures both engines define alike, from the same one-group
// estimates: component 1 taken as canonical for the measurement VIFs.
TEST(OneGroupAgainstEngineBasic, SameQualityMeasures) {
  const reference::Model m = build({"one group", {300}});
  const int J = m.J, P = m.P, N = int(m.Z.rows());
  const Fit ml = fit(m, 30, -1);
  const MatrixXd Cp = m.Ap.leftCols(J), Bp = m.Ap.block(0, J + P, P, P);
  MatrixXd loadtype = MatrixXd::Ones(1, P), order(N, 1), ranges(1, 2);
  loadtype(0, 0) = 0;
  // Row numbers are 1-based and in their original order, and the single range runs from 1 to N
  // inclusive: for 300 rows, 1 to 300.
  for (int n = 0; n < N; ++n) order(n, 0) = n + 1;
  ranges << 1, N;

  MlRunState run;
  run.N = N; run.J = J; run.P = P; run.C = 1;
  // The order is the identity, so the sorted and the observed data are the same matrix.
  to_array(m.Z, run.data_sorted); to_array(m.Z, run.observed_z); to_array(order, run.row_order);
  to_array(Cp, run.C_pattern); to_array(m.Wp, run.W_pattern); to_array(Bp, run.B_pattern);
  to_array(loadtype, run.Loadtype);
  MlSampleFit sample;
  to_array(ml.W, sample.W); to_array(ml.C_avg, sample.C_avg); to_array(ml.B_avg, sample.B_avg);
  to_array(ml.F, sample.F); to_array(ml.residual_cross, sample.residual_cross);
  MlSampleStats stats;
  // A 1 x J row: an indicator with the single loading 0.8 gets 0.64.
  const MatrixXd R2m = (ml.C_avg.array().square()).colwise().sum();  // unit-length scores, one loading each
  to_array(R2m, stats.R2m);
  to_array(ml.F.transpose() * ml.F, stats.L);
  MlIniRecord mi;
  ml_quality_measures(run, sample, stats, mi);

  basic::MgRecords records;
  // The records are allocated, given their arrays and then sized for this model before anything is
  // stored in them. The reference bi points into them and is valid only until they are freed.
  basic::mg_alloc_records(&records);
  basic::mg_create_record_arrays(&records);
  basic::MgIniRecord& bi = *records.ini;
  // One group, so only the first entry is set; the others are zero.
  double sizes[100] = {double(N)};
  basic::mg_init_ini_arrays(bi, N, J, P, P, 1, 1, sizes);
  to_array(R2m, bi.R2M);
  ArrayHolder<double> X, F, W, A, L, Wp, Bpa, Cpa, lt, rr, ro, rc;
  MatrixXd CB(P, J + P);
  CB << ml.C_avg, ml.B_avg;
  to_array(m.Z, X); to_array(ml.F, F); to_array(ml.W, W); to_array(CB, A);
  to_array(ml.F.transpose() * ml.F, L); to_array(m.Wp, Wp); to_array(Bp, Bpa); to_array(Cp, Cpa);
  to_array(loadtype, lt); to_array(ranges, rr); to_array(order, ro);
  to_array(MatrixXd::Zero(J, J), rc);
  basic::MgQualityInput q;
  q.J = J; q.P = q.NP = P; q.C = 1; q.N = N;
  // With one group in original order, the grouped and the per-row data are again the same array.
  q.grouped_data = X; q.unit_data = X; q.unit_scores = F; q.W = W; q.A = A; q.latent_corr = L;
  q.W_pattern = Wp; q.B_pattern = Bpa; q.C_pattern = Cpa; q.Loadtype = lt; q.row_ranges = rr;
  q.row_order = ro; q.residual_corr = rc;
  basic::mg_quality_measures(q, bi);

  // A failed ASSERT_EQ leaves only this lambda, so the remaining measures are still compared and
  // the records still freed.
  auto same = [](const DynArrayF64* a, const DynArrayF64* b, const char* what) {
    ASSERT_EQ(runtime::element_count(a), runtime::element_count(b)) << what;
    for (int64_t e = 0; e < runtime::element_count(a); ++e) {
      // EXPECT_NEAR fails on NaN, so an expected NaN is tested by itself. A NaN on the multilevel
      // side alone still fails in the other branch.
      if (std::isnan(b->data[e])) EXPECT_TRUE(std::isnan(a->data[e])) << what << " " << e;
      else EXPECT_NEAR(a->data[e], b->data[e], 1e-12) << what << " " << e;
    }
  };
  same(mi.AVE, bi.AVE, "AVE");
  same(mi.rho, bi.rho, "rho");
  same(mi.Alpha, bi.Alpha, "Alpha");
  same(mi.Dimension, bi.Dimension, "Dimension");
  same(mi.HTMT, bi.HTMT, "HTMT");
  same(mi.Matrix_HTMT, bi.Matrix_HTMT, "Matrix_HTMT");
  same(mi.vifm, bi.VIFm, "vifm");
  same(mi.VIFs, bi.VIFs, "VIFs");
  same(mi.corZr, bi.corZr, "corZr");
  same(mi.latentcorr, bi.latentcorr, "latentcorr");
  same(mi.FLC, bi.FLC, "FLC");
  same(mi.LV_score_std, bi.LV_score_std, "LV_score_std");
  same(mi.LV_score_cvx, bi.LV_score_cvx, "LV_score_cvx");
  // The comparison accepts NaN against NaN, so two tables of nothing but NaN would pass. At least
  // two finite VIFs are required, which the canonical component provides.
  int finite_vif = 0;
  for (int64_t e = 0; e < runtime::element_count(mi.vifm.get()); ++e) finite_vif += std::isfinite(mi.vifm->data[e]);
  EXPECT_GT(finite_vif, 1);
  // Indices are 1-based, and only the entries below the diagonal are compared.
  for (int j = 1; j <= J; ++j)
    for (int i = j + 1; i <= J; ++i)
      EXPECT_NEAR(runtime::elem(mi.corr_corres.get(), i, j), runtime::elem(bi.corr_corres, i, j), 1e-12);
  // Must stay after the last use of bi.
  basic::mg_free_records(&records);
}

}  // namespace
}  // namespace velmora::multilevel::testing
