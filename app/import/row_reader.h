#pragma once
// What every reader of a data file shares: rows handed one by one to a visitor.

#include <functional>
#include <vector>

#include <QString>

#include "data_cell.h"

namespace data_import {

// Called once per line (text) or row (workbook), the first one included;
// the visitor may move the cells out. Returning false stops the reading.
using RowVisitor = std::function<bool(std::vector<Cell>& cells)>;

struct ReadStatus {
  bool ok = true;
  QString message;  // why the file could not be read, for the user

  static ReadStatus failure(QString why) { return {false, std::move(why)}; }
};

}  // namespace data_import
