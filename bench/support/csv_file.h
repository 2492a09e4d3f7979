#pragma once
// A comma-separated data file for the import benchmarks: a header of
// `columns` names (prefix1, prefix2, ...) and `rows` lines of cells, each
// written by cell(text, row, column).

#include <fstream>

#include <QFile>
#include <QString>

namespace velmora::bench {

template <typename Cell>
void write_csv(const QString& path, int columns, const char* prefix, int rows, const Cell& cell) {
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

}  // namespace velmora::bench
