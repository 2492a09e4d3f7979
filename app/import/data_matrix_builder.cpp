#include "data_matrix_builder.h"

#include "data_matrix_block.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

DataMatrixBuilder::DataMatrixBuilder(std::int64_t cols) : block_(std::make_shared<DataMatrix::Block>()), cols_(cols) {
  if (cols < 0) throw std::length_error("a data table of negative extent");
}

DataMatrixBuilder::~DataMatrixBuilder() = default;

namespace {

// Grows by half: the cells past the rows in use stay untouched, and past the
// allocator's mapping threshold they are pages never written.
std::size_t grownCapacity(std::size_t capacity, std::size_t needed) {
  const std::size_t grown = capacity + capacity / 2;
  return std::max<std::size_t>({grown, needed, 64});
}

}  // namespace

quint64 DataMatrixBuilder::growthBytes() {
  // The last small block, the one it grows into, and the freed ones below them.
  return 3 * quint64(DataMatrix::Block::kMappedBytes);
}

double* DataMatrixBuilder::appendRows(std::int64_t n) {
  if (n < 0) return nullptr;
  const std::size_t most = std::size_t(PTRDIFF_MAX) / sizeof(double) - block_->count;
  if (cols_ != 0 && std::size_t(n) > most / std::size_t(cols_)) return nullptr;
  const std::size_t needed = block_->count + std::size_t(n) * std::size_t(cols_);
  if (needed > block_->capacity && !block_->reserve(n == 1 ? grownCapacity(block_->capacity, needed) : needed) &&
      !block_->reserve(needed))
    return nullptr;
  double* rows = block_->cells + block_->count;
  block_->count = needed;
  rows_ += n;
  return rows;
}

DataMatrix DataMatrixBuilder::finish() {
  auto block = std::exchange(block_, std::make_shared<DataMatrix::Block>());
  const std::int64_t rows = std::exchange(rows_, 0);
  block->shrink();
  if (block->count == 0) {
    DataMatrix m;
    m.rows_ = m.stride_ = rows;
    m.cols_ = cols_;
    return m;
  }
  turnToColumns(block->cells, rows, cols_);
  return DataMatrix(std::move(block), rows, cols_);
}

void turnToColumns(double* cells, std::int64_t rows, std::int64_t cols) {
  if (rows <= 1 || cols <= 1) return;  // one row or one column reads alike both ways
  const std::size_t n = std::size_t(rows) * std::size_t(cols);
  // Cell k = i * cols + j of the rows belongs at j * rows + i. Each cycle of
  // that permutation is followed once, from its first cell; a bit marks the
  // cells already placed. The first and last cells stay where they are.
  std::vector<bool> placed(n, false);
  const std::size_t R = std::size_t(rows), C = std::size_t(cols);
  for (std::size_t start = 1; start + 1 < n; ++start) {
    if (placed[start]) continue;
    double carried = cells[start];
    std::size_t k = start;
    do {
      const std::size_t target = (k % C) * R + k / C;
      std::swap(carried, cells[target]);
      placed[target] = true;
      k = target;
    } while (k != start);
  }
}
