// Out-of-bag prediction errors of one bootstrap sample.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>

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

// The errors as the full products form them: F = zscore(Z W) / sqrt(n),
// V = [Z_1 F_1 .. Z_C F_C], then V L and F A.
Errors reference_errors(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, int32_t J,
                        int32_t P, int32_t C) {
  const int32_t n = rows(Z), JP = J + P;
  ArrayHolder<double> L, F0, F, V, VL, FA;
  stacked_identities(C, JP, L);
  matmul(Z, W, F0);
  zscore_columns(F0, F);
  for (int64_t k = 0; k < element_count(F.get()); ++k) F->data[k] /= std::sqrt(double(n));
  resize_2d(V.get(), n, int64_t(JP) * C);
  for (int32_t g = 0; g < C; ++g)
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t j = 1; j <= J; ++j) elem(V.get(), r, g * JP + j) = elem(Z, r, g * J + j);
      for (int32_t p = 1; p <= P; ++p) elem(V.get(), r, g * JP + J + p) = elem(F.get(), r, g * P + p);
    }
  matmul(V, L, VL);
  matmul(F, A, FA);
  double sum_m = 0, sum_s = 0, sum_all = 0;
  for (int32_t v = 1; v <= JP; ++v) {
    double s = 0;
    for (int32_t r = 1; r <= n; ++r) {
      const double e = elem(VL.get(), r, v) - elem(FA.get(), r, v);
      s += e * e;
    }
    const double dv = s / C;
    sum_all += dv;
    (v <= J ? sum_m : sum_s) += dv;
  }
  return {sum_all / JP, sum_s / P, sum_m / J};
}

// Out-of-bag rows of three groups in block layout, more rows than one chunk
// of the error pass and a variable count that is not a multiple of four.
TEST(PredictionErrors, EqualTheFullProductsBitForBit) {
  const int32_t J = 5, P = 2, C = 3, n = 601;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  ArrayHolder<double> Z, W, A;
  resize_2d(Z.get(), n, J * C);
  resize_2d(W.get(), J * C, P * C);
  resize_2d(A.get(), P * C, J + P);
  for (int32_t c = 0; c < J * C; ++c)
    for (int32_t r = 0; r < n; ++r) Z->data[c * n + r] = r % C == c / J ? u(gen) : 0.0;
  for (int64_t k = 0; k < element_count(W.get()); ++k) W->data[k] = 0;
  for (int32_t g = 0; g < C; ++g)
    for (int32_t j = 0; j < J; ++j) elem(W.get(), g * J + j + 1, g * P + (j < 3 ? 1 : 2)) = u(gen);
  for (int64_t k = 0; k < element_count(A.get()); ++k) A->data[k] = k % 3 == 0 ? 0.0 : u(gen);
  for (const char* edit : {"finite", "NaN"}) {
    SCOPED_TRACE(edit);
    if (std::string(edit) == "NaN") elem(Z.get(), 7, 2) = std::numeric_limits<double>::quiet_NaN();
    const Errors got = errors_of(Z, W, A, J, P, C), want = reference_errors(Z, W, A, J, P, C);
    for (auto [x, y] : {std::pair{got.overall, want.overall}, std::pair{got.structural, want.structural},
                        std::pair{got.measurement, want.measurement}}) {
      if (std::isnan(y)) EXPECT_TRUE(std::isnan(x));
      else EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << x << " vs " << y;
    }
  }
}

}  // namespace
