#pragma once
// Spreadsheet workbooks (.xlsx): the first sheet of the workbook, every row
// from the first to the last that holds a value, each padded with empty
// cells to the last column that holds a value anywhere in the sheet.

#include "read_budget.h"
#include "row_reader.h"

namespace data_import {

// What the reader holds is counted against `budget`, which the visitor
// shares for what it keeps; past it the file is too large. With `max_rows`
// above 0 the sheet is read no further than its first `max_rows` rows (a
// preview), padded to the last column that holds a value among them.
ReadStatus read_workbook_file(const QString& path, const RowVisitor& visit, ReadBudget& budget,
                              qint64 max_rows = 0);

}  // namespace data_import
