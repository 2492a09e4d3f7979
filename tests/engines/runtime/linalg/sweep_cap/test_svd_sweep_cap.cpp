// With one sweep allowed per value, a general matrix does not converge: the
// factors must come back as NaN instead of a factorisation that does not
// reproduce the matrix, and the pseudo-inverse must pass the NaN on.
#include <gtest/gtest.h>

#include "linalg_support.h"
#include "velmora/runtime/linalg/pinv.h"
#include "velmora/runtime/linalg/svd.h"

namespace velmora::test {
namespace {

TEST(SvdSweepCap, NonConvergedFactorsAreNaN) {
  const Mat a = random_matrix(6, 4, 5);
  for (bool economy : {false, true}) {
    ArrayHolder<double> u, s(1), v;
    if (economy) runtime::svd_economy(record(a), u, s, v);
    else runtime::svd_full(record(a), u, s, v);
    EXPECT_EQ(runtime::rows(u.get()), 6);
    EXPECT_EQ(runtime::cols(u.get()), economy ? 4 : 6);
    EXPECT_EQ(runtime::cols(v.get()), 4);
    EXPECT_TRUE(matrix_of(u).array().isNaN().all());
    EXPECT_TRUE(vector_of(s).array().isNaN().all());
    EXPECT_TRUE(matrix_of(v).array().isNaN().all());
  }
  ArrayHolder<double> x;
  runtime::pseudo_inverse(record(a), x);
  EXPECT_EQ(runtime::rows(x.get()), 4);
  EXPECT_EQ(runtime::cols(x.get()), 6);
  EXPECT_TRUE(matrix_of(x).array().isNaN().all());
}

TEST(SvdSweepCap, MatricesNeedingNoSweepStillConverge) {
  // A diagonal matrix converges without any sweep, cap or not.
  ArrayHolder<double> u, s(1), v;
  runtime::svd_full(record(rows_listed(2, 2, {3, 0, 0, -5})), u, s, v);
  EXPECT_EQ(vector_of(s), Vec::LinSpaced(2, 5, 3));
}

} // namespace
} // namespace velmora::test
