// The multilevel ALS takes the full products once a parameter is not
// finite, and only the live cells otherwise; on finite values both must give
// the same bits. A label matrix of a size that no label count matches is
// never read, but a NaN in it sends the whole call down the full products:
// every fit below runs once each way and must not differ in one bit.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "ml_als_fixture.h"

namespace velmora::multilevel::testing {
namespace {

// Larger than every label count of the fixture models, so never merged.
constexpr int kUnreadLabelRows = 200;

reference::Model with_unread_nan_labels(reference::Model m) {
  m.equality = MatrixXd::Constant(kUnreadLabelRows, kUnreadLabelRows,
                                  std::numeric_limits<double>::quiet_NaN());
  return m;
}

void expect_same_bits(const Fit& dense, const Fit& live) {
  EXPECT_EQ(dense.iterations, live.iterations);
  EXPECT_EQ(dense.criterion, live.criterion);
  EXPECT_EQ(dense.improvement, live.improvement);
  const std::pair<const MatrixXd*, const MatrixXd*> fields[] = {
      {&dense.W, &live.W},       {&dense.A, &live.A},
      {&dense.D, &live.D},       {&dense.F, &live.F},
      {&dense.C_avg, &live.C_avg}, {&dense.B_avg, &live.B_avg},
      {&dense.dC, &live.dC},     {&dense.dB, &live.dB},
      {&dense.residual_ss, &live.residual_ss}, {&dense.residual_cross, &live.residual_cross},
      {&dense.Z, &live.Z}};
  for (const auto& [d, l] : fields) {
    ASSERT_EQ(d->rows(), l->rows());
    ASSERT_EQ(d->cols(), l->cols());
    // An empty field has no storage: memcmp may not be handed its null.
    if (d->size() > 0) EXPECT_EQ(std::memcmp(d->data(), l->data(), size_t(d->size()) * sizeof(double)), 0);
  }
}

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"one group", {120}},
      {"three groups", {40, 60, 80}},
      {"cross-loading", {40, 60, 80}, true},
      {"fixed loading", {40, 60, 80}, false, true},
      {"canonical", {40, 60, 80}, false, false, false, true},
      {"small group", {3, 60, 80}, true},
      {"sign fixing", {40, 60, 80}, false, false, false, false, true},
  };
  return all;
}

TEST(MultilevelAlsDensePath, FullProductsGiveTheLiveCellsBits) {
  for (const Layout& L : layouts()) {
    SCOPED_TRACE(L.name);
    const reference::Model m = build(L);
    const Fit live = fit(m, L.itmax, L.ceps);
    const Fit dense = fit(with_unread_nan_labels(m), L.itmax, L.ceps);
    EXPECT_GE(live.iterations, 3);
    expect_same_bits(dense, live);
  }
}

TEST(MultilevelAlsDensePath, FullProductsGiveTheLiveCellsBitsWhileImputing) {
  for (const Layout& L : layouts()) {
    SCOPED_TRACE(L.name);
    reference::Model m = build(L);
    with_missing_cells(m, -9999);
    const Fit live = fit_impute(m, L.itmax, L.ceps);
    const Fit dense = fit_impute(with_unread_nan_labels(m), L.itmax, L.ceps);
    expect_same_bits(dense, live);
  }
}

}  // namespace
}  // namespace velmora::multilevel::testing
