#include "FoldBound.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::int64_t smallestGroupRows(const std::map<double, std::int64_t>& rowsPerGroup) {
  if (rowsPerGroup.empty()) return 0;
  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  for (const auto& [code, rows] : rowsPerGroup) smallest = std::min(smallest, rows);
  return smallest;
}

std::int64_t largestFoldCount(const std::map<double, std::int64_t>& rowsPerGroup) {
  return smallestGroupRows(rowsPerGroup) / 2;
}

std::map<double, std::int64_t> rowsPerGroup(const Rows& data, int groupColumn) {
  std::map<double, std::int64_t> out;
  // NaN compares with nothing, so it gets a key of its own.
  const double nanKey = -std::numeric_limits<double>::infinity();
  for (const auto& row : data) {
    double code = 1;
    if (groupColumn >= 0) code = std::size_t(groupColumn) < row.size() ? row[std::size_t(groupColumn)] : nanKey;
    ++out[std::isnan(code) ? nanKey : code];
  }
  return out;
}

QString foldRangeText(std::int64_t largest) {
  return QStringLiteral("from 2 to %1, half the rows of the smallest group").arg(largest);
}
