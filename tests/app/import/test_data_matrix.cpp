// The data table: its shape checks, its bounds, its sharing, the column
// views, and the builder's turn from rows into columns.

#include <gtest/gtest.h>

#include "data_matrix.h"
#include "data_matrix_builder.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Rows = DataMatrix::Rows;

// A table of `rows` x `cols` whose cell (r, c) is r * 1000 + c, made by the builder.
DataMatrix built(std::int64_t rows, std::int64_t cols) {
  DataMatrixBuilder b(cols);
  for (std::int64_t r = 0; r < rows; ++r) {
    // The row is written through the pointer appendRow hands out, before the next append. With
    // fewer than 1000 columns each value names its own cell: (2, 3) holds 2003, so a cell that
    // lands in the wrong place shows.
    double* row = b.appendRow();
    for (std::int64_t c = 0; c < cols; ++c) row[c] = double(r * 1000 + c);
  }
  return b.finish();
}

TEST(DataMatrix, BuilderTurnsRowsIntoColumnsOfEveryShape) {
  // Shapes whose cycles of the turn differ: square, wide, tall, one row or
  // column, coprime and not, and one past a block's first growth.
  const std::pair<std::int64_t, std::int64_t> shapes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5},  {5, 3},
                                                          {4, 6}, {6, 4}, {16, 16}, {97, 13}, {1000, 3}};
  for (const auto& [rows, cols] : shapes) {
    const DataMatrix m = built(rows, cols);
    ASSERT_EQ(m.rows(), rows);
    ASSERT_EQ(m.cols(), cols);
    for (std::int64_t c = 0; c < cols; ++c) {
      const auto column = m.column(c);
      // Stops the test here if a column is short, before the loop below indexes past its end.
      ASSERT_EQ(std::int64_t(column.size()), rows);
      for (std::int64_t r = 0; r < rows; ++r)
        ASSERT_EQ(column[std::size_t(r)], double(r * 1000 + c)) << rows << "x" << cols << " at " << r << "," << c;
    }
  }
}

TEST(DataMatrix, BuilderWithoutRowsGivesAnEmptyTableOfItsColumns) {
  DataMatrixBuilder b(4);
  const DataMatrix m = b.finish();
  EXPECT_EQ(m.rows(), 0);
  EXPECT_EQ(m.cols(), 4);
  EXPECT_TRUE(m.empty());
  // The last column still exists in a table without rows: it is an empty view, not an out-of-range
  // error.
  EXPECT_TRUE(m.column(3).empty());
}

