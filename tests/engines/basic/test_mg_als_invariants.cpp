// Properties every ALS routine keeps after every call, whatever the data:
// the iteration count and the stop rule, the criterion as the total of the
// residual sums, fixed and labelled entries, and the sign fixing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "mg_als_calls.h"
#include "../support/stop_file.h"

namespace velmora::testing {
namespace {

struct Case {
  Routine routine;
  std::vector<int32_t> rows;
  std::vector<int32_t> vartype;
  double missing_share;
};

Model model_for(const Case& c) {
  ModelOptions o;
  o.group_rows = c.rows;
  o.J = 6;
  o.P = 3;
  o.tie_first_path = c.rows.size() > 1;  // one label over all groups
  o.tie_loadings = true;                 // one label per group
  o.fixed_loading = true;
  o.fixed_weight = true;
  o.vartype = c.vartype;
  o.seed = 3;
  Model m;
  make_model(o, m);
  if (c.missing_share > 0) knock_out(m, c.missing_share, -999, 9);
  return m;
}

void expect_invariants(const Model& m, const Start& start, const Start& s, const Fit& fit,
                       double itmax) {
  const int32_t J = m.J, P = m.P, C = m.C, JP = J + P;
  EXPECT_LE(fit.iterations, std::max(itmax, -1.0) + 1);
  ASSERT_EQ(runtime::rows(fit.residual_ss.get()), C);
  ASSERT_EQ(runtime::cols(fit.residual_ss.get()), JP);
  EXPECT_EQ(runtime::cols(fit.scores.get()), P * C);
  double total = 0;
  for (int32_t g = 0; g < C; ++g) {
    double row = 0;
    for (int32_t k = 0; k < JP; ++k) row += cell(fit.residual_ss, g, k);
    total += row;
  }
  EXPECT_TRUE(same_bits(total, fit.criterion));
  EXPECT_TRUE(std::isfinite(fit.criterion));

  std::map<double, double> label_size;  // |value| of each label's first entry
  for (int64_t k = 0; k < runtime::element_count(m.lpp.get()); ++k) {
    const double code = m.lpp->data[k], now = std::fabs(s.A->data[k]);
    if (!(code >= 1)) {
      // Fixed: the start value, negated at most by the sign fixing.
      EXPECT_TRUE(same_bits(now, std::fabs(start.A->data[k]))) << "fixed entry " << k;
    } else if (code != 99) {
      auto [it, fresh] = label_size.emplace(code, now);
      if (!fresh) EXPECT_TRUE(same_bits(it->second, now)) << "label " << code;
    }
  }
  for (int64_t k = 0; k < runtime::element_count(m.wp.get()); ++k)
    if (m.wp->data[k] != 99 && start.W->data[k] == 0) EXPECT_EQ(s.W->data[k], 0.0);

  for (int32_t g = 0; g < C; ++g)
    for (int32_t q = 0; q < P; ++q) {
      const int32_t k = int32_t(m.loc_scale->data[q]);
      double d = 0;
      for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i) {
        double score = 0;
        for (int32_t j = 0; j < J; ++j) score += cell(s.Z, i, g * J + j) * cell(s.W, g * J + j, g * P + q);
        d += cell(s.Z, i, g * J + k - 1) * score;
      }
      EXPECT_GE(d, -1e-12) << "group " << g << " component " << q;
    }
}

TEST(AlsInvariants, HoldAfterEveryCall) {
  const Case cases[] = {
      {Routine::single_group, {90}, {}, 0},
      {Routine::single_group, {5}, {}, 0},  // fewer rows than indicators: no reduction
      {Routine::multigroup, {50, 40, 5}, {}, 0},
      {Routine::impute, {45, 40}, {}, 0.1},
      {Routine::nonmetric, {50, 45}, {1, 0, 2, 2, 0, 1}, 0},
      {Routine::nonmetric, {70}, {0, 2, 0, 0, 1, 0}, 0},
  };
  struct Limits { double itmax, ceps, iterations; };
  const Limits limits[] = {
      {60, 1e-10, -1},       // runs to convergence or the limit
      {0, 1e-10, 1},         // exactly one pass
      {40, 100000, 0},       // the tolerance is met before any pass
      {-1, 0, 0},            // a negative limit makes no pass
  };
  for (const Case& c : cases) {
    for (const Limits& l : limits) {
      SCOPED_TRACE(std::string(name_of(c.routine)) + " itmax " + std::to_string(l.itmax) +
                   " ceps " + std::to_string(l.ceps) + " groups " + std::to_string(c.rows.size()));
      const Model m = model_for(c);
      const Start start(m);
      Start s(m);
      Fit fit;
      call(c.routine, m, s, l.itmax, l.ceps, fit);
      expect_invariants(m, start, s, fit, l.itmax);
      if (l.iterations >= 0) EXPECT_EQ(fit.iterations, l.iterations);
      if (l.iterations == 0) {
        EXPECT_EQ(fit.improvement, 100000);
        EXPECT_TRUE(same_bits(s.Z, start.Z));  // no pass: the data are not touched
      } else if (l.iterations < 0 && fit.iterations <= l.itmax) {
        EXPECT_LE(fit.improvement, l.ceps);  // converged before the limit
      }
    }
  }
}

// A tolerance of -1 is never met and the limit is 10^9 passes: only the
// user's stop, read by the pass loop itself, ends the fit, at the pass it
// was read before, and the fit leaves its records as whole as any other.
TEST(AlsInvariants, AStopEndsEveryRoutineBetweenTwoPasses) {
  const Case cases[] = {
      {Routine::single_group, {90}, {}, 0},
      {Routine::multigroup, {50, 40, 5}, {}, 0},
      {Routine::impute, {45, 40}, {}, 0.1},
      {Routine::nonmetric, {50, 45}, {1, 0, 2, 2, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.routine));
    const Model m = model_for(c);
    const Start start(m);
    for (bool stopped : {false, true}) {
      Start s(m);
      Fit fit;
      if (stopped) {
        engine_testing::StoppedCall stop(5);
        ASSERT_TRUE(stop.ready());
        call(c.routine, m, s, 1e9, -1, fit);
        EXPECT_EQ(fit.iterations, 4);
      } else {
        call(c.routine, m, s, 30, -1, fit);
        EXPECT_EQ(fit.iterations, 31);
      }
      expect_invariants(m, start, s, fit, 1e9);
    }
  }
}

}  // namespace
}  // namespace velmora::testing
