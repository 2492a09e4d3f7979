// Out-of-bag prediction errors of one bootstrap sample.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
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

// A one-group sample in its counts form: its errors with the out-of-bag rows
// formed 256 at a time equal, bit for bit, those of the whole rows the same
// counts form: no row, one, a block less one, a block, a block and one,
// several blocks with a remainder. A value that overflows hands the sample
// back to the whole rows.
TEST(PredictionErrors, FromTheCountsEqualThoseOfTheWholeRowsBitForBit) {
  const int32_t J = 5, P = 2, JP = J + P, N = 900;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> by_rows(size_t(N) * J), centre(J);
  for (double& x : by_rows) x = 3.0 + u(gen);
  for (double& x : centre) x = 3.0 + 0.1 * u(gen);
  ArrayHolder<double> W, A, L;
  resize_2d(W.get(), J, P);
  for (int64_t k = 0; k < element_count(W.get()); ++k) W->data[k] = 0;
  for (int32_t j = 0; j < J; ++j) elem(W.get(), j + 1, j < 3 ? 1 : 2) = u(gen);
  resize_2d(A.get(), P, JP);
  for (int64_t k = 0; k < element_count(A.get()); ++k) A->data[k] = k % 3 == 0 ? 0.0 : u(gen);
  stacked_identities(1, JP, L);
  for (const int64_t n : {0, 1, 255, 256, 257, 700}) {
    SCOPED_TRACE(n);
    DrawnSample s;
    s.counts_form = s.oob_rows_if_gathered = true;
    s.group_count = 1;
    s.oob_first = {0};
    s.oob_count = {n};
    s.out_of_bag_rows.clear();
    for (int64_t k = 0; k < n; ++k) s.out_of_bag_rows.push_back(int32_t(k * N / (n + 1)));
    s.oob_offsets.resize(J);
    s.oob_unit_coefficients.resize(J);
    for (int32_t j = 0; j < J; ++j) {
      s.oob_offsets[size_t(j)] = 0.05 * u(gen);
      s.oob_unit_coefficients[size_t(j)] = (1.5 + u(gen)) / std::sqrt(double(n + 1));
    }
    vb::MgOobScratch scratch;
    Errors got, want;
    ASSERT_TRUE(vb::mg_prediction_errors_of_counts(s, by_rows.data(), centre.data(), W, A, L, J, P, 1,
                                                   &got.overall, &got.structural, &got.measurement, scratch));
    ArrayHolder<double> Z;
    vb::mg_counts_out_of_bag_rows(s, by_rows.data(), centre.data(), Z);
    ASSERT_EQ(rows(Z.get()), n);
    vb::mg_prediction_errors(Z, W, A, L, J, P, 1, &want.overall, &want.structural, &want.measurement);
    for (auto [x, y] : {std::pair{got.overall, want.overall}, std::pair{got.structural, want.structural},
                        std::pair{got.measurement, want.measurement}})
      EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << x << " vs " << y;
    if (n < 2) continue;
    s.oob_unit_coefficients[1] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(vb::mg_prediction_errors_of_counts(s, by_rows.data(), centre.data(), W, A, L, J, P, 1,
                                                    &got.overall, &got.structural, &got.measurement, scratch));
  }
}

