// Out-of-bag prediction errors of one bootstrap sample.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mg_oob.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

void set_matrix(DynArrayF64* a, int32_t m, int32_t n, std::vector<double> v) {
  resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

void stacked_identities(int32_t C, int32_t JP, DynArrayF64* L) {
  resize_2d(L, int64_t(C) * JP, JP);
  for (int64_t k = 0; k < element_count(L); ++k) L->data[k] = 0;
  for (int32_t g = 0; g < C; ++g)
    for (int32_t v = 1; v <= JP; ++v) elem(L, g * JP + v, v) = 1;
}

struct Errors {
  double overall = -1, structural = -1, measurement = -1;
};

Errors errors_of(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, int32_t J, int32_t P,
                 int32_t C) {
  ArrayHolder<double> L;
  stacked_identities(C, J + P, L);
  Errors e;
  vb::mg_prediction_errors(Z, W, A, L, J, P, C, &e.overall, &e.structural, &e.measurement);
  return e;
}

TEST(PredictionErrors, OneGroupPerfectFirstIndicator) {
  // Column 1 centred with unit length forms the component and is predicted
  // exactly; column 2 (unit length) is not predicted at all; no path.
  ArrayHolder<double> Z, W, A;
  const double a = 1 / std::sqrt(2.0);
  set_matrix(Z, 4, 2, {a, -a, 0, 0, 0.5, 0.5, 0.5, 0.5});
  set_matrix(W, 2, 1, {1, 0});
  set_matrix(A, 1, 3, {1, 0, 0});
  const Errors e = errors_of(Z, W, A, 2, 1, 1);
  EXPECT_NEAR(e.measurement, (0.0 + 1.0) / 2, 1e-15);
  EXPECT_NEAR(e.structural, 1.0, 1e-15);
  EXPECT_NEAR(e.overall, 2.0 / 3, 1e-15);
}

TEST(PredictionErrors, TwoGroupsStandardiseScoresOverAllRows) {
  // Three out-of-bag rows of group 1 and two of group 2; computed by hand.
  ArrayHolder<double> Z, W, A;
  set_matrix(Z, 5, 4,
             {0.5, -0.7, 0.2, 0, 0, 0.1, 0.6, -0.7, 0, 0, 0, 0, 0, 0.7, -0.7, 0, 0, 0, -0.7, 0.7});
  set_matrix(W, 4, 2, {0.8, 0.3, 0, 0, 0, 0, 0.6, 0.5});
  set_matrix(A, 2, 3, {0.9, 0.8, 0.7, 0.85, 0, 0});
  const Errors e = errors_of(Z, W, A, 2, 1, 2);
  EXPECT_NEAR(e.overall, 1.2090405550230894, 1e-13);
  EXPECT_NEAR(e.structural, 0.9999999999999998, 1e-13);
  EXPECT_NEAR(e.measurement, 1.313560832534634, 1e-13);
}

TEST(PredictionErrors, NoOutOfBagRowGivesZeros) {
  ArrayHolder<double> Z, W, A;
  resize_2d(Z.get(), 0, 2);
  set_matrix(W, 2, 1, {1, 1});
  set_matrix(A, 1, 3, {0.5, 0.5, 0});
  const Errors e = errors_of(Z, W, A, 2, 1, 1);
  EXPECT_EQ(e.overall, 0);
  EXPECT_EQ(e.structural, 0);
  EXPECT_EQ(e.measurement, 0);
}

}  // namespace
