#pragma once
// A DataMatrix made from rows as a reader meets them, without knowing their
// count in advance: the rows go one after the other into one growing block,
// which `finish` turns column by column in place. The table is never held
// twice; besides it the turn takes one bit a cell.

#include "data_matrix.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>

class DataMatrixBuilder {
 public:
  explicit DataMatrixBuilder(std::int64_t cols);
  ~DataMatrixBuilder();
  DataMatrixBuilder(const DataMatrixBuilder&) = delete;
  DataMatrixBuilder& operator=(const DataMatrixBuilder&) = delete;

  // Room for the next row, `cols` cells to fill; null when the memory cannot be had.
  double* appendRow() { return appendRows(1); }
  // Room for the next `n` rows, one after the other.
  double* appendRows(std::int64_t n);
  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  // Besides its cells, what the block's growth may hold at most: the copies
  // the C library makes while the block is small, before it is mapped pages
  // that grow without a copy and whose room beyond the rows is never touched.
  static quint64 growthBytes();
  // The bits the turn takes for a table of this many cells.
  static quint64 turnBytes(std::int64_t cells) { return quint64(cells + 7) / 8; }

  // The table, column by column; the builder is then empty.
  DataMatrix finish();

 private:
  std::shared_ptr<DataMatrix::Block> block_;
  std::int64_t cols_ = 0, rows_ = 0;
};

// Turns a `rows` x `cols` table held row after row into one held column by
// column, in place.
void turnToColumns(double* cells, std::int64_t rows, std::int64_t cols);
