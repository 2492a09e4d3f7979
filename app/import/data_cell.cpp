#include "data_cell.h"

#include <charconv>
#include <cmath>

namespace data_import {

QString number_text(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString cell_text(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::Empty: return {};
    case CellKind::Text:
    case CellKind::Date: return cell.text;
    case CellKind::Number: return number_text(cell.number);
    case CellKind::Boolean: return cell.number != 0.0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  }
  return {};
}

}  // namespace data_import
