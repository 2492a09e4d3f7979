// Bootstrap-like draws of a three-group model: on some draws the criterion
// of the multilevel ALS rises on the way by far more than the tolerance.
// Such a rise is no convergence; the loop goes on until the criterion has
// settled, at the estimates that a fit run on to a far tighter tolerance
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ml_als_fixture.h"
#include "../support/stop_file.h"

namespace velmora::multilevel::testing {
namespace {

// The rows of each group of `base` drawn with replacement by the stream
// `seed`, standardised over the whole sample as the model's data are.
reference::Model drawn(const reference::Model& base, uint32_t seed) {
  reference::Model m = base;
  std::mt19937 gen(seed);
  for (int g = 0, first = 0; g < base.C; first += base.sizes[g], ++g) {
    std::uniform_int_distribution<int> row(first, first + base.sizes[g] - 1);
    for (int i = 0; i < base.sizes[g]; ++i) m.Z.row(first + i) = base.Z.row(row(gen));
  }
  m.Z.rowwise() -= m.Z.colwise().mean();
  for (int j = 0; j < m.J; ++j) m.Z.col(j) /= m.Z.col(j).norm();
  return m;
}

struct Traced {
  Fit fit;
  double worst_rise = 0.0;  // the most negative decrease on the way
  int older_stop = 0;       // the first iteration whose decrease was at most ceps, a rise included
};

// One fit, and the decrease of every iteration on its way: a call with
// itmax k - 1 stops after iteration k with that iteration's decrease.
Traced traced_fit(const reference::Model& m, double itmax, double ceps) {
  Traced t;
  t.fit = fit(m, itmax, ceps);
  for (int k = 1; k < int(t.fit.iterations); ++k) {
    const double d = fit(m, k - 1, ceps).improvement;
    t.worst_rise = std::min(t.worst_rise, d);
    if (t.older_stop == 0 && d <= ceps) t.older_stop = k;
  }
  return t;
}

double max_abs_diff(const MatrixXd& a, const MatrixXd& b) { return (a - b).cwiseAbs().maxCoeff(); }

// Draws of the three-group layout whose criterion rose by far more than
// ceps: the older rule stopped at that rise; the loop now goes on to a
// decrease within +-ceps, at the estimates of a fit run on to 1e-13.
TEST(MultilevelStopRule, DrawsThatRoseSettleWhereATighterFitDoes) {
  const reference::Model base = build({"three groups", {40, 60, 80}});
  const double ceps = 1e-10, itmax = 300;
  struct Case {
    uint32_t draw;
    int older_stop, iterations;
  };
  for (const Case& c : {Case{22, 4, 18}, Case{26, 4, 13}, Case{16, 5, 15}, Case{28, 4, 11}}) {
    SCOPED_TRACE(::testing::Message() << "draw " << c.draw);
    const reference::Model m = drawn(base, c.draw);
    const Traced run = traced_fit(m, itmax, ceps);
    const Fit tight = fit(m, 5000, 1e-13);
    EXPECT_LT(run.worst_rise, -ceps);
    EXPECT_EQ(run.older_stop, c.older_stop);  // where a rise used to end the loop
    EXPECT_EQ(run.fit.iterations, c.iterations);
    EXPECT_LE(std::fabs(run.fit.improvement), ceps);
    EXPECT_LE(max_abs_diff(run.fit.W, tight.W), 1e-6);
    EXPECT_LE(max_abs_diff(run.fit.A, tight.A), 1e-6);
    EXPECT_LE(max_abs_diff(run.fit.D, tight.D), 1e-6);
  }
}

// A tolerance of -1 is never met and the limit is 10^9 passes: only the
// user's stop, read by each loop itself, ends the fit, at the pass it was
// read before.
TEST(MultilevelStopRule, AStopEndsBothLoopsBetweenTwoPasses) {
  reference::Model missing = build({"three groups", {40, 60, 80}});
  with_missing_cells(missing, -99.0);
  struct Loop {
    const char* name;
    reference::Model model;
    Fit (*run)(const reference::Model&, double, double);
  };
  const Loop loops[] = {
      {"plain", build({"three groups", {40, 60, 80}}),
       [](const reference::Model& m, double itmax, double ceps) { return fit(m, itmax, ceps); }},
      {"imputing", missing, fit_impute},
  };
  for (const Loop& l : loops) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.run(l.model, 30, -1).iterations, 31);
    engine_testing::StoppedCall stop(5);
    ASSERT_TRUE(stop.ready());
    const Fit stopped = l.run(l.model, 1e9, -1);
    EXPECT_EQ(stopped.iterations, 4);
    EXPECT_TRUE(stopped.W.allFinite());
  }
}

}  // namespace
}  // namespace velmora::multilevel::testing
