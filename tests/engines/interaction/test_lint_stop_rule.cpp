// Bootstrap-like draws of interaction models on which the criterion of the
// ALS rises on the way, by far more than the tolerance: the weight step of a
// term member leaves the centring of its terms out, so a step need not lower
// the criterion the loop measures. Such a rise is no convergence; the loop
// goes on until the criterion has settled, at the estimates that a fit run
// on to a far tighter tolerance gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "lint_fixture.h"
#include "../support/stop_file.h"

namespace velmora::testing {
namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The rows of `raw` drawn with replacement by the stream `seed`, each column
// standardised (divisor N) into the model's data.
void draw_sample(LintCase& m, const DynArrayF64* raw, uint32_t seed) {
  const int32_t N = m.N, J = m.J;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(0, N - 1);
  Holder drawn;
  zeros(drawn, N, J);
  for (int32_t i = 0; i < N; ++i) {
    const int32_t r = row(gen);
    for (int32_t j = 0; j < J; ++j) cell(drawn, i, j) = cell(raw, r, j);
  }
  for (int32_t j = 0; j < J; ++j) {
    double mean = 0.0, ss = 0.0;
    for (int32_t i = 0; i < N; ++i) mean += cell(drawn, i, j);
    mean /= N;
    for (int32_t i = 0; i < N; ++i) ss += (cell(drawn, i, j) - mean) * (cell(drawn, i, j) - mean);
    const double sd = std::sqrt(ss / N);
    for (int32_t i = 0; i < N; ++i) cell(m.Z, i, j) = (cell(drawn, i, j) - mean) / sd;
  }
}

struct Traced {
  LintFit fit;
  double worst_rise = 0.0;  // the most negative decrease on the way
  double older_stop = 0.0;  // the first iteration whose decrease was at most ceps, a rise included
};

// One fit, and the decrease after every iteration on its way: a call with
// itmax k - 1 stops after iteration k with that iteration's decrease.
Traced fit_and_trace(const LintCase& m, double itmax, double ceps, bool trace) {
  Traced t;
  t.fit = fit_lint(m, itmax, ceps);
  for (int k = 1; trace && k < t.fit.iterations; ++k) {
    const LintFit f = fit_lint(m, k - 1, ceps);
    t.worst_rise = std::min(t.worst_rise, f.improvement);
    if (t.older_stop == 0 && f.improvement <= ceps) t.older_stop = k;
  }
  return t;
}

TEST(LintStopRule, DrawsThatRoseSettleWhereATighterFitDoes) {
  struct Case {
    int32_t N, J, P;
    Pairs pairs;
    uint32_t draw;
    double iterations, older_stop;
  };
  // One term on three components and two terms sharing a member on four;
  // in each a draw whose first rise used to end the loop after a handful of
  // iterations, and where the rise was largest.
  const Case cases[] = {
      {100, 9, 3, {{1, 2}}, 15, 31, 5},
      {100, 9, 3, {{1, 2}}, 23, 32, 5},
      {100, 12, 4, {{1, 2}, {2, 3}}, 12, 38, 3},
      {100, 12, 4, {{1, 2}, {2, 3}}, 28, 52, 4},
  };
  const double ceps = 1e-10, itmax = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "P " << c.P << ", terms " << c.pairs.size() << ", draw "
                                      << c.draw);
    LintOptions o;
    o.N = c.N;
    o.J = c.J;
    o.P = c.P;
    o.pairs = c.pairs;
    LintCase m;
    make_lint_model(o, m);
    Holder raw;
    copy(m.Z, raw);
    draw_sample(m, raw, c.draw);
    const Traced run = fit_and_trace(m, itmax, ceps, true);
    const Traced tight = fit_and_trace(m, 2000, 1e-13, false);
    EXPECT_LT(run.worst_rise, -ceps);
    EXPECT_EQ(run.older_stop, c.older_stop);  // where a rise used to end the loop
    EXPECT_EQ(run.fit.iterations, c.iterations);
    EXPECT_LE(std::fabs(run.fit.improvement), ceps);
    ASSERT_LE(tight.fit.iterations, 2000);
    EXPECT_LE(max_abs_diff(run.fit.W, tight.fit.W), 1e-6);
    EXPECT_LE(max_abs_diff(run.fit.A, tight.fit.A), 1e-6);
    EXPECT_LE(max_abs_diff(run.fit.scores, tight.fit.scores), 1e-6);
    // Where the older rule stopped, the weights were still far from there.
    const LintFit older = fit_lint(m, c.older_stop - 1, ceps);
    EXPECT_GT(max_abs_diff(older.W, tight.fit.W), 1e-4);
  }
}

// A tolerance of -1 is never met and the limit is 10^9 passes: only the
// user's stop, read by the loop itself, ends the fit, at the pass it was
// read before.
TEST(LintStopRule, AStopEndsTheLoopBetweenTwoPasses) {
  LintOptions o;
  o.N = 100;
  o.J = 9;
  o.P = 3;
  o.pairs = {{1, 2}};
  LintCase m;
  make_lint_model(o, m);
  EXPECT_EQ(fit_lint(m, 30, -1).iterations, 31);
  engine_testing::StoppedCall stop(5);
  ASSERT_TRUE(stop.ready());
  const LintFit stopped = fit_lint(m, 1e9, -1);
  EXPECT_EQ(stopped.iterations, 4);
  EXPECT_TRUE(std::isfinite(stopped.f));
}

}  // namespace
}  // namespace velmora::testing
