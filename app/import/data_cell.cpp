/*
 * Turns cells into the text a user sees and estimates the heap that texts and rows hold, for the
 * readers' memory budget. Texts and rows are counted by capacity, not size, since their unused
 * room is allocated too.
 */
#include "data_cell.h"

#include <charconv>
#include <cmath>

#include "read_budget.h"

namespace data_import {

QString number_text(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  char buffer[32];
  // The shortest form of a double has at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer suffices. No terminator is written; the length comes from ptr.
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

namespace {
// Qt's header of a text's or a byte array's block.
constexpr quint64 QtArrayHeader = 24;
}  // namespace

quint64 held_bytes(const QString& text) {
  // Two bytes a UTF-16 unit, with one unit more for the terminator: capacity 10 gives 24 + 22 = 46
  // bytes before heapBlockBytes.
  return text.capacity() == 0 ? 0 : heapBlockBytes(QtArrayHeader + 2 * (quint64(text.capacity()) + 1));
}

quint64 held_bytes(const std::vector<Cell>& row) {
  quint64 bytes = heldVectorBytes(row.capacity(), sizeof(Cell), sizeof(std::vector<Cell>));
  for (const Cell& c : row) bytes += held_bytes(c.text);
  return bytes;
}

quint64 heldTextBytes(quint64 bytes) { return heapBlockBytes(QtArrayHeader + bytes + 1); }

}  // namespace data_import
