// A second-order model's out-of-bag errors from the out-of-bag rows'
// products the counts form sums, against the same errors of those rows
// formed from the counts: one and two groups, an extreme value the
// out-of-bag sums are taken again about their own mean for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <velmora/runtime.h>

#include "../support/oob_counts_fixture.h"
#include "ho2_prediction_errors.h"
#include "mg_oob_products.h"

namespace velmora::higher_order {
namespace {

using runtime::ArrayHolder;
using velmora::testing::OobCountsFixture;

TEST(Ho2OobProducts, GiveTheErrorsOfTheRowsFormedFromTheCounts) {
  const int32_t J = 6, P1 = 2, NP = 3;
  velmora::testing::for_each_oob_draw({1, 2}, 160, J, [&](int64_t groups, unsigned seed, OobCountsFixture& f) {
    const int32_t C = int32_t(groups);
    // First-order weights (indicator j in component j % P1), the
    // second-order component of both, its loadings and paths.
    ArrayHolder<double> W1, V2, A, Wa, rows_formed;
    velmora::testing::oob_model(J, P1, C, seed, W1, Wa);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.3, 0.9);
    runtime::resize_zeroed(V2.get(), int64_t(P1) * C, int64_t(NP) * C);
    runtime::resize_zeroed(A.get(), int64_t(NP) * C, J + NP);
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t p = 0; p < P1; ++p) {
        V2->data[(int64_t(g) * NP + p) * P1 * C + g * P1 + p] = 1.0;
        V2->data[(int64_t(g) * NP + P1) * P1 * C + g * P1 + p] = u(rng);
      }
      for (int32_t j = 0; j < J; ++j) A->data[int64_t(j) * NP * C + g * NP + j % P1] = u(rng);
      for (int32_t p = 0; p < P1; ++p) A->data[int64_t(J + p) * NP * C + g * NP + P1] = u(rng) - 0.2;
    }
    Ho2OobScratch scratch;
    double got[3], want[3];
    ho2_prediction_errors_of_products(f.sample.oob_products, W1, V2, A, J, P1, NP, C, &got[0], &got[1], &got[2],
                                      scratch);
    basic::mg_counts_out_of_bag_rows_of_groups(f.sample, f.by_rows.data(), rows_formed);
    ho2_prediction_errors(rows_formed, W1, V2, A, J, P1, NP, C, &want[0], &want[1], &want[2], scratch,
                          f.sample.oob_group_counts.data(), C);
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(std::isfinite(want[k]));
      EXPECT_NEAR(got[k], want[k], 1e-12 * std::fabs(want[k])) << k;
    }
  });
}

}  // namespace
}  // namespace velmora::higher_order