TEST(DataMatrix, RowsInAndOutAndTheFileOrder) {
  const Rows rows{{1, 2, 3}, {4, 5, 6}};
  const DataMatrix m = *DataMatrix::fromRows(rows);
  EXPECT_EQ(m.toRows(), rows);
  EXPECT_EQ(m.rowMajor(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m.column(1)[1], 5);
  // Rows of unequal length give no table: fromRows answers with a result that tests false, the
  // constructor throws.
  EXPECT_FALSE(DataMatrix::fromRows({{1, 2}, {3}}));
  EXPECT_THROW((DataMatrix{{1, 2}, {3}}), std::invalid_argument);
}

TEST(DataMatrix, CellsOutsideTheTableAreRefusedNotRead) {
  const DataMatrix m{{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(m.at(2, 1), 6);
  // Each pair is one step past a different edge. A check on a single running position would not
  // do: counted down the columns of this 3 x 2 table, (3, 0) is position 3, the place of (0, 1).
  for (const auto& [r, c] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) {
    EXPECT_FALSE(m.contains(r, c));
    EXPECT_THROW(m.at(r, c), std::out_of_range) << r << "," << c;
  }
  EXPECT_THROW(m.column(2), std::out_of_range);
  EXPECT_THROW(m.column(-1), std::out_of_range);
  DataMatrix w = m;
  EXPECT_THROW(w.set(3, 0, 1), std::out_of_range);
}

TEST(DataMatrix, SizesPastWhatCanBeCountedAreRefused) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  EXPECT_THROW(DataMatrix::zeros(-1, 2), std::length_error);
  // Twice the largest count overflows the signed type. In the next case 2^32 * 2^32 is 2^64, which
  // wraps to 0 in 64 bits and would pass for a tiny table if unchecked.
  EXPECT_THROW(DataMatrix::zeros(most, 2), std::length_error);
  EXPECT_THROW(DataMatrix::bytesOf(std::int64_t(1) << 32, std::int64_t(1) << 32), std::length_error);
  EXPECT_EQ(DataMatrix::bytesOf(std::int64_t(1) << 20, 3), quint64(24) << 20);
  EXPECT_THROW(DataMatrixBuilder(-1), std::length_error);
}

TEST(DataMatrix, CopiesShareTheBlockUntilOneIsWritten) {
  DataMatrix a{{1, 2}, {3, 4}};
  const DataMatrix b = a;
  EXPECT_TRUE(a.sharesBlockWith(b));
  // The write gives a block of its own to the table written; b keeps the old numbers.
  a.set(0, 1, 9);
  EXPECT_FALSE(a.sharesBlockWith(b));
  EXPECT_EQ(a.toRows(), (Rows{{1, 9}, {3, 4}}));
  EXPECT_EQ(b.toRows(), (Rows{{1, 2}, {3, 4}}));
}

TEST(DataMatrix, FirstRowsShareTheBlockAndAWriteKeepsTheirShape) {
  const DataMatrix all{{1, 2}, {3, 4}, {5, 6}};
  DataMatrix two = all.firstRows(2);
  EXPECT_TRUE(two.sharesBlockWith(all));
  EXPECT_EQ(two.toRows(), (Rows{{1, 2}, {3, 4}}));
  EXPECT_EQ(two.column(1).size(), 2u);
  // The row count is clamped to what the table has: 9 gives 3 and -1 gives 0, neither throws.
  EXPECT_EQ(all.firstRows(9).rows(), 3);
  EXPECT_EQ(all.firstRows(-1).rows(), 0);
  // The shared block has three cells to a column and the view shows two. The 2 and 4 of column 1
  // show whether the write kept the columns apart.
  two.set(1, 0, 7);
  EXPECT_EQ(two.toRows(), (Rows{{1, 2}, {7, 4}}));
  EXPECT_EQ(all.toRows(), (Rows{{1, 2}, {3, 4}, {5, 6}}));
}

TEST(DataMatrix, EqualityComparesShapeAndNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ((DataMatrix{{1, 2}}), (DataMatrix{{1, 2}}));
  EXPECT_NE((DataMatrix{{1, 2}}), (DataMatrix{{1}, {2}}));
  EXPECT_NE((DataMatrix{{1, 2}}), (DataMatrix{{1, 3}}));
  // As the row lists did: a NaN equals nothing, not even itself.
  const DataMatrix withNan{{nan}};
  // Both sides are one object, so equality cannot take a shared block as proof of equal numbers.
  EXPECT_NE(withNan, withNan);
}

TEST(DataColumns, AllButTheGroupingColumnAndChosenColumns) {
  const DataMatrix m{{1, 2, 3}, {4, 5, 6}};
  struct Case {
    // -1 skips no column.
    std::int64_t skipped;
    Rows seen;
  } cases[] = {{-1, {{1, 2, 3}, {4, 5, 6}}}, {0, {{2, 3}, {5, 6}}}, {1, {{1, 3}, {4, 6}}}, {2, {{1, 2}, {4, 5}}}};
  for (const Case& c : cases) {
    const DataColumns v = DataColumns::allBut(m, c.skipped);
    EXPECT_EQ(v.toRows(), c.seen) << c.skipped;
    EXPECT_TRUE(v.table().sharesBlockWith(m));
  }
  // The view keeps the order asked for: its column 0 is table column 2, its column 1 is table
  // column 0.
  const DataColumns chosen(m, {2, 0});
  EXPECT_EQ(chosen.toRows(), (Rows{{3, 1}, {6, 4}}));
  EXPECT_EQ(chosen.tableColumn(0), 2);
  EXPECT_EQ(chosen.column(1)[1], 4);
  // The bound is the view's two columns, although the table has a column 2.
  EXPECT_THROW(chosen.at(0, 2), std::out_of_range);
  EXPECT_THROW(DataColumns(m, {3}), std::out_of_range);
}

}  // namespace
