#pragma once
// One cell of a data file as the readers deliver it, before any conversion.

#include <QString>

#include <vector>

namespace data_import {

enum class CellKind {
  Empty,    // a workbook cell without value
  Text,     // a text field, a workbook string or error value
  Number,   // a workbook number (never a date)
  Boolean,  // a workbook truth value
  Date,     // a workbook number shown as a date or time, or a date value
};

struct Cell {
  CellKind kind = CellKind::Empty;
  double number = 0.0;  // Number, Date (serial) and Boolean (0 or 1)
  QString text;         // Text; the display form of Date values

  static Cell of_text(QString t) { return {CellKind::Text, 0.0, std::move(t)}; }
  static Cell of_number(double v) { return {CellKind::Number, v, {}}; }
};

// The text a user sees for a cell: the text itself, the shortest form of a
// number, "TRUE"/"FALSE", the date text; empty for a cell without value.
QString cell_text(const Cell& cell);

// Shortest decimal text that reads back as the same double ("3", "2.5", "1e-05").
QString number_text(double value);

// What a text and a row of cells hold of the heap (read_budget.h), as
// readers and their visitors count them: a row held in a vector of rows.
quint64 held_bytes(const QString& text);
quint64 held_bytes(const std::vector<Cell>& row);
// What a byte array of `bytes` holds of the heap.
quint64 heldTextBytes(quint64 bytes);

}  // namespace data_import
