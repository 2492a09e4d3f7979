#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/model/start_signs.h"

namespace velmora::test {
namespace {

using runtime::ArrayHolder;
using runtime::GroupColumns;

constexpr int kRows = 200;

// Columns of one factor: column j is loading[j] * f + noise, so its sign in
// the block follows the sign of its loading (0: a column of no spread).
std::vector<double> factor_columns(const std::vector<double>& loading, unsigned seed = 3) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  const size_t J = loading.size();
  std::vector<double> z(J * kRows);
  for (int i = 0; i < kRows; ++i) {
    const double f = normal(gen);
    for (size_t j = 0; j < J; ++j) z[j * kRows + i] = loading[j] == 0 ? 0.0 : loading[j] * f + 0.5 * normal(gen);
  }
  return z;
}

// A J x P weight pattern, column-major.
ArrayHolder<double> pattern_of(int J, int P, const std::vector<double>& entries) {
  ArrayHolder<double> w;
  runtime::resize_zeroed(w, J, P);
  for (size_t k = 0; k < entries.size(); ++k) w->data[k] = entries[k];
  return w;
}

GroupColumns whole(const std::vector<double>& z) {
  GroupColumns c;
  c.data = z.data();
  c.leading = c.rows = kRows;
  return c;
}

struct Case {
  std::string name;
  std::vector<double> loading;   // one block of all the columns
  std::vector<double> vartype;   // empty: continuous
  std::vector<double> pattern;   // empty: every entry free
  std::vector<double> signs;
};

class StartSigns : public ::testing::TestWithParam<Case> {};

TEST_P(StartSigns, FollowTheFirstComponentMostlyPositive) {
  const Case& c = GetParam();
  const int J = int(c.loading.size());
  const std::vector<double> z = factor_columns(c.loading);
  ArrayHolder<double> w = pattern_of(J, 1, c.pattern.empty() ? std::vector<double>(size_t(J), 99) : c.pattern);
  ArrayHolder<double> types;
  runtime::resize_zeroed(types, 1, int64_t(c.vartype.size()));
  for (size_t j = 0; j < c.vartype.size(); ++j) types->data[j] = c.vartype[j];
  std::vector<double> signs;
  const bool any = runtime::start_weight_signs(whole(z), w, c.vartype.empty() ? nullptr : types.get(), signs);
  EXPECT_EQ(signs, c.signs);
  bool negative = false;
  for (double s : c.signs) negative = negative || s < 0;
  EXPECT_EQ(any, negative);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, StartSigns,
    ::testing::Values(
        Case{"all_positive", {0.8, 0.7, 0.9}, {}, {}, {1, 1, 1}},
        Case{"one_reversed", {0.8, -0.7, 0.9}, {}, {}, {1, -1, 1}},
        Case{"first_reversed", {-0.8, 0.7, 0.9}, {}, {}, {-1, 1, 1}},
        // Most signs +: the two reversed items are the block, the third turns.
        Case{"two_of_three_reversed", {-0.8, -0.7, 0.9}, {}, {}, {1, 1, -1}},
        // A tie: the first indicator keeps +.
        Case{"pair_against_each_other", {-0.8, 0.7}, {}, {}, {1, -1}},
        Case{"four_split_evenly", {-0.8, 0.7, -0.6, 0.9}, {}, {}, {1, -1, 1, -1}},
        Case{"ordinal_reversed", {0.8, -0.7, 0.9}, {0, 2, 0}, {}, {1, -1, 1}},
        // A nominal indicator's codes choose nothing: it keeps +, and without
        // it the rest of the block correlates positively.
        Case{"nominal_reversed", {0.8, -0.7, 0.9}, {0, 1, 0}, {}, {1, 1, 1}},
        Case{"nominal_outvoted_nothing", {-0.8, 0.7, 0.9, -0.5}, {1, 0, 0, 1}, {}, {1, 1, 1, 1}},
        // A fixed weight is no start: it neither turns nor counts.
        Case{"fixed_entry", {0.8, -0.7, 0.9}, {}, {99, 0.5, 99}, {1, 1, 1}},
        Case{"single_indicator", {-0.8, 0.7}, {}, {99, 0}, {1, 1}},
        Case{"column_without_spread", {0.8, -0.7, 0}, {}, {}, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Correlations that are all zero leave nothing to orient; so do numbers
// that are not finite.
TEST(StartSignsKept, UncorrelatedOrNotFiniteColumns) {
  // Orthogonal columns of mean 0: every product sums to exactly 0.
  std::vector<double> z(3 * kRows);
  for (int i = 0; i < kRows; ++i) {
    z[i] = (i % 2) ? 1 : -1;
    z[kRows + i] = (i % 4) < 2 ? 1 : -1;
    z[2 * kRows + i] = ((i % 2) ? 1 : -1) * ((i % 4) < 2 ? 1 : -1);
  }
  ArrayHolder<double> w = pattern_of(3, 1, {99, 99, 99});
  std::vector<double> signs;
  EXPECT_FALSE(runtime::start_weight_signs(whole(z), w, nullptr, signs));
  EXPECT_EQ(signs, std::vector<double>(3, 1.0));

  std::vector<double> y = factor_columns({0.8, -0.7, 0.9});
  y[5] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(runtime::start_weight_signs(whole(y), w, nullptr, signs));
  EXPECT_EQ(signs, std::vector<double>(3, 1.0));
}

// Each component orients its own block, and the group's rows and columns
// are read where the layout puts them: here group 2 of a block layout,
// whose other cells hold the columns negated.
TEST(StartSignsLayout, EachComponentOverTheGroupsOwnCells) {
  const std::vector<double> a = factor_columns({0.8, -0.7, 0.9}, 5), b = factor_columns({-0.6, 0.8}, 9);
  const int J = 5, first_row = 30, N = first_row + kRows + 20;
  std::vector<double> data(size_t(N) * 2 * J);
  for (int j = 0; j < J; ++j)
    for (int i = 0; i < kRows; ++i) {
      const double v = j < 3 ? a[size_t(j) * kRows + i] : b[size_t(j - 3) * kRows + i];
      data[size_t(J + j) * N + first_row + i] = v;
      data[size_t(j) * N + first_row + i] = -v;
    }
  for (int i = 0; i < first_row; ++i) data[size_t(J + 1) * N + i] = 1e6 * (i % 2 ? 1 : -1);
  GroupColumns z;
  z.data = data.data();
  z.leading = N;
  z.first_row = first_row;
  z.rows = kRows;
  z.first_column = J;
  // Components x1..x3 and x4..x5.
  ArrayHolder<double> w = pattern_of(J, 2, {99, 99, 99, 0, 0, 0, 0, 0, 99, 99});
  std::vector<double> signs;
  EXPECT_TRUE(runtime::start_weight_signs(z, w, nullptr, signs));
  const std::vector<double> expected{1, -1, 1, 1, 1, 1, 1, 1, 1, -1};
  EXPECT_EQ(signs, expected);

  ArrayHolder<double> start;
  runtime::resize_zeroed(start, 2 * J, 4);
  for (int64_t k = 0; k < runtime::element_count(start.get()); ++k) start->data[k] = 0.25;
  runtime::apply_start_signs(signs, J, 2, start, J, 2);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 2 * J; ++r) {
      const bool block = r >= J && c >= 2;
      const double want = block ? 0.25 * expected[size_t(c - 2) * J + (r - J)] : 0.25;
      EXPECT_EQ(runtime::elem(start.get(), r + 1, c + 1), want) << r << "," << c;
    }
}

}  // namespace
}  // namespace velmora::test
