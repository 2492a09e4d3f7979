/*
 * Converts between row lists, which may be ragged, and the column-major matrix, going through at()
 * so that the index order stays in one place.
 */
#include "RunMatrix.h"

RunMatrix RunMatrix::fromRows(const Rows& rowList, std::int64_t r, std::int64_t c) {
  RunMatrix m(r, c);
  // Both bounds matter: a 2 x 3 request on the single row {5, 6} gives 5, 6, 0 and then 0, 0, 0,
  // while surplus rows and cells are dropped.
  for (std::int64_t i = 0; i < r && i < std::int64_t(rowList.size()); ++i) {
    const std::vector<double>& row = rowList[std::size_t(i)];
    for (std::int64_t j = 0; j < c && j < std::int64_t(row.size()); ++j) m.at(i, j) = row[std::size_t(j)];
  }
  return m;
}

RunMatrix RunMatrix::fromRows(const Rows& rowList) {
  const std::int64_t r = std::int64_t(rowList.size());
  const std::int64_t c = r > 0 ? std::int64_t(rowList.front().size()) : 0;
  return fromRows(rowList, r, c);
}

Rows RunMatrix::toRows() const {
  Rows out(std::size_t(rows), std::vector<double>(std::size_t(cols), 0.0));
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < cols; ++j) out[std::size_t(i)][std::size_t(j)] = at(i, j);
  return out;
}
