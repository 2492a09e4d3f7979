#pragma once
// The block behind a DataMatrix. A reader that does not know the row count
// in advance grows it as rows come; a large block is mapped pages of its own
// and grows by remapping them, never by a copy, so the table is not held
// twice while it grows and the room it may grow into is pages never touched.
// (The C library's realloc would copy a block of up to its mapping threshold,
// which it raises to 32 MiB once a large block is freed.)

#include "data_matrix.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

struct DataMatrix::Block {
  double* cells = nullptr;
  std::size_t count = 0;     // cells in use
  std::size_t capacity = 0;  // cells allocated
  bool mapped = false;       // pages of its own, not the C library's heap

  // From this size on a block is mapped pages.
  static constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (mapped) munmap(cells, capacity * sizeof(double));
    else std::free(cells);
  }

  // False, with the block as it was, when the memory cannot be had.
  bool reserve(std::size_t cellCount) {
    if (cellCount <= capacity) return true;
    if (cellCount > std::size_t(PTRDIFF_MAX) / sizeof(double)) return false;
    const std::size_t bytes = cellCount * sizeof(double);
    if (bytes < kMappedBytes) {
      void* grown = std::realloc(cells, bytes);
      if (!grown) return false;
      cells = static_cast<double*>(grown);
    } else if (mapped) {
      void* grown = mremap(cells, capacity * sizeof(double), bytes, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) return false;
      cells = static_cast<double*>(grown);
    } else {
      void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) return false;
      if (count > 0) std::memcpy(pages, cells, count * sizeof(double));  // less than kMappedBytes
      std::free(cells);
      cells = static_cast<double*>(pages);
      mapped = true;
    }
    capacity = cellCount;
    return true;
  }
  // Gives back what lies past the cells in use.
  void shrink() {
    if (count == capacity || count == 0) return;
    void* fitted = mapped ? mremap(cells, capacity * sizeof(double), count * sizeof(double), 0)
                          : std::realloc(cells, count * sizeof(double));
    if (fitted == MAP_FAILED || fitted == nullptr) return;
    cells = static_cast<double*>(fitted);
    capacity = count;
  }
  // `cellCount` cells, zero: mapped pages are zero already.
  static std::shared_ptr<Block> zeros(std::size_t cellCount) {
    auto b = ofCount(cellCount);
    if (!b->mapped) std::memset(b->cells, 0, cellCount * sizeof(double));
    return b;
  }
  // `cellCount` cells of no value yet.
  static std::shared_ptr<Block> ofCount(std::size_t cellCount) {
    auto b = std::make_shared<Block>();
    if (!b->reserve(cellCount)) throw std::bad_alloc();
    b->count = cellCount;
    return b;
  }
};
