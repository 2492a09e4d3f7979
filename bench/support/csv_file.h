#pragma once
// A comma-separated data file for the import benchmarks: a header of
// `columns` names (prefix1, prefix2, ...) and `rows` lines of cells, each
// written by cell(text, row, column), row by row.

#include <fstream>
#include <utility>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace velmora::bench {

template <typename Cell>
void write_csv(const QString& path, int columns, const char* prefix, int rows, Cell&& cell) {
  std::ofstream text(QFile::encodeName(path).constData());
  for (int j = 0; j < columns; ++j) text << (j ? "," : "") << prefix << j + 1;
  text << '\n';
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      if (j) text << ',';
      cell(text, i, j);
    }
    text << '\n';
  }
}

// Such a file alone in a temporary folder of its own, gone with it.
struct TemporaryCsv {
  QTemporaryDir dir;
  QString csv;
  template <typename Cell>
  TemporaryCsv(const char* name, int columns, const char* prefix, int rows, Cell&& cell)
      : csv(dir.filePath(name)) {
    write_csv(csv, columns, prefix, rows, std::forward<Cell>(cell));
  }
};

}  // namespace velmora::bench
