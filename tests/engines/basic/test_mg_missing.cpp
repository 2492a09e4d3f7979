// Missing-data preparation: per-group mean substitution, standardisation
// into the group block layout and the raw block data for imputation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mg_missing.h"
#include "mg_sample_fixture.h"

namespace velmora::basic {
namespace {

using runtime::elem;
using testing::ArrayHolder;
using testing::block_layout_fault;
using testing::column_of;
using testing::elements_of;
using testing::matrix;
using testing::RowTable;
using testing::sizes_of;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Lies far outside the ordinary data values used below, so a cell equals it only where a test put
// it on purpose.
constexpr double kCode = -9999;

// Runs the preparation once on construction and keeps its three output matrices. The table lists
// each group's first and last row, and sizes must hold the matching row counts, such as {3, 2} for
// rows 1-3 and 4-5.
struct Prepared {
  ArrayHolder<double> standardized, substituted, raw;
  Prepared(const DynArrayF64* Z, const RowTable& table, double J,
           const std::vector<double>& sizes, double moption, double missing_value) {
    mg_prepare_missing(Z, table.elements.data(), table.size, J, sizes.data(),
                       double(sizes.size()), double(runtime::rows(Z)), moption, missing_value,
                       standardized, substituted, raw);
  }
};

// The mean of the observed 1 and 3 is 2, which fills the gap. Centring gives -1, 0, 1 with length
// sqrt(2), hence the entries of about 0.7071 in size.
TEST(PrepareMissing, WorkedExampleOneGroup) {
  RowTable one{{1, 3}};
  auto Z = matrix(3, 1, {1, kCode, 3});
  Prepared p(Z, one, 1, {3}, 2, kCode);
  EXPECT_EQ(elements_of(p.substituted), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(elements_of(p.standardized),
            (std::vector<double>{-0.7071067811865475, 0, 0.7071067811865475}));
  // Option 2 delivers no raw block data, so that matrix comes back with no rows and no columns.
  EXPECT_EQ(sizes_of(p.raw), (std::vector<int32_t>{0, 0}));

  // The same with NaN as the missing code.
  auto N = matrix(3, 1, {1, kNan, 3});
  // NaN fails every equality test, so this code has to be recognised in another way than a number;
  // the results must still match exactly.
  Prepared q(N, one, 1, {3}, 2, kNan);
  EXPECT_EQ(elements_of(q.substituted), elements_of(p.substituted));
  EXPECT_EQ(elements_of(q.standardized), elements_of(p.standardized));
}

TEST(PrepareMissing, NanIsAValueUnderANumericCode) {
  RowTable one{{1, 3}};
  auto Z = matrix(3, 2, {1, kNan, 3, 4, kCode, 8});
  Prepared p(Z, one, 2, {3}, 2, kCode);
  // The NaN is not replaced here. It enters the column's mean, and through it every standardised
  // cell of that column, while column 2 is unaffected.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(elem(p.standardized.get(), i, 1)));
  // The gap takes (4 + 8) / 2 = 6; centring gives -2, 0, 2 with length sqrt(8), so the first cell
  // is -2 / sqrt(8).
  EXPECT_EQ(column_of(p.substituted, 2), (std::vector<double>{4, 6, 8}));
  EXPECT_DOUBLE_EQ(elem(p.standardized.get(), 1, 2), -0.7071067811865475);
}

TEST(PrepareMissing, TwoGroupsSubstituteWithinTheirOwnRows) {
  RowTable table{{1, 3}, {4, 5}};
  auto Z = matrix(5, 2, {1, 2, 9, kCode, 5, 10, kCode, 30, 2, 6});
  Prepared p(Z, table, 2, {3, 2}, 3, kCode);
  // Row 4 takes the mean of rows 4-5 only; row 2 that of rows 1 and 3.
  EXPECT_EQ(column_of(p.substituted, 1), (std::vector<double>{1, 2, 9, 5, 5}));
  EXPECT_EQ(column_of(p.substituted, 2), (std::vector<double>{10, 20, 30, 2, 6}));
  // Each group has its own J columns, so two groups with two indicators need four: group 1 uses
  // columns 1-2 and group 2 uses columns 3-4.
  ASSERT_EQ(sizes_of(p.standardized), (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(block_layout_fault(p.standardized, table, 2, false), "");
  // Group 2's first column is constant after substitution: zeros, not NaN.
  EXPECT_EQ(elem(p.standardized.get(), 4, 3), 0.0);
  EXPECT_EQ(elem(p.standardized.get(), 5, 3), 0.0);
  // Group 2's second column holds 2 and 6: centred on 4 they are -2 and 2, with length sqrt(8).
  EXPECT_DOUBLE_EQ(elem(p.standardized.get(), 4, 4), -0.7071067811865475);

  // Option 3 keeps the given cells, missing codes included, in the blocks.
  const double raw[5][4] = {{1, 10, 0, 0}, {2, kCode, 0, 0}, {9, 30, 0, 0},
                            {0, 0, kCode, 2}, {0, 0, 5, 6}};
  ASSERT_EQ(sizes_of(p.raw), (std::vector<int32_t>{5, 4}));
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(elem(p.raw.get(), i, j), raw[i - 1][j - 1]);
}

TEST(PrepareMissing, WithoutMissingCellsEveryBlockColumnHasUnitLength) {
  RowTable table{{1, 4}, {5, 9}, {10, 12}};
  ArrayHolder<double> Z;
  runtime::resize_2d(Z.get(), 12, 3);
  // The values stay between -50 and 54, so none can equal the missing code and substitution must
  // return the data unchanged.
  for (int k = 0; k < 36; ++k) Z->data[k] = std::sin(1.7 * k + 0.3) * 50.0 + k % 5;
  Prepared p(Z, table, 3, {4, 5, 3}, 2, kCode);
  EXPECT_EQ(elements_of(p.substituted), elements_of(Z));
  EXPECT_EQ(block_layout_fault(p.standardized, table, 3), "");
}

TEST(PrepareMissing, DegenerateColumns) {
  // Group 1: a column with no observed cell, a column whose observed cells
  // are equal. Group 2: one row.
  RowTable table{{1, 3}, {4, 4}};
  // Filled column by column: the first is missing in rows 1-3 and 3 in row 4, the second is 4,
  // missing, 4, 7.
  auto Z = matrix(4, 2, {kCode, kCode, kCode, 3, 4, kCode, 4, 7});
  Prepared p(Z, table, 2, {3, 1}, 2, kCode);
  for (int i = 1; i <= 3; ++i) {
    // With no observed cell there is no mean to substitute, so the result is NaN and carries over
    // into the standardised column.
    EXPECT_TRUE(std::isnan(elem(p.substituted.get(), i, 1)));
    EXPECT_TRUE(std::isnan(elem(p.standardized.get(), i, 1)));
    // The gap takes the mean 4, which makes the column constant. Every centred value is 0, and the
    // zero length must not turn them into NaN.
    EXPECT_EQ(elem(p.substituted.get(), i, 2), 4.0);
    EXPECT_EQ(elem(p.standardized.get(), i, 2), 0.0);
  }
  // A single row equals its own mean, so both of group 2's columns, 3 and 4, centre to 0.
  EXPECT_EQ(elem(p.standardized.get(), 4, 3), 0.0);
  EXPECT_EQ(elem(p.standardized.get(), 4, 4), 0.0);
}

}  // namespace
}  // namespace velmora::basic
