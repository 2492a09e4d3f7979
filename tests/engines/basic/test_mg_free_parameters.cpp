// The equality matrix ties the free entries of each equality label to their
// mean and leaves unconstrained (99) and single entries alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <velmora/runtime/model/free_parameter_list.h>
#include "mg_sample_fixture.h"

namespace velmora::basic {
namespace {

using runtime::elem;
using testing::ArrayHolder;
using testing::set_matrix;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One worked case: the pattern's values in column-major order and the
// groups of free-list indices (1-based) that share a mean.
struct Case {
  const char* name;
  int64_t m, n;
  std::vector<double> pattern;
  int64_t q;
  std::vector<std::vector<int64_t>> tied;
  double labelled_count, largest_label;
};

// The expected matrix: identity, with 1/c over each tied group's block.
std::vector<double> expected_matrix(const Case& c) {
  std::vector<double> t(c.q * c.q, 0.0);
  for (int64_t i = 0; i < c.q; ++i) t[i + i * c.q] = 1.0;
  for (const auto& group : c.tied)
    for (int64_t col : group) {
      t[(col - 1) + (col - 1) * c.q] = 0.0;
      for (int64_t row : group) t[(row - 1) + (col - 1) * c.q] = 1.0 / double(group.size());
    }
  return t;
}

class FreeParameterCases : public ::testing::TestWithParam<Case> {};

TEST_P(FreeParameterCases, GivesEqualityMatrixAndLabelCounts) {
  const Case& c = GetParam();
  ArrayHolder<double> pattern, t;
  runtime::resize_2d(pattern.get(), c.m, c.n);
  for (size_t k = 0; k < c.pattern.size(); ++k) pattern->data[k] = c.pattern[k];
  const std::vector<double> before = testing::elements_of(pattern);
  double labelled = -1, largest = -1;

  runtime::list_free_parameters(pattern, t, &labelled, &largest);

  ASSERT_EQ(testing::sizes_of(t), (std::vector<int32_t>{int32_t(c.q), int32_t(c.q)}));
  EXPECT_EQ(testing::elements_of(t), expected_matrix(c));
  EXPECT_EQ(labelled, c.labelled_count);
  EXPECT_EQ(largest, c.largest_label);
  const std::vector<double> after = testing::elements_of(pattern);
  for (size_t k = 0; k < before.size(); ++k)
    EXPECT_TRUE(after[k] == before[k] || (std::isnan(after[k]) && std::isnan(before[k])));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FreeParameterCases,
    ::testing::Values(
        Case{"NothingFree", 2, 2, {0, 0.5, kNan, -3}, 0, {}, 0, 0},
        Case{"AllUnconstrained", 1, 3, {99, 99, 99}, 3, {}, 0, 0},
        // (99, 1, 0, 1, 2, 99): free positions 1, 2, 4, 5, 6; label 1 ties
        // free-list entries 2 and 3; label 2 stands alone.
        Case{"WorkedTwoByThree", 2, 3, {99, 1, 0, 1, 2, 99}, 5, {{2, 3}}, 3, 2},
        Case{"SingleUseLabel", 1, 2, {5, 99}, 2, {}, 1, 5},
        Case{"FractionalLabelMatchesNoWholeLabel", 3, 1, {2.5, 2.5, 99}, 3, {}, 2, 2.5},
        Case{"GapBetweenLabels", 1, 6, {1, 3, 1, 3, 0, 3}, 5, {{1, 3}, {2, 4, 5}}, 5, 3},
        // Labels past 99: the entries marked 99 stay unconstrained.
        Case{"LabelsAbove99", 1, 6, {99, 100, 99, 100, 120, 99}, 6, {{2, 4}}, 3, 120},
        // A huge label is handled without one pass per whole number below it.
        Case{"HugeLabel", 1, 3, {1e12, 99, 1e12}, 3, {{1, 3}}, 2, 1e12},
        Case{"InfiniteLabelTiesNothing", 1, 3, {kInf, 1, kInf}, 3, {}, 3, kInf}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Applied to the free values, the matrix replaces each label's values by
// their mean and keeps the rest; it is symmetric and idempotent.
TEST(FreeParameters, MatrixAveragesEachLabelGroup) {
  ArrayHolder<double> pattern, t;
  set_matrix(pattern, 2, 4, {1, 99, 2, 1, 0, 2, 1, 99});
  double labelled = 0, largest = 0;
  runtime::list_free_parameters(pattern, t, &labelled, &largest);
  ASSERT_EQ(runtime::rows(t.get()), 7);

  const std::vector<double> x = {3, 10, 4, 6, 8, 9, 20};  // labels 1, -, 2, 1, 2, 1, -
  std::vector<double> y(7, 0.0);
  for (int64_t i = 1; i <= 7; ++i)
    for (int64_t j = 1; j <= 7; ++j) y[i - 1] += elem(t.get(), i, j) * x[j - 1];
  const std::vector<double> expected = {6, 10, 6, 6, 6, 6, 20};
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(y[k], expected[k], 1e-12) << k;

  for (int64_t i = 1; i <= 7; ++i)
    for (int64_t j = 1; j <= 7; ++j) {
      EXPECT_EQ(elem(t.get(), i, j), elem(t.get(), j, i));
      double tt = 0.0;
      for (int64_t k = 1; k <= 7; ++k) tt += elem(t.get(), i, k) * elem(t.get(), k, j);
      EXPECT_NEAR(tt, elem(t.get(), i, j), 1e-15);
    }
}

}  // namespace
}  // namespace velmora::basic
