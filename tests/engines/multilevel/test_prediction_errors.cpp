// Out-of-bag prediction errors: each group's rows predicted from its own
// loadings and paths, against a plain reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ml_als_fixture.h"
#include "ml_prediction_errors.h"

namespace velmora::multilevel::testing {
namespace {

struct Errors {
  double overall, structural, measurement;
};

// Column sums of squared differences between [X, F] and F_g [C_g | B_g],
// F = X W with unit-length columns over all rows.
Errors reference_errors(const MatrixXd& X, const MatrixXd& W, const MatrixXd& Cg,
                        const MatrixXd& Bg, const std::vector<int>& counts) {
  const int J = int(X.cols()), P = int(W.cols());
  MatrixXd F = X * W;
  for (int p = 0; p < P; ++p) F.col(p) /= F.col(p).norm();
  MatrixXd Y(X.rows(), J + P);
  Y << X, F;
  Eigen::VectorXd d = Eigen::VectorXd::Zero(J + P);
  int first = 0;
  for (size_t g = 0; g < counts.size(); ++g) {
    const int n = counts[g];
    MatrixXd coef(P, J + P);
    coef << Cg.middleRows(int(g) * P, P), Bg.middleRows(int(g) * P, P);
    const MatrixXd E = Y.middleRows(first, n) - F.middleRows(first, n) * coef;
    d += E.colwise().squaredNorm().transpose();
    first += n;
  }
  return {d.sum() / (J + P), d.tail(P).sum() / P, d.head(J).sum() / J};
}

TEST(PredictionErrors, EachGroupFromItsOwnParameters) {
  const int J = 5, P = 2, C = 3;
  struct Case {
    const char* name;
    std::vector<int> counts;
  };
  const Case cases[] = {{"three groups", {4, 3, 5}},
                        {"a group without rows", {6, 0, 6}},
                        {"one group", {12, 0, 0}}};
  const MatrixXd X = MatrixXd::Random(12, J), W = MatrixXd::Random(J, P);
  const MatrixXd Cg = MatrixXd::Random(P * C, J), Bg = MatrixXd::Random(P * C, P);
  ArrayHolder<double> x, w, c, b;
  to_array(X, x); to_array(W, w); to_array(Cg, c); to_array(Bg, b);
  MlOobWork work;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double counts[C] = {double(k.counts[0]), double(k.counts[1]), double(k.counts[2])};
    Errors got{};
    ml_prediction_errors(x, w, c, b, counts, C, work, &got.overall, &got.structural,
                         &got.measurement);
    const Errors want = reference_errors(X, W, Cg, Bg, k.counts);
    EXPECT_NEAR(got.overall, want.overall, 1e-12);
    EXPECT_NEAR(got.structural, want.structural, 1e-12);
    EXPECT_NEAR(got.measurement, want.measurement, 1e-12);
  }
}

// Each group's products of the same rows in place of the rows: the
// errors of the rows' definitions within rounding, in every layout of the
// groups; a score without a sum of squares leaves them to the rows.
TEST(PredictionErrors, TheGroupsProductsGiveTheErrorsOfTheirRows) {
  const int J = 5, P = 2, C = 3;
  const std::vector<std::vector<int>> layouts = {{4, 3, 5}, {6, 0, 6}, {12, 0, 0}};
  const MatrixXd X = MatrixXd::Random(12, J), W = MatrixXd::Random(J, P);
  const MatrixXd Cg = MatrixXd::Random(P * C, J), Bg = MatrixXd::Random(P * C, P);
  ArrayHolder<double> w, c, b;
  to_array(W, w); to_array(Cg, c); to_array(Bg, b);
  MlOobWork work;
  for (const std::vector<int>& counts : layouts) {
    SCOPED_TRACE(counts[1]);
    MlSampleProducts oob;
    for (int g = 0, first = 0; g < C; first += counts[size_t(g)], ++g) {
      const MatrixXd Xg = X.middleRows(first, counts[size_t(g)]);
      const MatrixXd G = Xg.transpose() * Xg;
      oob.size.push_back(counts[size_t(g)]);
      oob.cross.insert(oob.cross.end(), G.data(), G.data() + J * J);
      for (int j = 0; j < J; ++j) oob.sums.push_back(Xg.col(j).sum());
    }
    Errors got{};
    ASSERT_TRUE(ml_prediction_errors_from_products(oob, w, c, b, C, work, &got.overall, &got.structural,
                                                   &got.measurement));
    const Errors want = reference_errors(X, W, Cg, Bg, counts);
    EXPECT_NEAR(got.overall, want.overall, 1e-12 * want.overall);
    EXPECT_NEAR(got.structural, want.structural, 1e-12 * want.structural);
    EXPECT_NEAR(got.measurement, want.measurement, 1e-12 * want.measurement);
    // A component whose weights are 0 has no unit length.
    ArrayHolder<double> flat;
    MatrixXd W0 = W;
    W0.col(1).setZero();
    to_array(W0, flat);
    EXPECT_FALSE(ml_prediction_errors_from_products(oob, flat, c, b, C, work, &got.overall, &got.structural,
                                                    &got.measurement));
  }
}

// Counts that do not describe the rows cannot place them in their groups.
TEST(PredictionErrors, CountsThatDoNotAddUpGiveNaN) {
  const MatrixXd X = MatrixXd::Random(6, 3), W = MatrixXd::Random(3, 1);
  const MatrixXd Cg = MatrixXd::Random(2, 3), Bg = MatrixXd::Random(2, 1);
  ArrayHolder<double> x, w, c, b;
  to_array(X, x); to_array(W, w); to_array(Cg, c); to_array(Bg, b);
  MlOobWork work;
  const double cases[][2] = {{3, 4}, {2, 2}, {-1, 7}, {2.5, 3.5}};
  for (const auto& counts : cases) {
    double e[3] = {0, 0, 0};
    ml_prediction_errors(x, w, c, b, counts, 2, work, &e[0], &e[1], &e[2]);
    for (double v : e) EXPECT_TRUE(std::isnan(v)) << counts[0] << " " << counts[1];
  }
  // No out-of-bag row: nothing to predict, errors 0.
  ArrayHolder<double> none;
  runtime::resize_2d(none.get(), 0, 3);
  const double zero[2] = {0, 0};
  double e[3] = {1, 1, 1};
  ml_prediction_errors(none, w, c, b, zero, 2, work, &e[0], &e[1], &e[2]);
  for (double v : e) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace velmora::multilevel::testing
