// The group-centering projector, dense and applied in place, and the
// whole-sample standardisation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <velmora/runtime/linalg/products.h>

#include "ml_arrays.h"
#include "ml_group_centering.h"
#include "ml_standardize.h"

namespace velmora::multilevel {
namespace {

using runtime::ArrayHolder;
using runtime::elem;

// Loading pattern P x J with `k` nonzero entries and no paths.
void patterns_with(int64_t k, ArrayHolder<double>& loading, ArrayHolder<double>& path) {
  // One component with k loadings of 1 and a single zero path, so exactly k parameters are free.
  filled_2d(loading, 1, k, 1.0);
  filled_2d(path, 1, 1, 0.0);
}

TEST(GroupCentering, DenseProjectorOfSmallCases) {
  ArrayHolder<double> loading, path, out;
  // Three parameters in one group give a 3 x 3 projector. The row check is an ASSERT so that the
  // loop never reads nine values from a smaller array.
  patterns_with(3, loading, path);
  ml_group_centering_projector(loading, path, 1, out);
  ASSERT_EQ(runtime::rows(out.get()), 3);
  for (int e = 0; e < 9; ++e) EXPECT_EQ(out->data[e], 0.0);  // one group: no deviation

  // One parameter in two groups: 1 - 1/2 = 0.5 on the diagonal and -1/2 off it.
  patterns_with(1, loading, path);
  ml_group_centering_projector(loading, path, 2, out);
  EXPECT_EQ(std::vector<double>(out->data, out->data + 4), (std::vector<double>{0.5, -0.5, -0.5, 0.5}));

  // Without free parameters the result is empty, whatever the number of groups.
  patterns_with(0, loading, path);
  ml_group_centering_projector(loading, path, 3, out);
  EXPECT_EQ(runtime::element_count(out.get()), 0);
}

TEST(GroupCentering, AppliedInPlaceEqualsTheDenseProduct) {
  std::mt19937 gen(11);
  std::normal_distribution<double> normal;
  for (const int64_t C : {1, 2, 3, 7, 99})
    for (const int64_t K : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "C " << C << " K " << K);
      ArrayHolder<double> loading, path, dense, x(1), y(1);
      patterns_with(K, loading, path);
      ml_group_centering_projector(loading, path, double(C), dense);
      filled_1d(x, K * C, 0.0);
      for (int64_t e = 0; e < K * C; ++e) x->data[e] = normal(gen);
      // The dense product has to be taken first, because ml_center_deviations overwrites x.
      runtime::matvec(dense, x, y);
      std::vector<double> column(static_cast<size_t>(C));
      ml_center_deviations(x->data, K, C, column.data());
      // Exact equality: the in-place form must round just as the dense product does.
      for (int64_t e = 0; e < K * C; ++e) EXPECT_EQ(x->data[e], y->data[e]) << e;
      // Every parameter's deviations add up to zero over the groups.
      for (int64_t k = 0; k < K; ++k) {
        double s = 0;
        // Values are stored group after group, K to each: with K = 5, parameter 2 of group 3 is at
        // 3 * 5 + 2 = 17.
        for (int64_t g = 0; g < C; ++g) s += x->data[g * K + k];
        EXPECT_NEAR(s, 0.0, 1e-12);
      }
    }
}

TEST(Standardize, CentresOverTheWholeSampleAndScalesToUnitLength) {
  ArrayHolder<double> X, Z, raw;
  filled_2d(X, 4, 2, 7.0);  // column 2 constant
  // Storage is column by column, so this fills column 1 with 1 to 4.
  for (int i = 0; i < 4; ++i) X->data[i] = i + 1;
  ml_standardize_data(X, 4, Z, raw);
  // The mean is 2.5 and the squared deviations add up to 5, so the first value is -1.5 / sqrt(5) =
  // -0.6708.
  EXPECT_EQ(std::vector<double>(Z->data, Z->data + 4),
            (std::vector<double>{-0.6708203932499369, -0.22360679774997896, 0.22360679774997896,
                                 0.6708203932499369}));
  // X is centred in place but not scaled, while raw keeps the input values.
  EXPECT_EQ(std::vector<double>(X->data, X->data + 4), (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));
  EXPECT_EQ(std::vector<double>(raw->data, raw->data + 4), (std::vector<double>{1, 2, 3, 4}));
  // A constant column has length zero after centring, and 0 / 0 gives NaN.
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(std::isnan(Z->data[i]));
}

}  // namespace
}  // namespace velmora::multilevel
