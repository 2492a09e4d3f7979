// Without second-order components the higher-order routines are engine_basic's
// one-level routines: same estimates, bit for bit.
#include <gtest/gtest.h>

#include "ho2_als_fixture.h"

namespace velmora::testing {
namespace {

// Fits one model twice, through the higher-order call and through the basic one, and demands
// identical bits. Each case picks a routine, the indicator types and a missing-value code. The
// model has no second-order members, and each fit gets its own start object but the same limit and
// tolerance, so estimates, criterion and iteration count compare directly.
struct OneLevelCase {
  Routine routine;
  std::vector<int32_t> vartype;
  double missing_value;
};

class OneLevel : public ::testing::TestWithParam<OneLevelCase> {};

TEST_P(OneLevel, EqualsTheBasicRoutineBitForBit) {
  const OneLevelCase& c = GetParam();
  Ho2Options o = ho2_defaults();
  o.members.clear();
  o.first_order_paths = true;
  o.base.group_rows = {40, 55, 70};
  o.base.tie_first_path = true;
  o.base.fixed_loading = true;
  o.base.vartype = c.vartype;
  Ho2Model m;
  make_ho2_model(o, m);
  // The holes go into m.base before either start object is built, so both fits face the same ones.
  if (c.routine == Routine::impute) knock_out(m.base, 0.08, c.missing_value, 7);
  ASSERT_TRUE(same_bits(m.Ap, m.base.lpp));

  Ho2Start hs(m);
  Ho2Fit ho2;
  ho2_call(c.routine, m, hs, 100, 1e-9, ho2, c.missing_value);
  Start bs(m.base);
  Fit basic;
  call(c.routine, m.base, bs, 100, 1e-9, basic, c.missing_value);

  EXPECT_GT(ho2.it, 2);
  EXPECT_TRUE(same_bits(hs.W1, bs.W));
  EXPECT_TRUE(same_bits(ho2.W_full, bs.W));
  // With no members there is nothing to estimate here, so V2 must come out exactly as the model
  // supplied it.
  EXPECT_TRUE(same_bits(hs.V2, m.V2));
  EXPECT_TRUE(same_bits(hs.A, bs.A));
  EXPECT_TRUE(same_bits(hs.Z, bs.Z));
  EXPECT_TRUE(same_bits(ho2.Gamma, basic.scores));
  EXPECT_TRUE(same_bits(ho2.residual_ss, basic.residual_ss));
  EXPECT_TRUE(same_bits(ho2.f, basic.criterion));
  EXPECT_TRUE(same_bits(ho2.it, basic.iterations));
  EXPECT_TRUE(same_bits(ho2.improvement, basic.improvement));
}

// The index in the name keeps the two impute cases apart, since gtest needs unique names within a
// suite.
INSTANTIATE_TEST_SUITE_P(
    Routines, OneLevel,
    ::testing::Values(OneLevelCase{Routine::multigroup, {}, -999.0},
                      OneLevelCase{Routine::impute, {}, -999.0},
                      OneLevelCase{Routine::impute, {}, NAN},
                      OneLevelCase{Routine::nonmetric, {2, 0, 2, 1, 0, 2, 0, 0}, -999.0}),
    [](const auto& info) { return std::string(name_of(info.param.routine)) + std::to_string(info.index); });

}  // namespace
}  // namespace velmora::testing
