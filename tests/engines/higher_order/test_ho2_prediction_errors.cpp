// Out-of-bag prediction errors of a model with second-order components
// against a literal dense computation, and the properties they must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <velmora/runtime.h>

#include "ho2_prediction_errors.h"

namespace velmora::higher_order {
namespace {

using runtime::ArrayHolder;
using runtime::elem;

// Dense column-major matrix for the reference.
struct Dense {
  int m = 0, n = 0;
  std::vector<double> v;
  Dense(int m_, int n_) : m(m_), n(n_), v(size_t(m_) * n_, 0) {}
  double& operator()(int i, int j) { return v[size_t(j) * m + i]; }
  double operator()(int i, int j) const { return v[size_t(j) * m + i]; }
};

Dense mul(const Dense& a, const Dense& b) {
  Dense c(a.m, b.n);
  for (int j = 0; j < b.n; ++j)
    for (int k = 0; k < a.n; ++k)
      for (int i = 0; i < a.m; ++i) c(i, j) += a(i, k) * b(k, j);
  return c;
}

Dense from(const runtime::DynArrayF64* a) {
  Dense d(runtime::rows(a), runtime::cols(a));
  for (size_t k = 0; k < d.v.size(); ++k) d.v[k] = a->data[k];
  return d;
}

void to(const Dense& d, runtime::DynArrayF64* a) {
  runtime::resize_2d(a, d.m, d.n);
  for (size_t k = 0; k < d.v.size(); ++k) a->data[k] = d.v[k];
}

// The errors as written out step by step: rescale W1 over all rows, then
// each group's W2 part, F = X W1 V2, E = Y M - F A.
void reference(Dense X, Dense W1, Dense V2, const Dense& A, int J, int P1, int NP, int C,
               double* overall, double* structural, double* measurement) {
  Dense T = mul(X, W1);
  for (int k = 0; k < T.n; ++k) {
    double d = 0;
    for (int i = 0; i < T.m; ++i) d += T(i, k) * T(i, k);
    d = std::sqrt(d);
    for (int r = 0; r < W1.m; ++r) W1(r, k) /= d;
  }
  T = mul(X, W1);
  for (int g = 0; g < C; ++g)
    for (int h = P1; h < NP; ++h) {
      const int c2 = g * NP + h;
      double e = 0;
      for (int i = 0; i < T.m; ++i) {
        double s = 0;
        for (int p = 0; p < P1; ++p) s += T(i, g * P1 + p) * V2(g * P1 + p, c2);
        e += s * s;
      }
      e = std::sqrt(e);
      for (int p = 0; p < P1; ++p) V2(g * P1 + p, c2) /= e;
    }
  const Dense F = mul(X, mul(W1, V2));
  const int L = J + NP;
  Dense Y(X.m, L * C), M(L * C, L);
  for (int g = 0; g < C; ++g) {
    for (int i = 0; i < X.m; ++i) {
      for (int j = 0; j < J; ++j) Y(i, g * L + j) = X(i, g * J + j);
      for (int q = 0; q < NP; ++q) Y(i, g * L + J + q) = F(i, g * NP + q);
    }
    for (int v = 0; v < L; ++v) M(g * L + v, v) = 1;
  }
  const Dense YM = mul(Y, M), FA = mul(F, A);
  std::vector<double> s(L, 0);
  for (int v = 0; v < L; ++v) {
    for (int i = 0; i < X.m; ++i) s[v] += std::pow(YM(i, v) - FA(i, v), 2);
    s[v] /= C;
  }
  double all = 0, ind = 0, comp = 0;
  for (int v = 0; v < L; ++v) (v < J ? ind : comp) += s[v], all += s[v];
  *measurement = ind / J;
  *structural = comp / (L - J);
  *overall = all / L;
}

// A two-level model over C groups: P1 components of 2 indicators, one
// second-order component of all of them, paths H -> each first-order one
// (none when `paths` is false), random weights and loadings.
struct Case {
  int J, P1, NP, C;
  ArrayHolder<double> X, W1, V2, A;
};

Case make_case(int C, int rows_per_group, bool paths, unsigned seed = 5) {
  Case k;
  k.P1 = 3;
  k.NP = 4;
  k.J = 6;
  k.C = C;
  const int J = k.J, P1 = k.P1, NP = k.NP;
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unif(0.3, 1.2);
  Dense X(rows_per_group * C, J * C), W1(J * C, P1 * C), V2(P1 * C, NP * C), A(NP * C, J + NP);
  for (int g = 0; g < C; ++g) {
    for (int i = 0; i < rows_per_group; ++i)
      for (int j = 0; j < J; ++j) X(g * rows_per_group + i, g * J + j) = normal(gen);
    for (int j = 0; j < J; ++j) W1(g * J + j, g * P1 + j / 2) = unif(gen);
    for (int p = 0; p < P1; ++p) {
      V2(g * P1 + p, g * NP + p) = 1;
      V2(g * P1 + p, g * NP + P1) = unif(gen);
    }
    for (int j = 0; j < J; ++j) A(g * NP + j / 2, j) = unif(gen);
    if (paths)
      for (int p = 0; p < P1; ++p) A(g * NP + P1, J + p) = unif(gen);
  }
  to(X, k.X);
  to(W1, k.W1);
  to(V2, k.V2);
  to(A, k.A);
  return k;
}

TEST(Ho2PredictionErrors, EqualADenseReferenceGroupByGroup) {
  for (int C : {1, 3}) {
    Case k = make_case(C, 17, true);
    Ho2OobScratch scratch;
    double o = 0, s = 0, m = 0, ro = 0, rs = 0, rm = 0;
    ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o, &s, &m, scratch);
    reference(from(k.X), from(k.W1), from(k.V2), from(k.A), k.J, k.P1, k.NP, k.C, &ro, &rs, &rm);
    EXPECT_NEAR(o, ro, 1e-12) << C;
    EXPECT_NEAR(s, rs, 1e-12) << C;
    EXPECT_NEAR(m, rm, 1e-12) << C;
    // A second call in the same scratch gives the same bits.
    double o2 = 0, s2 = 0, m2 = 0;
    ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o2, &s2, &m2, scratch);
    EXPECT_EQ(o, o2);
    EXPECT_EQ(s, s2);
    EXPECT_EQ(m, m2);
  }
}

