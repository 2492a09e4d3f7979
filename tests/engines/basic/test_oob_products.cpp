// Out-of-bag errors from the out-of-bag rows' products against the same
// errors summed over those rows, formed from the same counts: one and
// several groups, data near 0 and far from it, an extreme value that the
// out-of-bag rows' sums must be taken again about their own mean for; and
// the samples the products cannot serve.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

#include "../support/oob_counts_fixture.h"
#include "mg_oob.h"
#include "mg_oob_products.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;
using velmora::testing::OobCountsFixture;

namespace {

void stacked_identities(int64_t C, int64_t JP, DynArrayF64* L) {
  resize_zeroed(L, C * JP, JP);
  for (int64_t g = 0; g < C; ++g)
    for (int64_t v = 0; v < JP; ++v) L->data[v * C * JP + g * JP + v] = 1.0;
}

struct Errors {
  double overall = -1, structural = -1, measurement = -1;
};

struct Case {
  const char* name;
  int64_t rows, groups;
  double level, outlier;
};

TEST(OobProducts, GiveTheErrorsOfTheRowsFormedFromTheCounts) {
  const Case cases[] = {
      {"one group", 300, 1, 0.0, 0.0},
      {"one group far from 0", 300, 1, 1e6, 0.0},
      {"three groups", 120, 3, 4.5, 0.0},
      {"one group, a cell at 1e10", 301, 1, 4.5, 1e10},
      {"two groups, a cell at 1e10", 150, 2, 4.5, 1e10},
  };
  const int64_t J = 6, P = 2;
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      OobCountsFixture f(c.rows, J, c.groups, c.level, c.outlier, seed);
      ASSERT_TRUE(f.draw());
      ArrayHolder<double> W, A, L, rows_formed;
      velmora::testing::oob_model(J, P, c.groups, seed, W, A);
      stacked_identities(c.groups, J + P, L);
      vb::MgOobScratch scratch;
      Errors got, want;
      ASSERT_TRUE(vb::mg_prediction_errors_of_products(f.sample, W, A, L, double(J), double(P), double(c.groups),
                                                       &got.overall, &got.structural, &got.measurement, scratch));
      vb::mg_counts_out_of_bag_rows_of_groups(f.sample, f.by_rows.data(), rows_formed);
      vb::mg_prediction_errors_by_group(rows_formed, f.sample.oob_group_counts.data(), int32_t(c.groups), W, A, L,
                                        double(J), double(P), double(c.groups), &want.overall, &want.structural,
                                        &want.measurement, scratch);
      for (auto [x, y] : {std::pair{got.overall, want.overall}, std::pair{got.structural, want.structural},
                          std::pair{got.measurement, want.measurement}})
        EXPECT_NEAR(x, y, 1e-12 * std::fabs(y)) << x << " against the rows' " << y;
    }
  }
}

TEST(OobProducts, RefusedWhereTheyCannotServe) {
  const int64_t J = 6, P = 2;
  OobCountsFixture f(200, J, 2, 0.0, 0.0, 3u);
  ASSERT_TRUE(f.draw());
  ArrayHolder<double> W, A, L;
  velmora::testing::oob_model(J, P, 2, 3u, W, A);
  stacked_identities(2, J + P, L);
  vb::MgOobScratch scratch;
  Errors e;
  // A component of the second group whose weights are all 0: its score has
  // no deviation, which the rows' form takes as 1.
  for (int64_t k = 0; k < J * 2; ++k) W->data[(2 + 1) * J * 2 + k] = 0.0;
  EXPECT_FALSE(vb::mg_prediction_errors_of_products(f.sample, W, A, L, double(J), double(P), 2.0, &e.overall,
                                                    &e.structural, &e.measurement, scratch));
  EXPECT_EQ(e.overall, -1);
  // No products formed (a stored sample, a gathered one), or shapes of another model.
  velmora::testing::oob_model(J, P, 2, 3u, W, A);
  f.sample.oob_products_formed = false;
  EXPECT_FALSE(vb::mg_prediction_errors_of_products(f.sample, W, A, L, double(J), double(P), 2.0, &e.overall,
                                                    &e.structural, &e.measurement, scratch));
  f.sample.oob_products_formed = true;
  EXPECT_FALSE(vb::mg_prediction_errors_of_products(f.sample, W, A, L, double(J), double(P), 1.0, &e.overall,
                                                    &e.structural, &e.measurement, scratch));
}

}  // namespace
