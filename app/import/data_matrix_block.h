#pragma once
// The block behind a DataMatrix: cells from malloc, so that a reader that
// does not know the row count in advance grows it with realloc, which moves
// a large block's pages instead of copying them (no second table in memory
// while it grows).

#include "data_matrix.h"

#include <cstdint>
#include <cstdlib>
#include <new>

struct DataMatrix::Block {
  double* cells = nullptr;
  std::size_t count = 0;     // cells in use
  std::size_t capacity = 0;  // cells allocated

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(cells); }

  // False, with the block as it was, when the memory cannot be had.
  bool reserve(std::size_t cellCount) {
    if (cellCount <= capacity) return true;
    if (cellCount > std::size_t(PTRDIFF_MAX) / sizeof(double)) return false;
    void* grown = std::realloc(cells, cellCount * sizeof(double));
    if (!grown) return false;
    cells = static_cast<double*>(grown);
    capacity = cellCount;
    return true;
  }
  // Gives back what lies past the cells in use.
  void shrink() {
    if (count == capacity || count == 0) return;
    if (void* fitted = std::realloc(cells, count * sizeof(double))) {
      cells = static_cast<double*>(fitted);
      capacity = count;
    }
  }
  static std::shared_ptr<Block> ofCount(std::size_t cellCount) {
    auto b = std::make_shared<Block>();
    if (!b->reserve(cellCount)) throw std::bad_alloc();
    b->count = cellCount;
    return b;
  }
};
