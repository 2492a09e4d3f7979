// The map of imputed cells back to the data scale, and the cells that the
// imputation ALS marks as missing.
#include <gtest/gtest.h>

#include <cmath>

#include "mg_als_calls.h"
#include <velmora/runtime/data/missing_cells.h>

namespace velmora::testing {
namespace {

// Two groups of four rows, one indicator. Each group's standardised column
// is an affine image of its raw values, with its own line.
struct TwoGroups {
  Holder X, Z, Xb;
  const double table[4] = {1, 5, 4, 8};
  const int32_t size[2] = {2, 2};
  TwoGroups(const double (&raw)[8], double code) {
    zeros(X, 8, 1);
    zeros(Z, 8, 2);
    zeros(Xb, 8, 2);
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t g = i / 4;
      cell(X, i, 0) = raw[i];
      cell(Xb, i, g) = raw[i];
      const bool gone = std::isnan(code) ? std::isnan(raw[i]) : raw[i] == code;
      // Missing cells hold a standardised value the imputation chose.
      cell(Z, i, g) = gone ? 0.3 : (g == 0 ? 0.5 * raw[i] - 1 : -2 * raw[i] + 3);
    }
  }
  void run(double code) { runtime::impute_missing_cells(X, Z, Xb, table, size, 2, 1, code); }
};

TEST(ImputeMissingCells, MapsEachGroupThroughItsOwnLine) {
  const double raw[8] = {1, -9, 3, 5, 2, 4, -9, 0};
  TwoGroups t(raw, -9);
  t.run(-9);
  const double expected[8] = {1, (0.3 + 1) / 0.5, 3, 5, 2, 4, (3 - 0.3) / 2, 0};
  for (int32_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(cell(t.X, i, 0), expected[i]) << i;
  // Observed cells come back with exactly their raw values.
  for (int32_t i : {0, 2, 3, 4, 5, 7}) EXPECT_EQ(cell(t.X, i, 0), raw[i]);
}

TEST(ImputeMissingCells, EdgeColumns) {
  {
    // All observed values equal: the line is 0/0, the value itself is imputed.
    const double raw[8] = {2, 2, -9, 2, 1, 1, 1, 1};
    TwoGroups t(raw, -9);
    t.run(-9);
    EXPECT_EQ(cell(t.X, 2, 0), 2);
  }
  {
    // No observed cell in group 2: that group is left as it is.
    const double raw[8] = {1, 2, -9, 4, -9, -9, -9, -9};
    TwoGroups t(raw, -9);
    t.run(-9);
    EXPECT_TRUE(std::isfinite(cell(t.X, 2, 0)));
    for (int32_t i = 4; i < 8; ++i) EXPECT_EQ(cell(t.X, i, 0), -9);
  }
  {
    // A NaN code marks the NaN cells.
    const double raw[8] = {1, NAN, 3, 5, 2, 4, 6, 0};
    TwoGroups t(raw, NAN);
    t.run(NAN);
    EXPECT_DOUBLE_EQ(cell(t.X, 1, 0), (0.3 + 1) / 0.5);
  }
}

// Least-squares imputation with several groups: a code of 0 marks only the
// cells inside the groups' own blocks, never the zeros outside them.
TEST(ImputeAls, MarksOnlyEachGroupsOwnCells) {
  ModelOptions o;
  o.group_rows = {40, 35};
  o.seed = 21;
  Model m;
  make_model(o, m);
  Start zero_code(m), unused_code(m);
  Fit a, b;
  call(Routine::impute, m, zero_code, 10, 0, a, 0.0);     // no block cell is 0
  call(Routine::impute, m, unused_code, 10, 0, b, -999.0);
  EXPECT_TRUE(same_bits(zero_code.Z, unused_code.Z));
  EXPECT_TRUE(same_bits(zero_code.W, unused_code.W));
  EXPECT_TRUE(same_bits(a.criterion, b.criterion));

  // A NaN code marks the NaN cells: the same fit as with a number code in
  // those cells.
  Model with_nan, with_code;
  make_model(o, with_nan);
  knock_out(with_nan, 0.1, NAN, 4);
  make_model(o, with_code);
  knock_out(with_code, 0.1, -999, 4);
  Start sn(with_nan), sc(with_code);
  Fit fn, fc;
  call(Routine::impute, with_nan, sn, 10, 0, fn, NAN);
  call(Routine::impute, with_code, sc, 10, 0, fc, -999);
  EXPECT_TRUE(same_bits(sn.Z, sc.Z));
  EXPECT_TRUE(same_bits(sn.W, sc.W));
  EXPECT_FALSE(same_bits(sn.Z, with_nan.Z));  // the marked cells were imputed
}

}  // namespace
}  // namespace velmora::testing