// The by-group errors row by row: each row's prediction of each variable
// summed term after term, its squared error added to the variable's sum.
Errors row_by_row_group_errors(const DynArrayF64* Z, const std::vector<double>& group_rows,
                               const DynArrayF64* W, const DynArrayF64* A, const DynArrayF64* L, int32_t J,
                               int32_t P, int32_t C) {
  const int64_t n = rows(Z);
  const int32_t JP = J + P;
  std::vector<double> F(size_t(n) * P), off(size_t(C) * P);
  const double nd = double(n), root_n = std::sqrt(nd);
  int64_t first = 0;
  for (int32_t g = 0; g < C; ++g) {
    const int64_t ng = int64_t(group_rows[size_t(g)]);
    for (int32_t p = 0; p < P; ++p) {
      std::vector<double> f0(size_t(ng), 0.0);
      for (int32_t j = 0; j < J; ++j) {
        const double w = W->data[(int64_t(g) * P + p) * rows(W) + int64_t(g) * J + j];
        if (w == 0.0) continue;
        for (int64_t r = 0; r < ng; ++r) f0[size_t(r)] += Z->data[(int64_t(g) * J + j) * n + first + r] * w;
      }
      double sum = 0.0;
      for (double x : f0) sum += x;
      const double mean = sum / nd;
      double ssq = 0.0;
      for (double x : f0) ssq += (x - mean) * (x - mean);
      ssq += double(n - ng) * (mean * mean);
      const double dev = std::sqrt(ssq / nd), sd = dev == 0.0 ? 1.0 : dev;
      for (int64_t r = 0; r < ng; ++r) F[size_t(int64_t(p) * n + first + r)] = ((f0[size_t(r)] - mean) / sd) / root_n;
      off[size_t(g) * P + p] = ((0.0 - mean) / sd) / root_n;
    }
    first += ng;
  }
  std::vector<double> d(size_t(JP), 0.0);
  first = 0;
  for (int32_t h = 0; h < C; ++h) {
    const int64_t nh = int64_t(group_rows[size_t(h)]);
    for (int32_t v = 0; v < JP; ++v) {
      const double* l = L->data + int64_t(v) * rows(L);
      const double* a = A->data + int64_t(v) * rows(A);
      // The other groups' constant term is the routine's own; what this form
      // checks is the row-by-row sums around it.
      const double c = vb::mg_other_groups_term(L, A, off.data(), h, v, J, P, C);
      for (int64_t r = first; r < first + nh; ++r) {
        double e = c;
        for (int32_t u = 0; u < JP; ++u) {
          const double lv = l[int64_t(h) * JP + u];
          if (lv == 0.0) continue;
          e += (u < J ? Z->data[(int64_t(h) * J + u) * n + r] : F[size_t(int64_t(u - J) * n + r)]) * lv;
        }
        for (int32_t p = 0; p < P; ++p) {
          const double av = a[int64_t(h) * P + p];
          if (av != 0.0) e -= F[size_t(int64_t(p) * n + r)] * av;
        }
        d[size_t(v)] += e * e;
      }
    }
    first += nh;
  }
  double sum_m = 0, sum_s = 0, sum_all = 0;
  for (int32_t v = 0; v < JP; ++v) {
    const double dv = d[size_t(v)] / double(C);
    sum_all += dv;
    (v < J ? sum_m : sum_s) += dv;
  }
  return {sum_all / JP, sum_s / P, sum_m / J};
}

// The group-block errors against their row-by-row form, bit for bit: groups
// longer than a chunk of rows, odd and empty groups, variable counts with and
// without a remainder of four, zero loadings and paths between groups. The
// stacked products give the same errors to rounding.
TEST(PredictionErrors, ByGroupEqualsItsRowByRowFormBitForBit) {
  struct Case {
    int32_t J, P;
    std::vector<double> rows;
  };
  const Case cases[] = {
      {5, 2, {301, 7, 260}},  // J + P = 7
      {6, 2, {1, 513, 40}},   // J + P = 8
      {4, 1, {0, 33, 9, 257}},
  };
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.J * 100 + c.P);
    const int32_t J = c.J, P = c.P, C = int32_t(c.rows.size()), JP = J + P;
    int64_t n = 0;
    for (double r : c.rows) n += int64_t(r);
    ArrayHolder<double> Z, W, A, L;
    resize_2d(Z.get(), n, int64_t(J) * C);
    for (int64_t k = 0; k < element_count(Z.get()); ++k) Z->data[k] = 0;
    int64_t first = 0;
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t j = 0; j < J; ++j)
        for (int64_t r = 0; r < int64_t(c.rows[size_t(g)]); ++r) Z->data[(int64_t(g) * J + j) * n + first + r] = u(gen);
      first += int64_t(c.rows[size_t(g)]);
    }
    resize_2d(W.get(), int64_t(J) * C, int64_t(P) * C);
    for (int64_t k = 0; k < element_count(W.get()); ++k) W->data[k] = 0;
    for (int32_t g = 0; g < C; ++g)
      for (int32_t j = 0; j < J; ++j) elem(W.get(), g * J + j + 1, g * P + 1 + j % P) = u(gen);
    resize_2d(A.get(), int64_t(P) * C, JP);
    for (int64_t k = 0; k < element_count(A.get()); ++k) A->data[k] = k % 4 == 1 ? 0.0 : u(gen);
    stacked_identities(C, JP, L);
    elem(L.get(), JP + J + 1, 1) = 0.25;  // a layout term outside the identities
    vb::MgOobScratch scratch;
    Errors got;
    vb::mg_prediction_errors_by_group(Z, c.rows.data(), C, W, A, L, J, P, C, &got.overall, &got.structural,
                                      &got.measurement, scratch);
    const Errors want = row_by_row_group_errors(Z, c.rows, W, A, L, J, P, C);
    Errors stacked;
    vb::mg_prediction_errors(Z, W, A, L, J, P, C, &stacked.overall, &stacked.structural, &stacked.measurement);
    for (auto [x, y, z] : {std::tuple{got.overall, want.overall, stacked.overall},
                           std::tuple{got.structural, want.structural, stacked.structural},
                           std::tuple{got.measurement, want.measurement, stacked.measurement}}) {
      EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << x << " vs " << y;
      EXPECT_NEAR(x, z, 1e-13 * std::fabs(z));
    }
  }
}

}  // namespace
