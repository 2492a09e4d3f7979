// Whole calls of md_effect through the loaded effects_conditional module:
// conditional path coefficients b0 + sum of v * b at the moderator values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect_fixture.h"

namespace velmora::effects::testing {
namespace {

// Components A, B, C, W, Z (1-5) and the terms A x W, A x Z, B x W (6-8);
// indicator xp measures component p. Path numbers, column-major over the
// 8 x 8 pattern: A -> B 1, W -> B 2, Z -> B 3, AxW -> B 4, AxZ -> B 5,
// B -> C 6, W -> C 7, BxW -> C 8.
enum : int { kAB = 1, kWB = 2, kZB = 3, kAxWB = 4, kAxZB = 5, kBC = 6, kWC = 7, kBxWC = 8 };
// Loadings have no constant here, so the one case that uses a loading writes the kind as 1.
enum : int { kW = 0, kB = 2 };

// Builds a one-group call whose path pattern covers the five components and the three product
// terms, while weights and loadings cover just the components.
EffectCall interaction_call(const std::string& request, int paths, int replicates) {
  EffectCall c;
  c.request = request;
  c.paths = paths;
  c.groups = 1;
  c.W = zeros(5, 5);
  c.C = zeros(5, 5);
  // One indicator per component on the diagonal makes parameter p belong to component p in both
  // tables.
  for (int p = 1; p <= 5; ++p) c.W.at(p, p) = c.C.at(p, p) = 99;
  c.B = zeros(8, 8);
  // The path constants above depend on these entries, because numbers are given down each column.
  // An extra entry at B(3, 2) would become 2 and push every number from kWB on up by one.
  for (int from : {1, 4, 5, 6, 7}) c.B.at(from, 2) = 99;
  for (int from : {2, 4, 8}) c.B.at(from, 3) = 99;
  // Rows per table, equal to the number of nonzero entries in each pattern; a new pattern entry
  // needs its row here.
  const int n[3] = {5, 5, 8};
  Matrix* est[3] = {&c.W_est, &c.C_est, &c.B_est};
  Matrix* boot[3] = {&c.W_boot, &c.C_boot, &c.B_boot};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double> e;
    for (int r = 1; r <= n[kind]; ++r) e.push_back(estimate_of(kind, r, 1));
    *est[kind] = estimate_table(e);
    *boot[kind] = boot_matrix(n[kind], replicates,
                              [&](int r, int k) { return replicate_of(kind, r, 1, k); });
  }
  return c;
}

struct Term {
  // The number of the term's path coefficient, not the term's position in the pattern. The request
  // names A x W as 6, while its path into B is kAxWB = 4.
  int row;
  double value;
};
// A plain factor (no terms) or a conditional path coefficient.
struct Factor {
  int kind, row;
  std::vector<Term> terms;
  // This flag, not an empty term list, decides how expected_of treats the factor.
  bool conditional = false;
};
Factor plain(int kind, int row) { return {kind, row, {}, false}; }
Factor moderated(int row, std::vector<Term> terms) { return {kB, row, terms, true}; }

struct Expected {
  double estimate, se, lower, upper;
};
Expected expected_of(const std::vector<Factor>& factors, int R) {
  double estimate = 1.0;
  std::vector<double> rep(R, 1.0);
  for (const Factor& f : factors) {
    if (!f.conditional) {
      estimate = estimate * estimate_of(f.kind, f.row, 1);
      for (int k = 0; k < R; ++k) rep[k] = replicate_of(f.kind, f.row, 1, k + 1) * rep[k];
      continue;
    }
    // The terms are summed first and the base coefficient is added afterwards. The estimate is
    // compared exactly, so this order must stay as it is.
    double sum = 0.0;
    for (const Term& t : f.terms) sum = sum + t.value * estimate_of(kB, t.row, 1);
    // A -> B at W = 1 gives 0.76 + 1 * 0.91 = 1.67.
    estimate = estimate * (estimate_of(kB, f.row, 1) + sum);
    for (int k = 0; k < R; ++k) {
      // Terms are combined anew within each replicate, so the spread reflects base and term
      // coefficients varying together.
      double terms = 0.0;
      for (const Term& t : f.terms) terms = terms + t.value * replicate_of(kB, t.row, 1, k + 1);
      rep[k] = rep[k] * (replicate_of(kB, f.row, 1, k + 1) + terms);
    }
  }
  const double se = population_sd(rep);
  std::sort(rep.begin(), rep.end());
  const int lo = int(std::max(1.0, std::round(0.025 * R))), hi = int(std::round(0.975 * R));
  return {estimate, se, rep[lo - 1], rep[hi - 1]};
}

void expect_row(const EffectOutcome& o, int64_t row, const Expected& e) {
  SCOPED_TRACE("row " + std::to_string(row));
  EXPECT_EQ(o.at(row, 1), 1);
  // With a single group the path number equals the row number.
  EXPECT_EQ(o.at(row, 2), row);
  EXPECT_EQ(o.at(row, 3), e.estimate);
  EXPECT_NEAR(o.at(row, 4), e.se, 1e-13);
  EXPECT_EQ(o.at(row, 5), e.lower);
  EXPECT_EQ(o.at(row, 6), e.upper);
}

TEST(ConditionalEffect, ModeratedPathIsThePathPlusTermsTimesModeratorValues) {
  struct Case {
    const char* name;
    const char* request;
    std::vector<Factor> factors;
  };
  // In the second case each node has 7 fields. The source node 2 1 2 6 2 7 3 means moderated,
  // component 1, two terms: row 6 at value 2 and row 7 at value 3. The coefficient is 0.76 + 2 *
  // 0.91 + 3 * 0.96 = 5.46. Nodes with fewer terms are padded with zeros to the same width.
  const Case cases[] = {
      {"A -> B at W = 1", "5\n2\n2 1 1 6 1 1 2 0 0 0 ", {moderated(kAB, {{kAxWB, 1}})}},
      {"A -> B at W = 2, Z = 3", "7\n2\n2 1 2 6 2 7 3 1 2 0 0 0 0 0 ",
       {moderated(kAB, {{kAxWB, 2}, {kAxZB, 3}})}},
      {"A -> B at W = -1, no second term", "7\n2\n2 1 1 6 -1 0 0 1 2 0 0 0 0 0 ",
       {moderated(kAB, {{kAxWB, -1}})}},
      {"x1 -> A -> B, A -> B at W = 1", "5\n3\n0 1 0 0 0 2 1 1 6 1 1 2 0 0 0 ",
       {plain(kW, 1), moderated(kAB, {{kAxWB, 1}})}},
      {"A -> B -> C, B -> C at W = 2", "5\n3\n1 1 0 0 0 2 2 1 8 2 1 3 0 0 0 ",
       {plain(kB, kAB), moderated(kBC, {{kBxWC, 2}})}},
      {"A -> B -> x2, no moderation", "3\n3\n1 1 0 1 2 0 0 2 0 ", {plain(kB, kAB), plain(1, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EffectOutcome o = run_effect(conditional_entry(), interaction_call(c.request, 1, 40));
    ASSERT_TRUE(o.canaries_intact);
    expect_row(o, 1, expected_of(c.factors, 40));
  }
}

TEST(ConditionalEffect, ModeratorValuesOfZeroGiveThePlainPathCoefficient) {
  const EffectOutcome zero =
      run_effect(conditional_entry(), interaction_call("7\n2\n2 1 2 6 0 7 0 1 2 0 0 0 0 0 ", 1, 30));
  const EffectOutcome unmoderated =
      run_effect(conditional_entry(), interaction_call("3\n2\n1 1 0 1 2 0 ", 1, 30));
  EXPECT_EQ(zero.at(1, 3), estimate_of(kB, kAB, 1));
  // Compares all six columns: adding terms of zero must leave every replicate, and so the spread
  // and bounds, equal to the plain path's.
  EXPECT_EQ(zero.out, unmoderated.out);
}

TEST(ConditionalEffect, OneGroupTableHasOneRowPerPathInRequestOrder) {
  const std::string request =
      "5\n2\n2 1 1 6 1 1 2 0 0 0 "
      "3\n2\n1 2 0 1 3 0 "
      "7\n3\n1 1 0 0 0 0 0 2 2 1 8 1 0 0 1 3 0 0 0 0 0 ";
  // Each path in the text states its own node width, here 5, 3 and 7, so the widths may differ
  // within one request.
  const EffectOutcome o = run_effect(conditional_entry(), interaction_call(request, 3, 25));
  ASSERT_TRUE(o.canaries_intact);
  ASSERT_EQ(o.rows, 3);
  expect_row(o, 1, expected_of({moderated(kAB, {{kAxWB, 1}})}, 25));
  expect_row(o, 2, expected_of({plain(kB, kBC)}, 25));
  // The third path's moderated node fills one of its two term slots; its count of 1 keeps the zero
  // pair out of the sum.
  expect_row(o, 3, expected_of({plain(kB, kAB), moderated(kBC, {{kBxWC, 1}})}, 25));
}

} // namespace
} // namespace velmora::effects::testing
