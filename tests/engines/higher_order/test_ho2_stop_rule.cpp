// Bootstrap-like draws of a model whose second-order component spans all
// three first-order components: on some draws the criterion rises on the way
// by far more than the tolerance. Such a rise is no convergence; the loop
// goes on until the criterion has settled, at the estimates that a fit run
// on to a far tighter tolerance gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ho2_als_fixture.h"

namespace velmora::testing {
namespace {

Ho2Model ability_model() {
  Ho2Options o = ho2_defaults();
  o.base.group_rows = {301};
  o.base.J = 9;
  o.base.P = 3;
  o.base.paths = false;
  o.base.seed = 1939;
  o.members = {{0, 1, 2}};
  Ho2Model m;
  make_ho2_model(o, m);
  return m;
}

// The rows of `raw` drawn with replacement by the stream `seed`,
// standardised into the model's data.
void draw_sample(Ho2Model& m, const DynArrayF64* raw, uint32_t seed) {
  const int32_t N = m.base.N, J = m.J;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(0, N - 1);
  Holder drawn;
  zeros(drawn, N, J);
  for (int32_t i = 0; i < N; ++i) {
    const int32_t r = row(gen);
    for (int32_t j = 0; j < J; ++j) cell(drawn, i, j) = cell(raw, r, j);
  }
  standardise_blocks(m.base, drawn, m.base.Z);
}

struct Traced {
  Ho2Fit fit;
  Holder W, A;
  double worst_rise = 0.0;  // the most negative decrease on the way
};

// One fit from the model's start values, and (when asked) the decrease after
// every iteration on its way: a call with itmax k - 1 stops after iteration
// k with that iteration's decrease.
Traced fit(const Ho2Model& m, double itmax, double ceps, bool trace) {
  Traced t;
  Ho2Start s(m);
  ho2_call(Routine::multigroup, m, s, itmax, ceps, t.fit);
  copy(t.fit.W_full, t.W);
  copy(s.A, t.A);
  for (int k = 1; trace && k < t.fit.it; ++k) {
    Ho2Start sk(m);
    Ho2Fit f;
    ho2_call(Routine::multigroup, m, sk, k - 1, ceps, f);
    t.worst_rise = std::min(t.worst_rise, f.improvement);
  }
  return t;
}

TEST(Ho2StopRule, DrawsThatRoseSettleWhereATighterFitDoes) {
  Ho2Model m = ability_model();
  Holder raw;
  copy(m.base.raw, raw);
  const double ceps = 1e-10, itmax = 300;
  int rose = 0;
  for (uint32_t b = 1; b <= 20; ++b) {
    SCOPED_TRACE(::testing::Message() << "draw " << b);
    draw_sample(m, raw, b);
    const Traced run = fit(m, itmax, ceps, true);
    if (run.worst_rise >= -ceps) continue;  // the older rule would not have stopped early
    ++rose;
    const Traced tight = fit(m, 2000, 1e-15, false);
    EXPECT_LE(run.fit.it, itmax);
    EXPECT_LE(std::fabs(run.fit.improvement), ceps);
    // The loop converges slowly here: a criterion settled to 1e-10 leaves
    // the estimates a few 1e-6 from where the tight fit ends.
    EXPECT_LE(max_abs_diff(run.W, tight.W), 1e-5);
    EXPECT_LE(max_abs_diff(run.A, tight.A), 1e-5);
  }
  EXPECT_GT(rose, 0) << "no draw rose: the table shows nothing";
}

}  // namespace
}  // namespace velmora::testing
