// The multilevel ALS on group cross-products against the literal row-wise
// estimator with the dense projector, over a table of layouts.
#include <gtest/gtest.h>

#include "ml_als_fixture.h"

namespace velmora::multilevel::testing {
namespace {

TEST(MultilevelAls, MatchesTheRowWiseEstimatorOverLayouts) {
  const std::vector<Layout> layouts = {
      {"one group", {120}},
      {"three groups", {40, 60, 80}},
      {"ten groups", {20, 25, 30, 35, 40, 22, 28, 33, 37, 45}},
      {"cross-loading", {40, 60, 80}, true},
      {"fixed loading", {40, 60, 80}, false, true},
      {"label pair", {40, 60, 80}, false, false, true},
      {"canonical", {40, 60, 80}, false, false, false, true},
      {"small group", {3, 60, 80}, true},
      {"sign fixing", {40, 60, 80}, false, false, false, false, true},
  };
  for (const Layout& L : layouts) {
    SCOPED_TRACE(L.name);
    const reference::Model m = build(L);
    const reference::Result r = reference::run(m);
    const Fit f = fit(m, L.itmax, L.ceps);
    EXPECT_EQ(f.iterations, r.iterations);
    EXPECT_GE(f.iterations, 3);
    EXPECT_LE(f.iterations, L.itmax);
    if (L.sizes.size() > 1) EXPECT_GT(f.dC.cwiseAbs().maxCoeff(), 1e-3);  // groups differ
    EXPECT_NEAR(f.criterion, r.criterion, 1e-10 * r.criterion);
    expect_close(f.W, r.W, 1e-10, "W");
    expect_close(f.A, r.A, 1e-10, "A");
    expect_close(f.D, r.D, 1e-10, "D");
    expect_close(f.F, r.F, 1e-10, "F");
    expect_close(f.residual_ss, r.residual_ss, 1e-10, "residual_ss");
    expect_close(f.residual_cross, r.residual_cross, 1e-10, "residual_cross");
  }
}

// A sample given by its group products alone is fitted as its rows are:
// the same estimates and iterations, no scores, and the scores' products
// W'(Z'Z)W those of the rows' F.
TEST(MultilevelAls, GroupProductsGiveTheRowWiseEstimatesOverLayouts) {
  const std::vector<Layout> layouts = {
      {"one group", {120}},
      {"three groups", {40, 60, 80}},
      {"ten groups", {20, 25, 30, 35, 40, 22, 28, 33, 37, 45}},
      {"cross-loading", {40, 60, 80}, true},
      {"label pair", {40, 60, 80}, false, false, true},
      {"canonical", {40, 60, 80}, false, false, false, true},
      {"sign fixing", {40, 60, 80}, false, false, false, false, true},
  };
  for (const Layout& L : layouts) {
    SCOPED_TRACE(L.name);
    const reference::Model m = build(L);
    const reference::Result r = reference::run(m);
    const ProductsFit f = fit_products(m, L.itmax, L.ceps);
    EXPECT_EQ(f.iterations, r.iterations);
    EXPECT_NEAR(f.criterion, r.criterion, 1e-10 * r.criterion);
    expect_close(f.W, r.W, 1e-10, "W");
    expect_close(f.A, r.A, 1e-10, "A");
    expect_close(f.D, r.D, 1e-10, "D");
    expect_close(f.residual_ss, r.residual_ss, 1e-10, "residual_ss");
    EXPECT_EQ(f.F.rows(), 0);
    EXPECT_EQ(f.F.cols(), m.P);
    const MatrixXd FF = r.F.transpose() * r.F;
    expect_close(f.FF, FF, 1e-10, "F'F");
  }
}

// One working state carried through fits of other sizes, patterns and
// group counts gives every fit the bits of a fresh one.
TEST(MultilevelAls, KeptWorkingStateChangesNoResult) {
  const std::vector<Layout> layouts = {
      {"ten groups", {20, 25, 30, 35, 40, 22, 28, 33, 37, 45}},
      {"label pair", {40, 60, 80}, false, false, true},
      {"one group", {120}},
      {"small group", {3, 60, 80}, true},
      {"ten groups again", {20, 25, 30, 35, 40, 22, 28, 33, 37, 45}},
      // The same groups with other patterns: a state that kept the last
      // fit's pattern lists would read the wrong cells.
      {"three groups", {40, 60, 80}},
      {"three groups, cross loading", {40, 60, 80}, true},
      {"three groups, fixed loading", {40, 60, 80}, false, true},
      {"three groups, canonical", {40, 60, 80}, false, false, false, true},
      {"three groups again", {40, 60, 80}},
  };
  MlAlsWork work;
  for (const Layout& L : layouts) {
    SCOPED_TRACE(L.name);
    const reference::Model m = build(L);
    const Fit kept = fit(m, L.itmax, L.ceps, &work), fresh = fit(m, L.itmax, L.ceps);
    EXPECT_EQ(kept.iterations, fresh.iterations);
    EXPECT_EQ(kept.criterion, fresh.criterion);
    for (const auto& [a, b] : {std::pair{&kept.W, &fresh.W}, {&kept.A, &fresh.A}, {&kept.D, &fresh.D},
                               {&kept.F, &fresh.F}, {&kept.residual_ss, &fresh.residual_ss},
                               {&kept.residual_cross, &fresh.residual_cross}})
      EXPECT_TRUE(*a == *b);
    // The same state between fits from rows and from products.
    const ProductsFit kept_products = fit_products(m, L.itmax, L.ceps, &work);
    const ProductsFit fresh_products = fit_products(m, L.itmax, L.ceps);
    EXPECT_EQ(kept_products.iterations, fresh_products.iterations);
    EXPECT_EQ(kept_products.criterion, fresh_products.criterion);
    for (const auto& [a, b] : {std::pair{&kept_products.W, &fresh_products.W}, {&kept_products.A, &fresh_products.A},
                               {&kept_products.D, &fresh_products.D}, {&kept_products.FF, &fresh_products.FF},
                               {&kept_products.residual_ss, &fresh_products.residual_ss}})
      EXPECT_TRUE(*a == *b);
  }
}

TEST(MultilevelAls, IterationCountsAndFirstImprovement) {
  const reference::Model m = build({"three groups", {40, 60, 80}});
  Fit f = fit(m, 0, 1e-10);
  EXPECT_EQ(f.iterations, 1);
  EXPECT_EQ(f.improvement, 1e10 - f.criterion);
  f = fit(m, -1, 1e-10);
  EXPECT_EQ(f.iterations, 0);
  EXPECT_EQ(f.improvement, 100000.0);
  EXPECT_EQ(f.criterion, 0);
}

}  // namespace
}  // namespace velmora::multilevel::testing
