#pragma once
// Reading a data file into named numeric columns, the form a project holds.

#include <vector>

#include <QStringList>

#include "data_cell.h"
#include "data_matrix.h"
#include "row_reader.h"

namespace data_import {

// By the last three characters of the file name.
enum class FileKind { Csv = 0, Txt = 1, Workbook = 2, Other = 99 };
FileKind file_kind(const QString& path);

// "Tab", "Comma", "Space", "Semicolon", in the order a list shows them.
const QStringList& delimiter_names();
char delimiter_of(const QString& name);  // tab for an unknown name

struct ReadOptions {
  FileKind kind = FileKind::Csv;
  char delimiter = ',';
  bool names_in_first_row = true;
};

// Column names of a file without names in its first row: V1 .. Vn.
QStringList default_names(int count);

// The most data rows a preview shows: the first ones of the file.
inline constexpr qint64 kPreviewRows = 1000;

// The file's first rows (kPreviewRows at most) for a preview: rows of any
// length, each cell as the file has it but that a text the import takes as
// a number is held as that number. A text file or a workbook's sheet is
// read no further than those rows (a workbook's shared strings are read
// whole), so the preview's memory goes with them, not with the file.
struct DataPreview {
  ReadStatus status;
  QStringList names;
  std::vector<std::vector<Cell>> rows;
  quint64 memory_counted = 0;  // the most the reading held at once, as counted against its bound
};
// A preview and an import each count what the reader holds and what they
// keep against one bound for the whole file, the import bound
// (import_limits.h) unless one is given; past it the file is too large.
DataPreview read_preview(const QString& path, const ReadOptions& options);
DataPreview read_preview(const QString& path, const ReadOptions& options, quint64 memory_bound);

// A cell replaced by the missing code; row and column are 0-based, rows
// counting data rows only. A blank cell is one without value.
struct MissingCell {
  QString text;
  bool blank = false;
  int row = 0;
  int column = 0;
};
// "Blank → [3, 5]" or "\"NA\" → [2, 1]", row and column 1-based.
QString missing_cell_line(const MissingCell& cell);

struct ImportedData {
  ReadStatus status;
  QStringList names;
  DataMatrix table;
  std::vector<MissingCell> missing;  // in row order, within a row in column order
  quint64 memory_counted = 0;        // as a preview's
};

// Every cell becomes a number; blank and non-numeric cells become
// missing_code and are listed. A row whose field count differs from the
// names', duplicate or empty names, and a file without columns or data rows
// are refused with a message.
ImportedData import_data_file(const QString& path, const ReadOptions& options, double missing_code);
ImportedData import_data_file(const QString& path, const ReadOptions& options, double missing_code,
                              quint64 memory_bound);

// The message for rows whose field count differs from the expected one.
extern const QString kFormatMessage;

}  // namespace data_import
