// Models small enough to solve by hand: every ALS routine must reach the
// closed-form estimates.
#include <gtest/gtest.h>

#include "mg_als_calls.h"

namespace velmora::testing {
namespace {

// Two indicators per group with correlation r_g (unit-length, centred
// columns); the model is shaped by the caller's patterns.
Model two_indicators(const std::vector<double>& r, int32_t P) {
  ModelOptions o;
  o.group_rows.assign(r.size(), 40);
  o.J = 2;
  o.P = P;
  o.paths = false;
  Model m;
  make_model(o, m);
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal;
  for (int32_t g = 0; g < m.C; ++g)
    for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i) {
      const double a = normal(rng), b = normal(rng);
      cell(m.raw, i, 0) = a;
      // The squared factors add up to 1, which keeps the variance at 1: r = 0.6 gives 0.6 * a +
      // 0.8 * b. The drawn sample only comes near r, so the tests take their expected values from
      // sample_r.
      cell(m.raw, i, 1) = r[size_t(g)] * a + std::sqrt(1 - r[size_t(g)] * r[size_t(g)]) * b;
      for (int32_t j = 0; j < 2; ++j) cell(m.Xb, i, g * 2 + j) = cell(m.raw, i, j);
    }
  standardise_blocks(m, m.raw, m.Z);
  return m;
}

// The columns of Z have unit length and are centred, so their plain dot product over the group's
// rows is the correlation.
double sample_r(const Model& m, int32_t g) {
  double s = 0;
  for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i)
    s += cell(m.Z, i, g * 2) * cell(m.Z, i, g * 2 + 1);
  return s;
}

const Routine kAll[] = {Routine::single_group, Routine::multigroup, Routine::impute,
                        Routine::nonmetric};

// By symmetry both weights equal w, and a unit-length score needs w * w * (2 + 2r) = 1. Each
// loading is then (1 + r) * w = sqrt((1 + r) / 2). For r = 0.4 the weight is about 0.598 and the
// loading about 0.837.
TEST(AlsAnalytic, OneComponentOfTwoIndicators) {
  for (Routine r : kAll) {
    SCOPED_TRACE(name_of(r));
    const std::vector<double> rho = r == Routine::single_group ? std::vector<double>{0.4}
                                                                : std::vector<double>{0.4, 0.25, 0.7};
    Model m = two_indicators(rho, 1);  // both indicators on the one component, no path
    Start s(m);
    Fit fit;
    call(r, m, s, 100, 1e-13, fit);
    double total = 0;
    for (int32_t g = 0; g < m.C; ++g) {
      const double rg = sample_r(m, g);
      for (int32_t j = 0; j < 2; ++j) {
        EXPECT_NEAR(cell(s.W, g * 2 + j, g), 1 / std::sqrt(2 + 2 * rg), 1e-10);
        EXPECT_NEAR(cell(s.A, g, j), std::sqrt((1 + rg) / 2), 1e-10);
      }
      // Each indicator leaves (1 - r) / 2 and the component, which no path explains, leaves 1.
      // With r = 0.4 that is 0.3 + 0.3 + 1 = 1.6.
      EXPECT_NEAR(cell(fit.residual_ss, g, 0) + cell(fit.residual_ss, g, 1) + cell(fit.residual_ss, g, 2),
                  2 - rg, 1e-10);
      total += 2 - rg;
    }
    EXPECT_NEAR(fit.criterion, total, 1e-10);
    EXPECT_LE(fit.iterations, 101);
  }
}

TEST(AlsAnalytic, PathBetweenTwoSingleIndicatorComponents) {
  for (Routine r : kAll) {
    SCOPED_TRACE(name_of(r));
    const std::vector<double> rho = r == Routine::single_group ? std::vector<double>{0.6}
                                                                : std::vector<double>{0.6, 0.2};
    Model m = two_indicators(rho, 2);  // indicator j alone on component j
    for (int32_t g = 0; g < m.C; ++g) cell(m.lpp, g * 2 + 0, 2 + 1) = 99;  // path 1 -> 2
    // T is derived from lpp, so it is computed again once the paths are set.
    equality_of(m.lpp, m.T);
    Start s(m);
    Fit fit;
    call(r, m, s, 100, 1e-13, fit);
    double total = 0;
    for (int32_t g = 0; g < m.C; ++g) {
      const double rg = sample_r(m, g);
      EXPECT_NEAR(cell(s.A, g * 2 + 0, 3), rg, 1e-10);
      EXPECT_NEAR(cell(s.A, g * 2 + 0, 0), 1, 1e-10);
      EXPECT_NEAR(cell(s.A, g * 2 + 1, 1), 1, 1e-10);
      // Each indicator is its own component and leaves nothing. The first component leaves 1 and
      // the second 1 - r * r, so r = 0.6 gives 1.64.
      total += 2 - rg * rg;
    }
    EXPECT_NEAR(fit.criterion, total, 1e-10);
  }
}

}  // namespace
}  // namespace velmora::testing
