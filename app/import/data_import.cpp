/*
 * Reads a data file either as a preview of its first rows or as a full numeric table. In both
 * cases a reader hands over the rows one at a time to a visitor, which takes the column names from
 * the first row, or makes them up, and returns false to stop the reading. Reader and visitor
 * charge one ReadBudget, and the visitor charges what it keeps as it goes. Problems found in the
 * visitor are left in flags and in the budget, and turned into one status after the reading. A
 * failed result carries its message but no names or rows.
 */
#include "data_import.h"

#include <QSet>

#include <cmath>
#include <new>
#include <optional>

#include "data_matrix_builder.h"
#include "delimited_reader.h"
#include "import_limits.h"
#include "numeric_text.h"
#include "read_budget.h"
#include "workbook_reader.h"

namespace data_import {

const QString kFormatMessage =
    QStringLiteral("Data cannot be properly loaded. Please check the format of your data file");

// The comparison is case-sensitive and needs no dot: "data.xlsx" ends in "lsx" and is a Workbook,
// while "data.CSV" is Other.
FileKind file_kind(const QString& path) {
  const QString tail = path.right(3);
  if (tail == QLatin1String("csv")) return FileKind::Csv;
  if (tail == QLatin1String("txt")) return FileKind::Txt;
  if (tail == QLatin1String("lsx")) return FileKind::Workbook;
  return FileKind::Other;
}

const QStringList& delimiter_names() {
  static const QStringList names = {QStringLiteral("Tab"), QStringLiteral("Comma"),
                                    QStringLiteral("Space"), QStringLiteral("Semicolon")};
  return names;
}

char delimiter_of(const QString& name) {
  if (name == QLatin1String("Comma")) return ',';
  if (name == QLatin1String("Space")) return ' ';
  if (name == QLatin1String("Semicolon")) return ';';
  return '\t';
}

QStringList default_names(int count) {
  QStringList names;
  names.reserve(count);
  for (int i = 1; i <= count; ++i) names << QStringLiteral("V%1").arg(i);
  return names;
}

QString missing_cell_line(const MissingCell& cell) {
  const QString where = QStringLiteral("[%1, %2]").arg(cell.row + 1).arg(cell.column + 1);
  if (cell.blank || cell.text.isEmpty()) return QStringLiteral("Blank \u2192 ") + where;
  // The position is appended after arg() has run, since the cell's text comes from the file and
  // may itself hold "%1", which a second arg() would replace.
  return QStringLiteral("\"%1\" \u2192 ").arg(cell.text) + where;
}

namespace {

ReadStatus read_rows(const QString& path, const ReadOptions& options, ReadBudget& budget, const RowVisitor& visit) {
  switch (options.kind) {
    case FileKind::Csv:
    case FileKind::Txt: return read_delimited_file(path, options.delimiter, visit, budget);
    case FileKind::Workbook: return read_workbook_file(path, visit, budget);
    case FileKind::Other: break;
  }
  // Reached for Other only, so a preview and an import refuse an unknown kind with the same words.
  return ReadStatus::failure(QStringLiteral("The data file must be a .csv, .txt or .xlsx file."));
}

QStringList names_of(const std::vector<Cell>& cells) {
  QStringList names;
  names.reserve(int(cells.size()));
  for (const Cell& c : cells) names << cell_text(c);
  return names;
}

// Names are compared as their texts, so a number cell 3 and a text cell "3" in the first row count
// as duplicates. The leftmost column at fault gives the message.
ReadStatus check_names(const QStringList& names) {
  QSet<QString> seen;
  for (int i = 0; i < names.size(); ++i) {
    if (names[i].isEmpty())
      return ReadStatus::failure(QStringLiteral("Column %1 has no name in the first row.").arg(i + 1));
    if (seen.contains(names[i]))
      return ReadStatus::failure(
          QStringLiteral("The column name \"%1\" appears more than once. Every column needs a name of its own.")
              .arg(names[i]));
    seen.insert(names[i]);
  }
  return {};
}

DataPreview read_preview_rows(const QString& path, const ReadOptions& options, ReadBudget& budget);
ImportedData import_rows(const QString& path, const ReadOptions& options, double missing_code, ReadBudget& budget);

}  // namespace

DataPreview read_preview(const QString& path, const ReadOptions& options) {
  return read_preview(path, options, quint64(import_memory_bound()));
}

DataPreview read_preview(const QString& path, const ReadOptions& options, quint64 memory_bound) {
  // A file may still ask for more memory than every check foresaw.
  try {
    ReadBudget budget{memory_bound};
    return read_preview_rows(path, options, budget);
  } catch (const std::bad_alloc&) {
    // The partly filled result was freed as the exception left the try block, so this one starts
    // empty and reports the same message as a passed bound.
    DataPreview out;
    out.status = ReadStatus::failure(kTooLargeMessage);
    return out;
  }
}

ImportedData import_data_file(const QString& path, const ReadOptions& options, double missing_code) {
  return import_data_file(path, options, missing_code, quint64(import_memory_bound()));
}

ImportedData import_data_file(const QString& path, const ReadOptions& options, double missing_code,
                              quint64 memory_bound) {
  try {
    ReadBudget budget{memory_bound};
    return import_rows(path, options, missing_code, budget);
  } catch (const std::bad_alloc&) {
    ImportedData out;
    out.status = ReadStatus::failure(kTooLargeMessage);
    return out;
  }
}

namespace {

// What a list of names holds: its array and the texts (shared with the cells they came from).
quint64 held_bytes(const QStringList& names) {
  // One pointer a name and 16 bytes for the array's header: with 8-byte pointers, 3 names take 3 *
  // 8 + 16 = 40 bytes before heapBlockBytes, and then their texts.
  quint64 bytes = heapBlockBytes(quint64(names.size()) * sizeof(void*) + 16);
  // The qualifier is needed: this overload hides the one for QString from an unqualified call.
  for (const QString& n : names) bytes += data_import::held_bytes(n);
  return bytes;
}

// The rows of the file a preview takes: the file is read no further.
ReadStatus read_preview_lines(const QString& path, const ReadOptions& options, ReadBudget& budget,
                              const RowVisitor& visit) {
  // The names' row does not count as data: with names in the first row 1001 lines are read for
  // 1000 data rows.
  const qint64 lines = kPreviewRows + (options.names_in_first_row ? 1 : 0);
  if (options.kind == FileKind::Csv || options.kind == FileKind::Txt)
    return read_delimited_lines(path, options.delimiter, lines, visit, budget);
  if (options.kind == FileKind::Workbook) return read_workbook_file(path, visit, budget, lines);
  return read_rows(path, options, budget, visit);
}

// A text cell the import takes as a number, held as that number: a double
// in place of its text.
void keepNumbersAsNumbers(std::vector<Cell>& cells) {
  for (Cell& c : cells) {
    double v = 0.0;
    // A text that parses to a non-finite value keeps its text, so the preview shows what the file
    // has.
    if (c.kind == CellKind::Text && numeric_text(c.text, &v) && std::isfinite(v)) c = Cell::of_number(v);
  }
}

DataPreview read_preview_rows(const QString& path, const ReadOptions& options, ReadBudget& budget) {
  DataPreview out;
  bool first = true;
  const ReadStatus read = read_preview_lines(path, options, budget, [&](std::vector<Cell>& cells) {
    if (first) {
      first = false;
      out.names = options.names_in_first_row ? names_of(cells) : default_names(int(cells.size()));
      if (!budget.take(held_bytes(out.names))) return false;
      // Without names in the file the first row is data as well, and goes on to be kept below.
      if (options.names_in_first_row) return true;
    }
    // Converted before the row is counted, so the budget is charged for the smaller form. Counting
    // must also come before the move, which takes the row's storage away.
    keepNumbersAsNumbers(cells);
    // The row as the preview keeps it, the rows' own vector's growth included.
    if (!budget.take(data_import::held_bytes(cells))) return false;
    out.rows.push_back(std::move(cells));
    return true;
  });
  // The budget is asked first because a visitor that stopped for lack of memory is not known from
  // the reader's status alone. A file without rows is no error here, unlike in an import.
  out.status = budget.exceeded() ? ReadStatus::failure(kTooLargeMessage) : read;
  out.memory_counted = budget.peak();
  if (!out.status.ok) {
    out.names.clear();
    out.rows.clear();
  }
  return out;
}

ImportedData import_rows(const QString& path, const ReadOptions& options, double missing_code, ReadBudget& budget) {
  ImportedData out;
  bool first = true, misshapen = false;
  size_t expected = 0;
  ReadStatus names_status;
  std::optional<DataMatrixBuilder> table;
  const ReadStatus read = read_rows(path, options, budget, [&](std::vector<Cell>& cells) {
    if (first) {
      first = false;
      expected = cells.size();
      // The column count is known only from the first row, so the table is made here. Each later
      // row must have this many cells.
      table.emplace(std::int64_t(expected));
      if (!budget.take(DataMatrixBuilder::growthBytes())) return false;
      out.names = options.names_in_first_row ? names_of(cells) : default_names(int(cells.size()));
      if (!budget.take(held_bytes(out.names))) return false;
      if (options.names_in_first_row) {
        names_status = check_names(out.names);
        // Bad names stop the reading at once, before any data row is converted.
        return names_status.ok;
      }
    }
    if (cells.size() != expected) {
      misshapen = true;
      return false;
    }
    // Taken before the row is appended, so it is the 0-based number of this data row, with the
    // names' row left out.
    const int row = int(table->rows());
    // The row's cells in the one table.
    if (!budget.take(quint64(cells.size()) * sizeof(double))) return false;
    double* values = table->appendRow();
    if (!values) {
      budget.take(~quint64(0));  // the memory is not there: too large, as past the bound
      return false;
    }
    for (size_t j = 0; j < cells.size(); ++j) {
      const Cell& c = cells[j];
      double v = 0.0;
      // A non-finite number (nan, inf, or a number past the largest double)
      // is no data: it becomes missing and is listed like any other.
      if (c.kind == CellKind::Number && std::isfinite(c.number)) {
        values[j] = c.number;
      } else if (c.kind == CellKind::Text && numeric_text(c.text, &v) && std::isfinite(v)) {
        values[j] = v;
      } else {
        // Truth values and dates end here too: a workbook's TRUE becomes the missing code and is
        // listed as "TRUE".
        values[j] = missing_code;
        QString text = cell_text(c);
        // Three slots an entry allow for the list's growth: a vector that doubles holds its old
        // block of n and a new one of 2n at the same moment.
        if (!budget.take(3 * sizeof(MissingCell) + data_import::held_bytes(text))) return false;
        out.missing.push_back({std::move(text), c.kind == CellKind::Empty, row, int(j)});
      }
    }
    return true;
  });

  // Turning the rows into columns takes a bit a cell besides the table.
  if (table && !budget.exceeded() && read.ok && !misshapen &&
      budget.take(DataMatrixBuilder::turnBytes(table->rows() * table->cols())))
    out.table = table->finish();
  // The builder goes once its columns are handed over or the reading has failed. The table is
  // finished only after a complete reading, so a failure leaves out.table empty.
  table.reset();
  out.memory_counted = budget.peak();
  // The order decides which message is shown when several apply. Too much memory comes first, then
  // the reader's own failure, then what the visitor found. The last two tests tell an empty file,
  // which gives no names, from one with names but no data rows.
  if (budget.exceeded()) out.status = ReadStatus::failure(kTooLargeMessage);
  else if (!read.ok) out.status = read;
  else if (!names_status.ok) out.status = names_status;
  else if (misshapen) out.status = ReadStatus::failure(kFormatMessage);
  else if (out.names.isEmpty()) out.status = ReadStatus::failure(QStringLiteral("The data file holds no data."));
  else if (out.table.rows() == 0) out.status = ReadStatus::failure(QStringLiteral("The data file holds no data rows."));
  // Rows read before the failure are dropped, so a caller cannot take part of a file for the
  // whole. memory_counted is kept.
  if (!out.status.ok) {
    out.names.clear();
    out.table = DataMatrix();
    out.missing.clear();
  }
  return out;
}

}  // namespace

}  // namespace data_import
