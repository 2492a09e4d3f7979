// Properties of a two-level fit that hold whatever the iteration code does:
// the fixed point, the unit-length scores, and the edge cases of one call.
#include <gtest/gtest.h>

#include <cmath>

#include <velmora/runtime.h>

#include "ho2_als_dense_reference.h"

namespace velmora::testing {
namespace {

// Fits small generated models through ho2_call and checks the results against values worked out
// separately from the data, the weights and the patterns. model_of supplies the models for the
// edge cases, while the fixed-point test sets up a larger one. full_scores rebuilds a group's
// component scores from its data rows, and sign_product uses them to tell whether a component
// points the same way as its reference. The fits change a Ho2Start in place, so each fit gets its
// own and the model stays as the reference.
Ho2Model model_of(std::vector<int32_t> rows, bool labels = false, bool fixed = false) {
  Ho2Options o = ho2_defaults();
  o.base.group_rows = std::move(rows);
  o.base.fixed_loading = fixed;
  o.tie_second_order_path = labels;
  Ho2Model m;
  make_ho2_model(o, m);
  return m;
}

// Z_g W_full_g: the scores of group g on its data rows.
void full_scores(const Ho2Model& m, const DynArrayF64* W_full, int32_t g, Holder& Zg, Holder& F) {
  // Z keeps each group in its own J columns, so group g is read from column g * J on. Both the
  // data block and the scores are handed back, because callers compare one with the other.
  const Model& b = m.base;
  zeros(Zg, b.rows_of(g), m.J);
  for (int32_t j = 0; j < m.J; ++j)
    for (int32_t i = 0; i < b.rows_of(g); ++i) cell(Zg, i, j) = cell(b.Z, b.first_row(g) + i, g * m.J + j);
  Holder Wg;
  zeros(Wg, m.J, m.NP);
  for (int32_t q = 0; q < m.NP; ++q)
    for (int32_t j = 0; j < m.J; ++j) cell(Wg, j, q) = cell(W_full, g * m.J + j, g * m.NP + q);
  runtime::matmul(Zg, Wg, F);
}

TEST(Ho2FixedPoint, ScoresRegressionsAndOneMorePassAgree) {
  Ho2Options o = ho2_defaults();
  o.base.group_rows = {70, 85, 100};
  o.base.J = 10;
  o.base.P = 4;
  o.members = {{0, 1}, {1, 2}};
  Ho2Model m;
  make_ho2_model(o, m);
  Ho2Start s(m);
  Ho2Fit fit;
  ho2_call(Routine::multigroup, m, s, 2000, 1e-12, fit);
  // A run that uses up its limit counts one pass more than itmax, here 2001, so this shows that
  // the tolerance ended it.
  ASSERT_LE(fit.it, 2000);
  // The loop also stops on a small rise of the criterion, which would fail here.
  ASSERT_GE(fit.improvement, 0.0);
  const int32_t J = m.J, NP = m.NP;
  for (int32_t g = 0; g < m.C; ++g) {
    Holder Zg, F;
    full_scores(m, fit.W_full, g, Zg, F);
    for (int32_t q = 0; q < NP; ++q) {
      double ss = 0.0;
      for (int32_t i = 0; i < runtime::rows(F.get()); ++i) ss += cell(F, i, q) * cell(F, i, q);
      EXPECT_NEAR(ss, 1.0, 1e-10) << "group " << g << " component " << q;
    }
    // Every indicator and every component regressed on its predictors.
    for (int32_t k = 0; k < J + NP; ++k) {
      std::vector<int32_t> free;
      // The regressions are run for each group alone, which suits entries free within their group;
      // a loading tied across groups would not solve these equations.
      for (int32_t r = 0; r < NP; ++r)
        if (cell(m.Ap, g * NP + r, k) >= 1) free.push_back(r);
      if (free.empty()) continue;
      const int32_t n = runtime::rows(F.get()), f = int32_t(free.size());
      Holder X, XX, y(1);
      zeros(X, n, f);
      for (int32_t c = 0; c < f; ++c)
        for (int32_t i = 0; i < n; ++i) cell(X, i, c) = cell(F, i, free[size_t(c)]);
      runtime::matmul_tn(X, X, XX);
      runtime::resize_1d(y.get(), f);
      for (int32_t c = 0; c < f; ++c) {
        double d = 0.0;
        // Columns from J on are components used as outcomes: with J = 10, k = 12 is component 2.
        for (int32_t i = 0; i < n; ++i) d += cell(X, i, c) * (k < J ? cell(Zg, i, k) : cell(F, i, k - J));
        y->data[c] = d;
      }
      runtime::solve_left(XX, y);
      for (int32_t c = 0; c < f; ++c)
        EXPECT_NEAR(y->data[c], cell(s.A, g * NP + free[size_t(c)], k), 1e-10) << "group " << g << " column " << k;
    }
  }
  // One more pass, written independently, hardly moves the weights.
  Ho2Start again(m);
  // V is not copied, since the dense form fills its component columns from W1 and V2 before
  // reading them.
  copy(s.W1, again.W1);
  copy(s.V2, again.V2);
  copy(s.A, again.A);
  Ho2Fit next;
  // An itmax of 0 still runs one pass.
  dense::ho2_als(dense::Variant::multigroup, m, again, 0, 1e-12, 0.0, next);
  EXPECT_EQ(next.it, 1);
  // The bound is wider than those above because the criterion is flat at its minimum: a change of
  // 1e-12 in f can go with weight changes near 1e-6.
  EXPECT_LT(max_abs_diff(again.W1, s.W1), 1e-6);
  EXPECT_LT(max_abs_diff(again.V2, s.V2), 1e-6);
}

// The inner product of a component's returned scores with its reference.
double sign_product(const Ho2Model& m, const Ho2Fit& fit, int32_t g, int32_t component,
                    int32_t reference, bool reference_is_indicator) {
  Holder Zg, F;
  full_scores(m, fit.W_full, g, Zg, F);
  double d = 0.0;
  // A negative sum means the component is reflected against its reference. Both indices count from
  // 0, unlike the entries of loc_scale.
  for (int32_t i = 0; i < runtime::rows(F.get()); ++i)
    d += (reference_is_indicator ? cell(Zg, i, reference) : cell(F, i, reference)) * cell(F, i, component);
  return d;
}

struct StopCase {
  double itmax, ceps, it;
};

TEST(Ho2Edges, IterationLimitsAndTolerance) {
  // The counter is tested before it is raised, giving one pass for 0 and none for -1. In the third
  // case the tolerance equals the improvement of 100000 that the loop starts from, so no pass
  // runs.
  for (const StopCase& c : {StopCase{0, 1e-10, 1}, StopCase{-1, 1e-10, 0}, StopCase{50, 100000, 0}}) {
    const Ho2Model m = model_of({40, 50});
    Ho2Start s(m);
    // All first-order weights start negated, so the sign rule has something to correct even where
    // no pass runs.
    for (int64_t k = 0; k < runtime::element_count(s.W1.get()); ++k) s.W1->data[k] = -s.W1->data[k];
    Ho2Fit fit;
    ho2_call(Routine::multigroup, m, s, c.itmax, c.ceps, fit);
    EXPECT_EQ(fit.it, c.it) << "itmax " << c.itmax << " ceps " << c.ceps;
    // The closing pass fixes the signs also when no pass ran.
    for (int32_t g = 0; g < m.C; ++g)
      for (int32_t p = 0; p < m.P1; ++p)
        EXPECT_GE(sign_product(m, fit, g, p, int32_t(m.loc_scale()->data[p]) - 1, true), 0.0);
  }
}

TEST(Ho2Edges, LabelsFixedEntriesAndTheIdentityPartOfV2) {
  const Ho2Model m = model_of({40, 50, 45}, true, true);
  Ho2Start s(m);
  Ho2Fit fit;
  ho2_call(Routine::multigroup, m, s, 300, 1e-10, fit);
  const int32_t J = m.J, NP = m.NP, P1 = m.P1;
  std::vector<double> tied;
  for (int64_t k = 0; k < runtime::element_count(m.Ap.get()); ++k)
    if (m.Ap->data[k] == 1) tied.push_back(s.A->data[k]);
  // Members 0 and 1 leave one first-order component outside, so each group has exactly one path
  // with label 1. The count guards against comparing an empty list.
  ASSERT_EQ(tied.size(), size_t(m.C));
  for (double v : tied) EXPECT_DOUBLE_EQ(v, tied.front());
  for (int32_t g = 0; g < m.C; ++g) {
    // A sign flip negates the whole row of A, fixed loadings included, so only the size of 0.25 is
    // certain.
    EXPECT_EQ(std::fabs(cell(s.A, g * NP + 0, J - 1)), 0.25);
    for (int32_t p = 0; p < P1; ++p)
      for (int32_t q = 0; q < P1; ++q) EXPECT_EQ(cell(s.V2, g * P1 + p, g * NP + q), p == q ? 1.0 : 0.0);
  }
}

TEST(Ho2Edges, AForcedFlipLeavesTheCriterionAndTurnsTheSecondLevel) {
  Ho2Model m = model_of({45, 55});
  Ho2Model unfixed = model_of({45, 55});
  // Zero references turn the sign rule off, so this model shows the estimate before any flip.
  for (int32_t p = 0; p < m.P1; ++p) unfixed.base.loc_scale->data[p] = 0;
  unfixed.hi_loc_scale->data[0] = 0;
  // Component 1 starts reflected, so its estimate comes out reflected too.
  auto reflected = [&](const Ho2Model& model) {
    auto s = std::make_unique<Ho2Start>(model);
    for (int32_t g = 0; g < model.C; ++g)
      for (int32_t j = 0; j < model.J; ++j) cell(s->W1, g * model.J + j, g * model.P1) *= -1.0;
    return s;
  };
  auto a = reflected(m), b = reflected(unfixed);
  Ho2Fit fixed_fit, free_fit;
  ho2_call(Routine::multigroup, m, *a, 300, 1e-10, fixed_fit);
  ho2_call(Routine::multigroup, unfixed, *b, 300, 1e-10, free_fit);
  // Flips change signs only and the squares are identical, so equality to the bit is required, not
  // closeness.
  EXPECT_TRUE(same_bits(fixed_fit.f, free_fit.f));
  EXPECT_TRUE(same_bits(fixed_fit.residual_ss, free_fit.residual_ss));
  for (int32_t g = 0; g < m.C; ++g) {
    // Makes sure the unfixed run did come out reflected; without that the comparisons below would
    // test no flip.
    EXPECT_LT(sign_product(unfixed, free_fit, g, 0, 0, true), 0.0);
    EXPECT_EQ(cell(a->W1, g * m.J, g * m.P1), -cell(b->W1, g * m.J, g * m.P1));
    EXPECT_EQ(cell(a->V2, g * m.P1, g * m.NP + m.P1), -cell(b->V2, g * m.P1, g * m.NP + m.P1));
    // The second-order component is judged on its member as flipped.
    EXPECT_GT(sign_product(m, fixed_fit, g, m.P1, 0, false), 0.0);
  }
}

TEST(Ho2Edges, AGroupWithFewerRowsThanIndicatorsAgreesWithTheRowForm) {
  const Ho2Model m = model_of({6, 60, 70});
  Ho2Start reduced(m), rows(m);
  Ho2Fit a, b;
  // With a tolerance of -1 the improvement is above -1 or below 1 whatever it is, so both routines
  // run to the limit, 40 + 1 = 41 passes, and are compared after equal work.
  ho2_call(Routine::multigroup, m, reduced, 40, -1, a);
  // No cell is missing, so the imputing routine is the same ALS on all rows.
  ho2_call(Routine::impute, m, rows, 40, -1, b);
  EXPECT_EQ(a.it, 41);
  EXPECT_LT(max_abs_diff(reduced.W1, rows.W1), 1e-10);
  EXPECT_LT(max_abs_diff(reduced.V2, rows.V2), 1e-10);
  EXPECT_LT(max_abs_diff(reduced.A, rows.A), 1e-10);
  EXPECT_NEAR(a.f, b.f, 1e-10);
}

}  // namespace
}  // namespace velmora::testing
