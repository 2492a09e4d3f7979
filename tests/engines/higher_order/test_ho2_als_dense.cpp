// The block-wise two-level ALS against the literal dense form.
#include <gtest/gtest.h>

#include "ho2_als_dense_reference.h"

namespace velmora::testing {
namespace {

struct DenseCase {
  const char* name;
  std::vector<int32_t> group_rows;
  int32_t J, P1;
  std::vector<std::vector<int32_t>> members;
  bool labels;
};

class Dense : public ::testing::TestWithParam<DenseCase> {};

Ho2Model dense_model(const DenseCase& c) {
  Ho2Options o = ho2_defaults();
  o.base.group_rows = c.group_rows;
  o.base.J = c.J;
  o.base.P = c.P1;
  o.base.fixed_weight = true;
  o.base.fixed_loading = true;
  o.base.tie_loadings = c.labels;
  o.tie_second_order_path = c.labels;
  o.members = c.members;
  Ho2Model m;
  make_ho2_model(o, m);
  return m;
}

// The continuous multigroup fit of m against the dense form, every output
// and the iteration record bit for bit.
void expect_the_dense_forms_bits(const Ho2Model& m) {
  Ho2Start engine(m), dense(m);
  Ho2Fit a, b;
  ho2_call(Routine::multigroup, m, engine, 200, 1e-10, a);
  dense::ho2_als(dense::Variant::multigroup, m, dense, 200, 1e-10, 0.0, b);
  EXPECT_GT(a.it, 3);
  EXPECT_TRUE(same_bits(engine.W1, dense.W1));
  EXPECT_TRUE(same_bits(engine.V2, dense.V2));
  EXPECT_TRUE(same_bits(engine.A, dense.A));
  EXPECT_TRUE(same_bits(a.W_full, b.W_full));
  EXPECT_TRUE(same_bits(a.Gamma, b.Gamma));
  EXPECT_TRUE(same_bits(a.residual_ss, b.residual_ss));
  EXPECT_TRUE(same_bits(a.f, b.f));
  EXPECT_TRUE(same_bits(a.it, b.it));
  EXPECT_TRUE(same_bits(a.improvement, b.improvement));
}

TEST_P(Dense, ContinuousEqualsTheDenseFormBitForBit) {
  const Ho2Model m = dense_model(GetParam());
  expect_the_dense_forms_bits(m);
}

// Weights of exactly zero, of either sign, fixed or at the start: the
// weight steps' products leave out the terms of zero weights, and they must
// still give the dense form's bits, the signs of its zeros included (a fixed
// -0 stays in W1, and W1 V2 turns it into the +0 that its sum gives).
TEST_P(Dense, ZeroStartWeightsOfEitherSignEqualTheDenseFormBitForBit) {
  Ho2Model m = dense_model(GetParam());
  const int32_t J = m.J, P1 = m.P1, NP = m.NP;
  for (int32_t g = 0; g < m.C; ++g) {
    // A component keeps a nonzero start weight: its first free weight
    // starts at -0 when it has another, its second at +0 when it has a third.
    for (int32_t p = 0; p < P1; ++p) {
      std::vector<int32_t> free;
      for (int32_t j = 0; j < J; ++j)
        if (cell(m.W1p, g * J + j, g * P1 + p) == 99) free.push_back(j);
      if (free.size() >= 2) cell(m.W1, g * J + free[0], g * P1 + p) = -0.0;
      if (free.size() >= 3) cell(m.W1, g * J + free[1], g * P1 + p) = 0.0;
      for (int32_t j = 0; j < J; ++j)
        if (cell(m.W1p, g * J + j, g * P1 + p) != 99 && cell(m.W1, g * J + j, g * P1 + p) != 0.0)
          cell(m.W1, g * J + j, g * P1 + p) = -0.0;
    }
    for (int32_t h = 0; h < m.P2; ++h)
      for (int32_t p = 0; p < P1; ++p)
        if (cell(m.V2p, g * P1 + p, g * NP + P1 + h) == 99) {
          cell(m.V2, g * P1 + p, g * NP + P1 + h) = -0.0;
          break;
        }
  }
  expect_the_dense_forms_bits(m);
}

TEST_P(Dense, ImputingEqualsTheDenseFormToRounding) {
  Ho2Model m = dense_model(GetParam());
  knock_out(m.base, 0.06, -999.0, 3);
  Ho2Start engine(m), dense(m);
  Ho2Fit a, b;
  ho2_call(Routine::impute, m, engine, 200, 1e-10, a);
  dense::ho2_als(dense::Variant::impute, m, dense, 200, 1e-10, -999.0, b);
  EXPECT_EQ(a.it, b.it);
  EXPECT_LT(max_abs_diff(engine.W1, dense.W1), 1e-12);
  EXPECT_LT(max_abs_diff(engine.V2, dense.V2), 1e-12);
  EXPECT_LT(max_abs_diff(engine.A, dense.A), 1e-12);
  EXPECT_LT(max_abs_diff(engine.Z, dense.Z), 1e-12);
  EXPECT_LT(max_abs_diff(a.Gamma, b.Gamma), 1e-12);
  EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-12);
  EXPECT_NEAR(a.f, b.f, 1e-12);
}

// The weight steps sum u = H (Y (M t')) where the literal form sums
// H (Y M) t': the two agree to rounding through every pass.
TEST_P(Dense, WeightStepsAgreeWithTheLeftToRightFormToRounding) {
  const Ho2Model m = dense_model(GetParam());
  for (double itmax : {0.0, 7.0, 25.0}) {
    SCOPED_TRACE(itmax);
    Ho2Start engine(m), literal(m);
    Ho2Fit a, b;
    ho2_call(Routine::multigroup, m, engine, itmax, 0.0, a);
    dense::ho2_als(dense::Variant::multigroup, m, literal, itmax, 0.0, 0.0, b, /*left_to_right=*/true);
    EXPECT_LT(max_abs_diff(engine.W1, literal.W1), 1e-13);
    EXPECT_LT(max_abs_diff(engine.V2, literal.V2), 1e-13);
    EXPECT_LT(max_abs_diff(engine.A, literal.A), 1e-13);
    EXPECT_LT(max_abs_diff(a.Gamma, b.Gamma), 1e-13);
    EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-13);
    EXPECT_NEAR(a.f, b.f, 1e-13);
    EXPECT_EQ(a.it, b.it);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Dense,
    ::testing::Values(
        DenseCase{"ten_groups", {30, 34, 38, 42, 46, 50, 54, 58, 62, 66}, 8, 3, {{0, 1}}, true},
        DenseCase{"shared_member", {45, 60}, 10, 4, {{0, 1}, {1, 2}}, false},
        DenseCase{"one_group", {80}, 8, 3, {{0, 1, 2}}, false},
        // Rows and components past the weight steps' blocks of four and two.
        DenseCase{"odd_sizes", {37, 52}, 9, 3, {{0, 1, 2}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
