/*
 * Builds numeric tables, reads them by cell, column or row list, and presents chosen columns of
 * them as views. Shapes pass through checkedCount before zeros allocates, and row lists are copied
 * into a table that zeros made. Reads go through columnData, which finds a column by the stride
 * rather than the row count, so a row prefix needs no copy. DataColumns keeps a table and a list
 * of its column numbers, and tableColumn translates a view's column before the table is asked.
 */
#include "data_matrix.h"

#include "data_matrix_block.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Cells of a shape, refused past what a byte count of the address space holds.
std::size_t checkedCount(std::int64_t rows, std::int64_t cols) {
  if (rows < 0 || cols < 0) throw std::length_error("a data table of negative extent");
  const std::int64_t most = std::int64_t(PTRDIFF_MAX / sizeof(double));
  // Dividing the limit keeps the test itself from overflowing, and the zero check guards that
  // division. With 8-byte doubles and 64-bit addresses the limit is 2^60 - 1 cells, so 4 columns
  // allow at most 2^58 - 1 rows.
  if (cols != 0 && rows > most / cols) throw std::length_error("a data table too large to count");
  return std::size_t(rows) * std::size_t(cols);
}

}  // namespace

DataMatrix::DataMatrix(std::shared_ptr<Block> block, std::int64_t rows, std::int64_t cols)
    : block_(std::move(block)), rows_(rows), cols_(cols), stride_(rows) {}

DataMatrix::DataMatrix(std::initializer_list<std::vector<double>> rows) {
  auto m = fromRows(Rows(rows));
  if (!m) throw std::invalid_argument("ragged data rows");
  *this = std::move(*m);
}

std::optional<DataMatrix> DataMatrix::fromRows(const Rows& rows) {
  const std::int64_t r = std::int64_t(rows.size());
  const std::int64_t c = rows.empty() ? 0 : std::int64_t(rows.front().size());
  for (const auto& row : rows)
    if (std::int64_t(row.size()) != c) return std::nullopt;
  DataMatrix m = zeros(r, c);
  double* cells = m.block_ ? m.block_->cells : nullptr;
  for (std::int64_t i = 0; i < r; ++i)
    for (std::int64_t j = 0; j < c; ++j) cells[j * r + i] = rows[std::size_t(i)][std::size_t(j)];
  return m;
}

DataMatrix DataMatrix::zeros(std::int64_t rows, std::int64_t cols) {
  const std::size_t n = checkedCount(rows, cols);
  // A table without cells has no block but keeps its shape, so 0 x 5 still reports 5 columns and
  // differs from 0 x 0.
  if (n == 0) {
    DataMatrix m;
    m.rows_ = rows;
    m.cols_ = cols;
    m.stride_ = rows;
    return m;
  }
  return DataMatrix(Block::zeros(n), rows, cols);
}

quint64 DataMatrix::bytesOf(std::int64_t rows, std::int64_t cols) {
  return quint64(checkedCount(rows, cols)) * sizeof(double);
}

// Checks no range: callers test the column or loop below cols_. In a prefix of 2 rows over a 5-row
// block, column 3 starts at cell 15, not 6.
const double* DataMatrix::columnData(std::int64_t c) const {
  return block_ ? block_->cells + c * stride_ : nullptr;
}

double DataMatrix::at(std::int64_t r, std::int64_t c) const {
  if (!contains(r, c)) throw std::out_of_range("a data cell outside the table");
  return columnData(c)[r];
}

std::span<const double> DataMatrix::column(std::int64_t c) const {
  if (c < 0 || c >= cols_) throw std::out_of_range("a data column outside the table");
  if (rows_ == 0) return {};
  return {columnData(c), std::size_t(rows_)};
}

void DataMatrix::set(std::int64_t r, std::int64_t c, double value) {
  if (!contains(r, c)) throw std::out_of_range("a data cell outside the table");
  // A sole owner writes in place only if its columns lie rows_ apart; otherwise the visible cells
  // are packed into a new block. block_ and stride_ change only after the loop, because columnData
  // still reads the old pair.
  if (block_.use_count() != 1 || stride_ != rows_) {
    auto own = Block::ofCount(std::size_t(rows_ * cols_));
    for (std::int64_t j = 0; j < cols_; ++j)
      std::memcpy(own->cells + j * rows_, columnData(j), std::size_t(rows_) * sizeof(double));
    block_ = std::move(own);
    stride_ = rows_;
  }
  block_->cells[c * stride_ + r] = value;
}

DataMatrix DataMatrix::firstRows(std::int64_t n) const {
  DataMatrix m = *this;
  // Only rows_ changes: stride_ must keep the block's column length, or every column after the
  // first would be misplaced.
  if (n >= 0 && n < rows_) m.rows_ = n;
  if (n < 0) m.rows_ = 0;
  return m;
}

DataMatrix::Rows DataMatrix::toRows() const {
  Rows out(static_cast<std::size_t>(rows_), std::vector<double>(static_cast<std::size_t>(cols_)));
  for (std::int64_t j = 0; j < cols_; ++j) {
    const double* col = columnData(j);
    for (std::int64_t i = 0; i < rows_; ++i) out[std::size_t(i)][std::size_t(j)] = col[i];
  }
  return out;
}

std::vector<double> DataMatrix::rowMajor() const {
  std::vector<double> out(static_cast<std::size_t>(count()));
  for (std::int64_t j = 0; j < cols_; ++j) {
    const double* col = columnData(j);
    // With 4 columns, cell (1, 2) goes to 1 * 4 + 2 = 6.
    for (std::int64_t i = 0; i < rows_; ++i) out[std::size_t(i * cols_ + j)] = col[i];
  }
  return out;
}

// Strides are not compared, so a prefix equals a packed table of the same cells.
bool DataMatrix::operator==(const DataMatrix& o) const {
  if (rows_ != o.rows_ || cols_ != o.cols_) return false;
  for (std::int64_t j = 0; j < cols_; ++j) {
    const double *a = columnData(j), *b = o.columnData(j);
    for (std::int64_t i = 0; i < rows_; ++i)
      if (!(a[i] == b[i])) return false;
  }
  return true;
}

DataColumns::DataColumns(DataMatrix table, std::vector<std::int64_t> columns)
    : table_(std::move(table)), columns_(std::move(columns)) {
  for (std::int64_t c : columns_)
    if (c < 0 || c >= table_.cols()) throw std::out_of_range("a data column outside the table");
}

DataColumns DataColumns::allBut(const DataMatrix& table, std::int64_t column) {
  std::vector<std::int64_t> columns;
  columns.reserve(std::size_t(table.cols()));
  for (std::int64_t c = 0; c < table.cols(); ++c)
    if (c != column) columns.push_back(c);
  return DataColumns(table, std::move(columns));
}

std::int64_t DataColumns::tableColumn(std::int64_t c) const {
  if (c < 0 || c >= cols()) throw std::out_of_range("a data column outside the view");
  return columns_[std::size_t(c)];
}

DataMatrix::Rows DataColumns::toRows() const {
  DataMatrix::Rows out(static_cast<std::size_t>(rows()), std::vector<double>(static_cast<std::size_t>(cols())));
  for (std::int64_t j = 0; j < cols(); ++j) {
    const std::span<const double> col = column(j);
    for (std::size_t i = 0; i < col.size(); ++i) out[i][std::size_t(j)] = col[i];
  }
  return out;
}
