#pragma once
// A matrix as an engine receives it: column-major doubles with 64-bit extents,
// and its conversion from and to the row lists that the model record keeps.

#include "Value.h"

#include <cstdint>
#include <vector>

struct RunMatrix {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::vector<double> data;  // element (r, c) at c * rows + r

  RunMatrix() = default;
  RunMatrix(std::int64_t r, std::int64_t c) : rows(r), cols(c), data(std::size_t(r * c), 0.0) {}

  double& at(std::int64_t r, std::int64_t c) { return data[std::size_t(c * rows + r)]; }
  double at(std::int64_t r, std::int64_t c) const { return data[std::size_t(c * rows + r)]; }
  std::int64_t count() const { return rows * cols; }

  // Exactly `r` x `c` values taken from the row lists; missing cells stay 0.
  static RunMatrix fromRows(const Rows& rowList, std::int64_t r, std::int64_t c);
  // The shape the row lists suggest: their count and the length of the first row.
  static RunMatrix fromRows(const Rows& rowList);
  Rows toRows() const;
};