TEST(Ho2PredictionErrors, WithoutIncomingPathsTheStructuralErrorIsOne) {
  Case k = make_case(3, 11, false);
  Ho2OobScratch scratch;
  double o = 0, s = 0, m = 0;
  ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o, &s, &m, scratch);
  EXPECT_NEAR(s, 1.0, 1e-12);
}

TEST(Ho2PredictionErrors, PositiveRescalingOfEitherWeightLevelChangesNothing) {
  Case k = make_case(2, 13, true);
  Ho2OobScratch scratch;
  double o = 0, s = 0, m = 0;
  ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o, &s, &m, scratch);
  for (int64_t e = 0; e < runtime::element_count(k.W1.get()); ++e) k.W1->data[e] *= 3.5;
  for (int g = 0; g < k.C; ++g)
    for (int p = 0; p < k.P1; ++p) elem(k.V2.get(), g * k.P1 + p + 1, g * k.NP + k.P1 + 1) *= 0.2;
  double o2 = 0, s2 = 0, m2 = 0;
  ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o2, &s2, &m2, scratch);
  EXPECT_NEAR(o, o2, 1e-12);
  EXPECT_NEAR(s, s2, 1e-12);
  EXPECT_NEAR(m, m2, 1e-12);
}

TEST(Ho2PredictionErrors, AGroupWithoutOutOfBagRowsGivesNan) {
  Case k = make_case(2, 9, true);
  // Group 2's rows gone: only group 1 is left out of the bag.
  ArrayHolder<double> X;
  runtime::resize_2d(X.get(), 9, k.J * k.C);
  for (int c = 1; c <= k.J * k.C; ++c)
    for (int r = 1; r <= 9; ++r) elem(X.get(), r, c) = elem(k.X.get(), r, c);
  Ho2OobScratch scratch;
  double o = 0, s = 0, m = 0;
  ho2_prediction_errors(X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o, &s, &m, scratch);
  EXPECT_TRUE(std::isnan(o) && std::isnan(s) && std::isnan(m));
}

// The draw's out-of-bag counts of the groups give the sums of the rows the
// errors would otherwise find themselves, bit for bit, also when a group's
// first row is a row of zeros; counts that do not fit the rows are not read.
TEST(Ho2PredictionErrors, GroupRowCountsGiveTheBitsOfTheRowsFound) {
  Case k = make_case(3, 17, true);
  for (int c = 1; c <= k.J; ++c) elem(k.X.get(), 17 + 1, k.J + c) = 0.0;
  Ho2OobScratch scratch;
  double o = 0, s = 0, m = 0;
  ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o, &s, &m, scratch);
  struct Counts {
    std::vector<double> rows;
    int32_t count;
  };
  for (const Counts& c : {Counts{{17, 17, 17}, 3}, Counts{{17, 17, 16}, 3}, Counts{{17, 17.5, 16.5}, 3},
                          Counts{{17, 17, 17}, 2}, Counts{{51, 0, 0}, 3}, Counts{{-1, 35, 17}, 3}}) {
    double o2 = 0, s2 = 0, m2 = 0;
    ho2_prediction_errors(k.X, k.W1, k.V2, k.A, k.J, k.P1, k.NP, k.C, &o2, &s2, &m2, scratch,
                          c.rows.data(), c.count);
    if (c.rows[0] == 51) {
      // Counts that add up are trusted: groups 2 and 3 have no rows then.
      EXPECT_TRUE(std::isnan(o2) && std::isnan(s2) && std::isnan(m2));
      continue;
    }
    EXPECT_EQ(o, o2) << c.rows[1] << " " << c.count;
    EXPECT_EQ(s, s2) << c.rows[1] << " " << c.count;
    EXPECT_EQ(m, m2) << c.rows[1] << " " << c.count;
  }
}

}  // namespace
}  // namespace velmora::higher_order
