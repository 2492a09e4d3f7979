// Whole calls of id_effect through the loaded effects_indirect module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect_fixture.h"

namespace velmora::effects::testing {
namespace {

// Runs the indirect engine on the small chain fixture and compares each result row with values
// computed straight from the fixture's formulas. chain_call builds the tables, run_effect makes
// the call, expected_of multiplies the same estimates and replicates, and expect_row checks the
// six columns. These constants number the tables as the fixture does: weights 0, loadings 1, paths
// 2. Later tests replace replicates with known or NaN values to pin down the bounds, the spread
// and the numbering left in the patterns.
enum : int { kW = 0, kC = 1, kB = 2 };
struct Factor {
  // The row counts within one group's block, from 1.
  int kind, row;
};
struct Expected {
  double estimate, se, lower, upper;
};

// The products of one path in group g, the spread and bounds of its
// replicates, computed directly from the fixture.
Expected expected_of(const std::vector<Factor>& factors, int g, int R) {
  // Starting from 1 means a path without factors yields estimate and bounds of 1 and a spread of
  // 0. Factors are multiplied in path order because the results are later compared exactly, and
  // another grouping could round differently.
  double estimate = 1.0;
  std::vector<double> rep(R, 1.0);
  for (const Factor& f : factors) {
    estimate = estimate * estimate_of(f.kind, f.row, g);
    for (int k = 0; k < R; ++k) rep[k] = replicate_of(f.kind, f.row, g, k + 1) * rep[k];
  }
  const double se = population_sd(rep);
  std::sort(rep.begin(), rep.end());
  // Both positions count from 1, hence the - 1 below. With R = 100 they are 3 and 98, so the
  // bounds are rep[2] and rep[97].
  const int lo = int(std::max(1.0, std::round(0.025 * R))), hi = int(std::round(0.975 * R));
  return {estimate, se, rep[lo - 1], rep[hi - 1]};
}

void expect_row(const EffectOutcome& o, int64_t row, int g, int s, const Expected& e) {
  SCOPED_TRACE("row " + std::to_string(row));
  EXPECT_EQ(o.at(row, 1), g);
  EXPECT_EQ(o.at(row, 2), s);
  EXPECT_EQ(o.at(row, 3), e.estimate);
  // The spread alone gets a tolerance, because two ways of summing the squares may round
  // differently.
  EXPECT_NEAR(o.at(row, 4), e.se, 1e-13);
  EXPECT_EQ(o.at(row, 5), e.lower);
  EXPECT_EQ(o.at(row, 6), e.upper);
}

TEST(IndirectEffect, OneEdgeGivesEstimatePopulationSpreadAndPercentileBounds) {
  const EffectOutcome o = run_effect(indirect_entry(), chain_call("2\n1 1 1 2 ", 1, 1, 100));
  ASSERT_TRUE(o.canaries_intact);
  expect_row(o, 1, 1, 1, expected_of({{kB, kBAB}}, 1, 100));
  EXPECT_EQ(o.at(1, 3), estimate_of(kB, kBAB, 1));
}

TEST(IndirectEffect, TwoEdgePathMultipliesWeightAndPathInEveryReplicate) {
  // x2 -> A -> B
  const EffectOutcome o = run_effect(indirect_entry(), chain_call("3\n0 2 1 1 1 2 ", 1, 1, 50));
  ASSERT_TRUE(o.canaries_intact);
  expect_row(o, 1, 1, 1, expected_of({{kW, kWx2A}, {kB, kBAB}}, 1, 50));
  // A check that does not go through expected_of: (0.3 + 0.1 + 0.01) * (0.3 + 0.4 + 0.05 + 0.01) =
  // 0.41 * 0.76 = 0.3116.
  EXPECT_EQ(o.at(1, 3), estimate_of(kW, kWx2A, 1) * estimate_of(kB, kBAB, 1));
}

TEST(IndirectEffect, EachEdgeKindReadsItsOwnTable) {
  struct Case {
    const char* request;
    std::vector<Factor> factors;
  };
  // The kinds of two neighbouring nodes pick the table: 0 then 1 a weight, 1 then 0 a loading, 1
  // then 1 a path. An edge from 0 to 0 contributes no factor.
  const Case cases[] = {
      {"1\n1 2 ", {}},                                  // one node: no edge
      {"2\n0 1 0 3 ", {}},                              // indicator -> indicator
      {"2\n1 1 0 2 ", {{kC, kCAx2}}},                   // A -> x2, a loading
      {"3\n0 3 1 2 1 3 ", {{kW, kWx3B}, {kB, kBBC}}},   // x3 -> B -> C
      {"3\n1 1 1 2 0 3 ", {{kB, kBAB}, {kC, kCBx3}}},   // A -> B -> x3
      {"4\n0 1 1 1 1 2 1 3 ", {{kW, kWx1A}, {kB, kBAB}, {kB, kBBC}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const EffectOutcome o = run_effect(indirect_entry(), chain_call(c.request, 1, 1, 20));
    ASSERT_TRUE(o.canaries_intact);
    expect_row(o, 1, 1, 1, expected_of(c.factors, 1, 20));
  }
}

TEST(IndirectEffect, ThreeGroupsGiveThreeBlocksPathFastest) {
  // Blocks of four rows whose fourth row (NaN) no path may read.
  const EffectOutcome o =
      run_effect(indirect_entry(), chain_call("2\n1 1 1 3 3\n0 2 1 1 1 2 ", 2, 3, 40, 1));
  ASSERT_TRUE(o.canaries_intact);
  ASSERT_EQ(o.rows, 6);
  for (int g = 1; g <= 3; ++g) {
    // Paths run fastest within a group, so path 1 of group 2 is in row 3 and path 2 in row 4.
    expect_row(o, (g - 1) * 2 + 1, g, 1, expected_of({{kB, kBAC}}, g, 40));
    expect_row(o, (g - 1) * 2 + 2, g, 2, expected_of({{kW, kWx2A}, {kB, kBAB}}, g, 40));
  }
}

TEST(IndirectEffect, PercentileColumnsFollowTheReplicateCount) {
  struct Case {
    int R, lower, upper;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{10, 1, 10}, Case{20, 1, 20}, Case{100, 3, 98},
                        Case{500, 13, 488}, Case{1000, 25, 975}}) {
    SCOPED_TRACE("R = " + std::to_string(c.R));
    // The replicates of A -> B are R, R-1, ..., 1: the k-th sorted one is k.
    EffectCall call = chain_call("2\n1 1 1 2 ", 1, 1, c.R);
    call.B_boot = boot_matrix(3, c.R, [&](int, int k) { return double(c.R - k + 1); });
    const EffectOutcome o = run_effect(indirect_entry(), call);
    ASSERT_TRUE(o.canaries_intact);
    EXPECT_EQ(o.at(1, 5), c.lower);
    EXPECT_EQ(o.at(1, 6), c.upper);
    // The numbers 1 to R have population variance (R * R - 1) / 12; R = 10 gives 99 / 12 = 8.25.
    EXPECT_NEAR(o.at(1, 4), std::sqrt((double(c.R) * c.R - 1) / 12.0), 1e-9);
  }
}

TEST(IndirectEffect, OneReplicateGivesZeroSpreadAndBoundsAtTheProduct) {
  const EffectOutcome o = run_effect(indirect_entry(), chain_call("3\n0 1 1 1 1 3 ", 1, 1, 1));
  // The bounds follow the replicate, not the estimate. For A -> C the estimate is 0.81 and the
  // first replicate scales it by 1 + 0.02 * (15 % 13 - 6) = 0.92, giving 0.7452.
  const double product = replicate_of(kB, kBAC, 1, 1) * replicate_of(kW, kWx1A, 1, 1);
  EXPECT_EQ(o.at(1, 4), 0.0);
  EXPECT_EQ(o.at(1, 5), product);
  EXPECT_EQ(o.at(1, 6), product);
}

TEST(IndirectEffect, NaNReplicateMakesTheSpreadNaNAndSortsLast) {
  EffectCall call = chain_call("2\n1 1 1 2 ", 1, 1, 10);
  call.B_boot.at(kBAB, 4) = NAN;
  const EffectOutcome o = run_effect(indirect_entry(), call);
  std::vector<double> rest;
  for (int k = 1; k <= 10; ++k)
    if (k != 4) rest.push_back(replicate_of(kB, kBAB, 1, k));
  EXPECT_TRUE(std::isnan(o.at(1, 4)));
  EXPECT_EQ(o.at(1, 5), *std::min_element(rest.begin(), rest.end()));
  // With ten replicates the upper bound is the tenth sorted value, which is where the NaN ends up.
  // The lower bound is the first and stays a number.
  EXPECT_TRUE(std::isnan(o.at(1, 6)));
}

TEST(IndirectEffect, PatternsHoldTheParameterNumbersAfterTheCall) {
  // The extra row per block gives the fourth weight added below a row to read; with three rows it
  // would lie outside the block.
  EffectCall call = chain_call("2\n0 3 1 3 ", 1, 2, 5, 1);
  call.W.at(3, 3) = NAN; // a NaN entry is a parameter too: the fourth weight
  const EffectOutcome o = run_effect(indirect_entry(), call);
  // Nonzero entries are replaced by their number, counted down the columns, and zeros stay zero.
  // W(3, 2) is the third entry met and W(3, 3) the fourth.
  EXPECT_EQ(o.W.v, (std::vector<double>{1, 2, 0, 0, 0, 3, 0, 0, 4}));
  EXPECT_EQ(o.C.v, (std::vector<double>{1, 0, 0, 2, 0, 0, 0, 3, 0}));
  EXPECT_EQ(o.B.v, (std::vector<double>{0, 0, 0, 1, 0, 0, 2, 3, 0}));
  // x3 -> C reads the fourth weight row of each group's block (NaN there).
  EXPECT_TRUE(std::isnan(o.at(1, 3)));
  EXPECT_TRUE(std::isnan(o.at(2, 3)));
}

} // namespace
} // namespace velmora::effects::testing
