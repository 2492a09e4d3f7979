/*
 * Counts the rows of each group in a data matrix and derives the largest fold count from the
 * smallest group. The map that rowsPerGroup builds is what largestFoldCount takes.
 */
#include "FoldBound.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::int64_t smallestGroupRows(const std::map<double, std::int64_t>& rowsPerGroup) {
  // Without this check an empty map would return the huge starting value of the search.
  if (rowsPerGroup.empty()) return 0;
  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  for (const auto& [code, rows] : rowsPerGroup) smallest = std::min(smallest, rows);
  return smallest;
}

std::int64_t largestFoldCount(const std::map<double, std::int64_t>& rowsPerGroup) {
  // Integer division rounds down: 21 rows give 10 folds, 1 row gives 0.
  return smallestGroupRows(rowsPerGroup) / 2;
}

std::map<double, std::int64_t> rowsPerGroup(const DataMatrix& data, int groupColumn) {
  std::map<double, std::int64_t> out;
  if (data.rows() == 0) return out;
  // NaN compares with nothing, so it gets a key of its own.
  const double nanKey = -std::numeric_limits<double>::infinity();
  if (groupColumn < 0) {
    out[1] = data.rows();
  } else if (groupColumn >= data.cols()) {
    // A column index past the data leaves every row without a code, so all of them form the one
    // NaN group.
    out[nanKey] = data.rows();
  } else {
    for (const double code : data.column(groupColumn)) ++out[std::isnan(code) ? nanKey : code];
  }
  return out;
}

QString foldRangeText(std::int64_t largest) {
  return QStringLiteral("from 2 to %1, half the rows of the smallest group").arg(largest);
}
