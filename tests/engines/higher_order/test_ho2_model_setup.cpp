// Patterns, starting values and the parameter count of a model with
// second-order components.
#include <gtest/gtest.h>

#include <initializer_list>

#include <velmora/runtime/run/engine_state.h>

#include "ho2_model_setup.h"
#include "mg_als_fixture.h"

namespace velmora::testing {
namespace {

using higher_order::Ho2ModelSetup;

// Feeds small pattern matrices to ho2_setup_model and inspects the parameter counts, patterns and
// starting values it returns. In the patterns 99 marks a free entry, 0 an absent one, and another
// number a label that ties entries together. The tests share one fixture of patterns, and some
// edit it before the call; the last two arguments are the number of groups and whether weight
// starts are drawn or set to one.
void matrix(DynArrayF64* a, int64_t m, int64_t n, std::initializer_list<double> column_major) {
  zeros(a, m, n);
  int64_t k = 0;
  // Fills down the columns with no bounds check, so the list must not hold more than m * n values.
  for (double v : column_major) a->data[k++] = v;
}

// J 6, P1 2 (indicators 1-3 and 4-6), one second-order component of both,
// with paths from it to its two members.
struct Patterns {
  Holder W, W2, C, B, Loadtype, L2;
  Patterns() {
    matrix(W, 6, 2, {99, 99, 99, 0, 0, 0, 0, 0, 0, 99, 99, 99});
    matrix(W2, 2, 1, {99, 99});
    matrix(C, 2, 6, {99, 0, 99, 0, 99, 0, 0, 99, 0, 99, 0, 99});
    // Rows are sources and columns targets: the two 99s are entries (2, 0) and (2, 1), from the
    // second-order component to each member.
    matrix(B, 3, 3, {0, 0, 99, 0, 0, 99, 0, 0, 0});
    matrix(Loadtype, 1, 2, {1, 1});
    matrix(L2, 1, 1, {1});
  }
};

TEST(Ho2ModelSetup, CountsEveryFreeEntryOncePerGroup) {
  Patterns p;
  Ho2ModelSetup s;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 2, 0, s);
  // Per group 6 weights, 2 second-order weights, 6 loadings and 2 paths are free: 16, times 2
  // groups.
  EXPECT_EQ(s.parameter_count, 32);
  // A canonical second-order component loses the paths to its members.
  p.L2->data[0] = 0;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 2, 0, s);
  EXPECT_EQ(s.parameter_count, 28);
  EXPECT_EQ(cell(s.path, 2, 0), 0);
  EXPECT_EQ(cell(s.path, 2, 1), 0);
}

TEST(Ho2ModelSetup, ALabelCountsOnceAndACanonicalComponentHasNoLoadings) {
  Patterns p;
  zeros(p.W, 6, 2);
  zeros(p.W2, 2, 1);
  // Two paths with the same label 1 make two labelled entries but one parameter. The weights are
  // zeroed and the loadings switched off, so nothing else adds to the count.
  cell(p.B, 2, 0) = 1;
  cell(p.B, 2, 1) = 1;
  p.Loadtype->data[0] = 0;
  p.Loadtype->data[1] = 0;
  Ho2ModelSetup s;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 1, 0, s);
  EXPECT_EQ(s.labelled_count, 2);
  EXPECT_EQ(s.parameter_count, 1);
  for (int32_t j = 0; j < 6; ++j) {
    EXPECT_TRUE(s.unloaded->data[j]);
    EXPECT_EQ(cell(s.A_pattern, 0, j), 0);
  }
  // Nothing points at component 2, while component 0 receives a path from it.
  EXPECT_TRUE(s.exogenous->data[2]);
  EXPECT_FALSE(s.exogenous->data[0]);
}

TEST(Ho2ModelSetup, BlocksAndEqualStarts) {
  Patterns p;
  Ho2ModelSetup s;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 2, 0, s);
  const int32_t J = 6, P1 = 2, NP = 3, JP = 9;
  ASSERT_EQ(runtime::rows(s.A_stacked.get()), NP * 2);
  for (int32_t g = 0; g < 2; ++g) {
    for (int32_t p1 = 0; p1 < P1; ++p1) {
      EXPECT_EQ(cell(s.V2_start, g * P1 + p1, g * NP + p1), 1.0);
      EXPECT_EQ(cell(s.V2_start, g * P1 + p1, g * NP + 2), 1.0);
      EXPECT_EQ(cell(s.V2_block, g * P1 + p1, g * NP + 2), 99.0);
    }
    for (int32_t j = 0; j < J; ++j) {
      // Groups lie on a block diagonal: for g = 1 and j = 4 this is row 10, column 13, and the
      // component entry below is column 16.
      EXPECT_EQ(cell(s.IV_start, g * J + j, g * JP + j), 1.0);
      // [I | W1 V2]: the indicator's component column and the second-order column.
      EXPECT_EQ(cell(s.IV_start, g * J + j, g * JP + J + j / 3), 1.0);
      EXPECT_EQ(cell(s.IV_start, g * J + j, g * JP + J + 2), 1.0);
    }
    EXPECT_EQ(cell(s.A_start, g * NP + 2, J + 0), 1.0);
    // S, unlike IV_start, stacks the groups' blocks under one another in the same JP columns.
    for (int32_t k = 0; k < JP; ++k) EXPECT_EQ(cell(s.S, g * JP + k, k), 1.0);
  }
  EXPECT_EQ(cell(s.IV_start, 0, JP), 0.0);  // nothing outside the blocks
}

TEST(Ho2ModelSetup, DrawnStartsLieInTheUnitIntervalAndDifferByGroup) {
  runtime::initialize_engine();
  Patterns p;
  Ho2ModelSetup s;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 2, 1, s);
  // Row 6, column 2 is the first weight of group 1, the counterpart of (0, 0) in group 0.
  const double a = cell(s.W1_start, 0, 0), b = cell(s.W1_start, 6, 2);
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, 1.0);
  EXPECT_NE(a, b);
  // Drawing leaves the identity part of V2 at one, and entries outside the weight pattern at zero.
  EXPECT_EQ(cell(s.V2_start, 0, 0), 1.0);
  EXPECT_EQ(cell(s.W1_start, 3, 0), 0.0);
}

TEST(Ho2ModelSetup, WithoutSecondOrderComponentsV2IsTheIdentity) {
  Patterns p;
  zeros(p.W2, 2, 0);
  zeros(p.L2, 1, 0);
  zeros(p.B, 2, 2);
  cell(p.B, 0, 1) = 99;
  Ho2ModelSetup s;
  higher_order::ho2_setup_model(p.W, p.W2, p.C, p.B, p.Loadtype, p.L2, 1, 0, s);
  ASSERT_EQ(runtime::cols(s.V2_pattern.get()), 2);
  EXPECT_EQ(cell(s.V2_pattern, 0, 0), 1);
  EXPECT_EQ(cell(s.V2_pattern, 1, 1), 1);
  EXPECT_EQ(cell(s.V2_pattern, 0, 1), 0);
  // Weights, loadings and one path for a single group; the fixed ones of V2 are not counted.
  EXPECT_EQ(s.parameter_count, 6 + 6 + 1);
}

}  // namespace
}  // namespace velmora::testing
