// Regularized out-of-bag errors from the out-of-bag rows' products the
// counts form sums, against the same errors of those rows formed from the
// counts: one and three groups, an extreme value the out-of-bag sums are
// taken again about their own mean for; and a score of length 0, which
// only the rows serve.
#include <gtest/gtest.h>

#include <cmath>

#include <velmora/runtime.h>

#include "../support/oob_counts_fixture.h"
#include "mg_oob_products.h"
#include "reg_prediction_errors.h"

namespace velmora::regularized {
namespace {

using runtime::ArrayHolder;
using velmora::testing::OobCountsFixture;

TEST(RegOobProducts, GiveTheErrorsOfTheRowsFormedFromTheCounts) {
  const int64_t J = 6, P = 2;
  velmora::testing::for_each_oob_draw({1, 3}, 120, J, [&](int64_t C, unsigned seed, OobCountsFixture& f) {
    ArrayHolder<double> W, A, rows_formed;
    velmora::testing::oob_model(J, P, C, seed, W, A);
    RegOobScratch scratch;
    double got[3], want[3];
    ASSERT_TRUE(reg_prediction_errors_of_products(f.sample, W, A, double(J), double(P), double(C), &got[0], &got[1],
                                                  &got[2], scratch));
    basic::mg_counts_out_of_bag_rows_of_groups(f.sample, f.by_rows.data(), rows_formed);
    reg_prediction_errors(rows_formed, W, A, double(J), double(P), double(C), &want[0], &want[1], &want[2],
                          &scratch, f.sample.oob_group_counts.data(), int32_t(C));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-12 * std::fabs(want[k])) << k;
    if (C == 1 || seed > 1) return;
    // The second group's first component weighs nothing: its score has
    // length 0, which the rows keep at 0.
    for (int64_t k = 0; k < J * C; ++k) W->data[P * J * C + k] = 0.0;
    EXPECT_FALSE(reg_prediction_errors_of_products(f.sample, W, A, double(J), double(P), double(C), &got[0], &got[1],
                                                   &got[2], scratch));
  });
}

}  // namespace
}  // namespace velmora::regularized
