#pragma once
// Spreadsheet workbooks (.xlsx): the first sheet of the workbook, every row
// from the first to the last that holds a value, each padded with empty
// cells to the last column that holds a value anywhere in the sheet.

#include "row_reader.h"

namespace data_import {

ReadStatus read_workbook_file(const QString& path, const RowVisitor& visit);

}  // namespace data_import
