#pragma once
// A project's data table, from the reader to the engine call: rows x columns
// of doubles in one block, column by column (cell (r, c) at c * stride + r),
// the order the engines take their data in. A copy shares the block, which
// nobody changes while it is shared (a write first copies it), so the store,
// the record and a run's view of the table are one block, yet each behaves
// as a value of its own. Extents are 64-bit and checked: a shape whose cells
// pass what an address can count is refused, never wrapped.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class DataMatrix {
 public:
  using Rows = std::vector<std::vector<double>>;

  DataMatrix() = default;
  // Rectangular rows, for small tables written out in code; std::invalid_argument when ragged.
  DataMatrix(std::initializer_list<std::vector<double>> rows);
  // Empty when the rows are ragged.
  static std::optional<DataMatrix> fromRows(const Rows& rows);
  // A zero-filled table; std::length_error past the countable sizes.
  static DataMatrix zeros(std::int64_t rows, std::int64_t cols);

  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  std::int64_t count() const { return rows_ * cols_; }
  bool empty() const { return rows_ == 0 || cols_ == 0; }
  bool contains(std::int64_t r, std::int64_t c) const { return r >= 0 && c >= 0 && r < rows_ && c < cols_; }

  // std::out_of_range outside the table.
  double at(std::int64_t r, std::int64_t c) const;
  std::span<const double> column(std::int64_t c) const;
  // Writes one cell; a block shared with another copy is copied first.
  void set(std::int64_t r, std::int64_t c, double value);

  // The first `n` rows (all of them when there are fewer), sharing the block.
  DataMatrix firstRows(std::int64_t n) const;
  Rows toRows() const;
  // Row after row, as the project file holds the table.
  std::vector<double> rowMajor() const;

  // The bytes a table of this shape holds.
  static quint64 bytesOf(std::int64_t rows, std::int64_t cols);
  // Whether two copies share one block (for the memory tests).
  bool sharesBlockWith(const DataMatrix& o) const { return block_ && block_ == o.block_; }

  // Cells compare as numbers: NaN differs from everything, as a row list's did.
  bool operator==(const DataMatrix& o) const;

 private:
  friend class DataMatrixBuilder;
  struct Block;
  DataMatrix(std::shared_ptr<Block> block, std::int64_t rows, std::int64_t cols);
  const double* columnData(std::int64_t c) const;

  std::shared_ptr<Block> block_;
  std::int64_t rows_ = 0, cols_ = 0;
  std::int64_t stride_ = 0;  // rows of the block: a row prefix shares it
};

// Some columns of a table in a chosen order, sharing its block: the columns
// a model uses, or all but the grouping column.
class DataColumns {
 public:
  DataColumns() = default;
  // std::out_of_range when a column lies outside the table.
  DataColumns(DataMatrix table, std::vector<std::int64_t> columns);
  // Every column but `column`; all of them when it names none (-1).
  static DataColumns allBut(const DataMatrix& table, std::int64_t column);

  std::int64_t rows() const { return table_.rows(); }
  std::int64_t cols() const { return std::int64_t(columns_.size()); }
  bool empty() const { return rows() == 0 || cols() == 0; }
  double at(std::int64_t r, std::int64_t c) const { return table_.at(r, tableColumn(c)); }
  std::span<const double> column(std::int64_t c) const { return table_.column(tableColumn(c)); }
  // The table's own column behind column `c` of the view.
  std::int64_t tableColumn(std::int64_t c) const;
  const DataMatrix& table() const { return table_; }
  DataMatrix::Rows toRows() const;

 private:
  DataMatrix table_;
  std::vector<std::int64_t> columns_;
};
