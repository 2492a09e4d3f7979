// The run-driver stages engine_interaction shares: the bootstrap draw with
// its sample in plain z-scores, the sample variance of columns, the imputed
// cells on the data scale; and the out-of-bag prediction errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/data/missing_cells.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_bootstrap_draw.h"
#include "mg_sample_fixture.h"
#include "reg_prediction_errors.h"
#include "reg_sample_stages.h"

namespace velmora::regularized {
namespace {

using basic::testing::elements_of;
using basic::testing::matrix;
using basic::testing::RowTable;
using runtime::elem;
using runtime::engine_state;
using runtime::RandomState;

bool same_stream(const RandomState& a, const RandomState& b) {
  return a.index == b.index && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

TEST(RegDraw, IsEngineBasicsDrawAtTheSameStreamPoint) {
  if (!engine_state().initialized) runtime::initialize_engine();
  // Two groups of 5 and 4 rows, J = 2.
  ArrayHolder<double> Z = matrix(9, 2, {1, 4, 2, 8, 5, 7, 3, 9, 6, 2, 7, 1, 8, 3, 9, 4, 6, 5});
  const RowTable table({{1, 5}, {6, 9}});
  const std::vector<double> sizes = {5, 4};
  const RandomState start = engine_state().random;

  ArrayHolder<double> z, raw, oob_z, scaled, oob;
  double n = -1, counts[100] = {};
  int32_t groups = 0;
  reg_draw_bootstrap_sample(Z, table.elements.data(), table.size, 2, sizes.data(), 2, 9, z, raw, oob_z, &n,
                            counts, &groups, scaled, oob);
  const RandomState after = engine_state().random;

  engine_state().random = start;
  ArrayHolder<double> m_scaled, m_raw, m_oob, m_z, m_oob_z;
  double m_n = -1, m_counts[100] = {};
  int32_t m_groups = 0;
  basic::mg_draw_bootstrap_sample(Z, table.elements.data(), table.size, 2, sizes.data(), 2, 9, m_scaled,
                                  m_raw, m_oob, &m_n, m_counts, &m_groups, m_z, m_oob_z);
  EXPECT_EQ(elements_of(z), elements_of(m_z));
  EXPECT_EQ(elements_of(raw), elements_of(m_raw));
  EXPECT_EQ(elements_of(oob_z), elements_of(m_oob_z));
  EXPECT_EQ(elements_of(scaled), elements_of(m_scaled));
  EXPECT_EQ(elements_of(oob), elements_of(m_oob));
  EXPECT_EQ(n, m_n);
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(counts[0] + counts[1], n);

  // Exactly N_1 + N_2 uniforms were taken.
  engine_state().random = start;
  ArrayHolder<double> u(1);
  runtime::uniform_column(9, u);
  EXPECT_TRUE(same_stream(after, engine_state().random));
}

TEST(RegStages, SampleVarianceAndPackedTriple) {
  ArrayHolder<double> out;
  reg_column_var_sample(matrix(3, 1, {1, 2, 3}), out);
  EXPECT_EQ(elements_of(out), std::vector<double>{1.0});
  reg_column_var_sample(matrix(1, 2, {4, -7}), out);
  EXPECT_EQ(elements_of(out), (std::vector<double>{0.0, 0.0}));
  reg_column_var_sample(matrix(0, 2, {}), out);
  ASSERT_EQ(runtime::cols(out.get()), 2);
  EXPECT_TRUE(std::isnan(out->data[0]) && std::isnan(out->data[1]));
  double three[3];
  reg_pack3(0.5, -1, 2, three);
  EXPECT_EQ(std::vector<double>(three, three + 3), (std::vector<double>{0.5, -1, 2}));
}

// Observed 1, 5, 3 at standardised -1.2, 1.0, 0.1: the line through the
// extremes has slope 4 / 2.2 and gives a missing cell at 0 its intercept.
TEST(RegStages, ImputedCellOnTheDataScale) {
  ArrayHolder<double> X = matrix(4, 1, {1, 5, -9, 3});
  ArrayHolder<double> Zs = matrix(4, 1, {-1.2, 1.0, 0.0, 0.1});
  ArrayHolder<double> Xb = matrix(4, 1, {1, 5, -9, 3});
  const RowTable table({{1, 4}});
  runtime::impute_missing_cells(X, Zs, Xb, table.elements.data(), table.size, 1, 1, -9);
  const double a = 4 / 2.2, b = 5 - a * 1.0;
  EXPECT_NEAR(elem(X.get(), 3, 1), b, 1e-15);
  EXPECT_EQ(elem(X.get(), 1, 1), 1);
  EXPECT_EQ(elem(X.get(), 4, 1), 3);
}

// Dense form of the errors: scores over the stacked rows, each score column
// of length 1 (0 stays 0), residuals against every group's estimates.
void dense_errors(const DynArrayF64* oob, const DynArrayF64* W, const DynArrayF64* A, int J, int P,
                  int C, const std::vector<std::pair<int, int>>& groups, double out[3]) {
  std::vector<double> e(size_t(J + P), 0.0);
  for (int g = 0; g < C; ++g) {
    const auto [r1, r2] = groups[size_t(g)];
    std::vector<double> len(size_t(P), 0.0);
    std::vector<std::vector<double>> F;
    for (int r = r1; r <= r2; ++r) {
      std::vector<double> f(size_t(P), 0.0);
      for (int p = 0; p < P; ++p)
        for (int j = 0; j < J; ++j) f[size_t(p)] += elem(oob, r, g * J + j + 1) * elem(W, g * J + j + 1, g * P + p + 1);
      for (int p = 0; p < P; ++p) len[size_t(p)] += f[size_t(p)] * f[size_t(p)];
      F.push_back(f);
    }
    for (auto& f : F)
      for (int p = 0; p < P; ++p) f[size_t(p)] /= len[size_t(p)] == 0 ? 1.0 : std::sqrt(len[size_t(p)]);
    for (int i = 0; i <= r2 - r1; ++i) {
      const auto& f = F[size_t(i)];
      for (int k = 0; k < J + P; ++k) {
        double pred = 0;
        for (int p = 0; p < P; ++p) pred += f[size_t(p)] * elem(A, g * P + p + 1, k + 1);
        const double obs = k < J ? elem(oob, r1 + i, g * J + k + 1) : f[size_t(k - J)];
        e[size_t(k)] += (obs - pred) * (obs - pred) / C;
      }
    }
  }
  double m = 0, s = 0;
  for (int k = 0; k < J; ++k) m += e[size_t(k)];
  for (int k = J; k < J + P; ++k) s += e[size_t(k)];
  out[0] = (m + s) / (J + P);
  out[1] = s / P;
  out[2] = m / J;
}

// Two groups, J = 2, P = 2 (one indicator each), a path 1 -> 2.
struct OobModel {
  ArrayHolder<double> W = matrix(4, 4, {0.9, 0, 0, 0, 0, 1.1, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 1.2});
  ArrayHolder<double> A = matrix(4, 4, {0.95, 0, 0.9, 0, 0, 0.97, 0, 0.93, 0, 0, 0, 0, 0.4, 0, 0.6, 0});
};

TEST(RegOob, ErrorsPerGroupAndTheirMeans) {
  OobModel m;
  double got[3], want[3];
  // Group 1 has three out-of-bag rows; group 2 none, then one row (all 0).
  const double a = 0.5, b = -0.7, c = 0.2;
  ArrayHolder<double> three = matrix(3, 4, {a, b, c, -b, a, -c, 0, 0, 0, 0, 0, 0});
  for (int extra = 0; extra <= 1; ++extra) {
    ArrayHolder<double> oob(2);
    if (extra == 0) {
      basic::testing::set_matrix(oob, 3, 4, {a, b, c, -b, a, -c, 0, 0, 0, 0, 0, 0});
    } else {
      basic::testing::set_matrix(oob, 4, 4, {a, b, c, 0, -b, a, -c, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    reg_prediction_errors(oob, m.W, m.A, 2, 2, 2, &got[0], &got[1], &got[2]);
    // Only group 1 adds; the division by C = 2 still counts group 2.
    dense_errors(three, m.W, m.A, 2, 2, 1, {{1, 3}}, want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k] / 2, 1e-15) << extra << " " << k;
    EXPECT_FALSE(std::isnan(got[0]));
  }
  // Overall = (J measurement + P structural) / (J + P), here with both groups.
  ArrayHolder<double> both = matrix(5, 4, {a, b, c, 0, 0, -b, a, -c, 0, 0, 0, 0, 0, 0.3, -0.3, 0, 0, 0, 0.4, -0.4});
  reg_prediction_errors(both, m.W, m.A, 2, 2, 2, &got[0], &got[1], &got[2]);
  dense_errors(both, m.W, m.A, 2, 2, 2, {{1, 3}, {4, 5}}, want);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-15);
  EXPECT_NEAR(got[0], (2 * got[2] + 2 * got[1]) / 4, 1e-15);
  // No out-of-bag row at all: 0, 0, 0.
  reg_prediction_errors(matrix(0, 4, {}), m.W, m.A, 2, 2, 2, &got[0], &got[1], &got[2]);
  EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{0, 0, 0}));
}

// The draw's counts of each group's rows only narrow the search for them:
// with them (and with counts that do not add up, which are not read) every
// error keeps its bits.
TEST(RegOob, GroupCountsGiveTheSameBits) {
  OobModel m;
  const double a = 0.5, b = -0.7, c = 0.2;
  struct Case {
    ArrayHolder<double> oob;
    std::vector<double> counts;
  };
  Case cases[] = {
      {matrix(5, 4, {a, b, c, 0, 0, -b, a, -c, 0, 0, 0, 0, 0, 0.3, -0.3, 0, 0, 0, 0.4, -0.4}), {3, 2}},
      // The second group's one row is zero in its whole block.
      {matrix(4, 4, {a, b, c, 0, -b, a, -c, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {3, 1}},
      // The first group's first row and the second group's last are zero.
      {matrix(6, 4, {0, a, b, 0, 0, 0, 0, -b, a, 0, 0, 0, 0, 0, 0, 0.3, -0.3, 0, 0, 0, 0, 0.4, 0.2, 0}), {3, 3}},
      {matrix(5, 4, {a, b, c, 0, 0, -b, a, -c, 0, 0, 0, 0, 0, 0.3, -0.3, 0, 0, 0, 0.4, -0.4}), {3, 3}},
  };
  for (Case& t : cases) {
    double plain[3], counted[3];
    reg_prediction_errors(t.oob, m.W, m.A, 2, 2, 2, &plain[0], &plain[1], &plain[2]);
    reg_prediction_errors(t.oob, m.W, m.A, 2, 2, 2, &counted[0], &counted[1], &counted[2], nullptr,
                          t.counts.data(), int32_t(t.counts.size()));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(&plain[k], &counted[k], sizeof(double)), 0) << k;
  }
}

// Groups of more rows than one chunk of the products (600 and 301 rows):
// every chunk and the partial last one add their squared errors as the
// dense form does; a cell that is not finite gives the dense form's NaN.
TEST(RegOob, ManyRowsAndACellThatIsNotFinite) {
  OobModel m;
  const int n1 = 600, n2 = 301, n = n1 + n2;
  std::vector<double> v(size_t(n) * 4, 0.0);
  uint64_t state = 99;
  auto u = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / 9007199254740992.0 - 0.5;
  };
  for (int r = 0; r < n; ++r)
    for (int j = 0; j < 2; ++j) v[size_t((r < n1 ? j : 2 + j) * n + r)] = u();
  ArrayHolder<double> oob(2);
  runtime::resize_2d(oob.get(), n, 4);
  std::copy(v.begin(), v.end(), oob->data);
  double got[3], want[3];
  reg_prediction_errors(oob, m.W, m.A, 2, 2, 2, &got[0], &got[1], &got[2]);
  dense_errors(oob, m.W, m.A, 2, 2, 2, {{1, n1}, {n1 + 1, n}}, want);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-13 * std::fabs(want[k])) << k;
  elem(oob.get(), n1 + 7, 3) = std::numeric_limits<double>::infinity();
  reg_prediction_errors(oob, m.W, m.A, 2, 2, 2, &got[0], &got[1], &got[2]);
  dense_errors(oob, m.W, m.A, 2, 2, 2, {{1, n1}, {n1 + 1, n}}, want);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isnan(want[k])) << k;
    EXPECT_TRUE(std::isnan(got[k])) << k;
  }
}

}  // namespace
}  // namespace velmora::regularized
