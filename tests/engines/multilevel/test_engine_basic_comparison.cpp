// With one group the multilevel ALS runs the steps of engine_basic's
// single-group ALS: its start pass and k iterations are engine_basic's k
// iterations and closing pass. At a fixed iteration count the two agree,
// and so do the fit values that both define alike.
#include <gtest/gtest.h>

#include <velmora/runtime/free_parameter_list.h>

#include "mg_als_single_group.h"
#include "mg_fit.h"
#include "ml_als_fixture.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel::testing {
namespace {

struct BasicFit {
  MatrixXd W, A, residual_ss;
  double criterion = 0, iterations = 0, improvement = 0;
};

// The same model in engine_basic's layout: A = [C | B] (P x (J+P)).
BasicFit basic_fit(const reference::Model& m, double itmax, double ceps) {
  const int J = m.J, P = m.P;
  MatrixXd pattern(P, J + P), start(P, J + P);
  pattern << m.Ap.leftCols(J), m.Ap.block(0, J + P, P, P);
  start << m.A.leftCols(J), m.A.block(0, J + P, P, P);
  ArrayHolder<double> Z, Wp, Lp, W, A, V, L, T, ls, F, rs;
  to_array(m.Z, Z); to_array(m.Wp, Wp); to_array(pattern, Lp); to_array(m.W, W);
  to_array(start, A); to_array(m.V, V);
  to_array(MatrixXd::Identity(J + P, J + P), L);
  to_array(MatrixXd::Zero(1, P), ls);
  double labelled = 0, largest = 0;
  runtime::list_free_parameters(Lp, T, &labelled, &largest);
  BasicFit out;
  basic::mg_als_single_group(Z, Wp, Lp, W, A, V, L, T, J, P, itmax, ceps, ls, F, &out.criterion,
                             rs, &out.iterations, &out.improvement);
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
    const Fit ml = fit(m, 30, -1);
    const BasicFit mg = basic_fit(m, 30, -1);
    EXPECT_EQ(ml.iterations, mg.iterations);
    expect_close(ml.W, mg.W, 1e-12, "W");
    expect_close(ml.C_avg, mg.A.leftCols(J), 1e-12, "loadings");
    expect_close(ml.B_avg, mg.A.rightCols(P), 1e-12, "paths");
    EXPECT_NEAR(ml.criterion, mg.criterion, 1e-12 * mg.criterion);
    expect_close(ml.residual_ss, mg.residual_ss, 1e-12, "residual_ss");

    // The fit values: engine_basic counts n_w + n_c + n_b parameters, this
    // engine n_w + 2 (n_c + n_b) for its one group.
    MlRunState run;
    run.J = J; run.P = P; run.C = 1;
    run.cell_count = double(N) * J;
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
    const basic::MgFitValues v = basic::mg_fit_values(res, mg.criterion, J, P, 1, run.cell_count,
                                                      n_w + n_cb, R2m, R2s);
    EXPECT_NEAR(stats.FIT, v.FIT, 1e-12);
    EXPECT_NEAR(stats.FITm, v.FITm, 1e-12);
    EXPECT_NEAR(stats.FITs, v.FITs, 1e-12);
    expect_close(from_array(stats.R2m), from_array(R2m), 1e-12, "R2m");
    expect_close(from_array(stats.R2s), from_array(R2s), 1e-12, "R2s");
    const basic::MgFitValues same_count = basic::mg_fit_values(
        res, mg.criterion, J, P, 1, run.cell_count, run.parameter_count, R2m, R2s);
    EXPECT_NEAR(stats.AFIT, same_count.AFIT, 1e-12);
    EXPECT_GT(std::abs(stats.AFIT - v.AFIT), 1e-6);
  }
}

TEST(OneGroupAgainstEngineBasic, IterationCountsDifferByAtMostOne) {
  const reference::Model m = build({"one group", {500}});
  const Fit ml = fit(m, 300, 1e-10);
  const BasicFit mg = basic_fit(m, 300, 1e-10);
  EXPECT_LE(std::abs(ml.iterations - mg.iterations), 1);
  expect_close(ml.W, mg.W, 1e-6, "W");
}

}  // namespace
}  // namespace velmora::multilevel::testing
