#include "delimited_reader.h"

#include <QFile>

namespace data_import {

ReadStatus read_delimited_file(const QString& path, char delimiter, const RowVisitor& visit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString()));
  return read_delimited_bytes(bytes, delimiter, visit);
}

ReadStatus read_delimited_bytes(const QByteArray& bytes, char delimiter, const RowVisitor& visit) {
  const char* p = bytes.constData();
  const char* const end = p + bytes.size();
  if (end - p >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB &&
      (unsigned char)p[2] == 0xBF)
    p += 3;

  std::vector<Cell> cells;
  QByteArray quoted;  // unescaped text of a quoted field
  while (p < end) {
    cells.clear();
    bool line_done = false;
    while (!line_done) {
      QString field;
      if (p < end && *p == '"') {
        quoted.clear();
        ++p;
        for (;;) {
          if (p == end)
            return ReadStatus::failure(QStringLiteral(
                "Data cannot be properly loaded. A quoted field of the data file is not closed."));
          if (*p == '"') {
            if (p + 1 < end && p[1] == '"') {
              quoted.append('"');
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          quoted.append(*p++);
        }
        // Text after the closing quote is kept as it stands.
        const char* rest = p;
        while (p < end && *p != delimiter && *p != '\n' && *p != '\r') ++p;
        quoted.append(rest, int(p - rest));
        field = QString::fromUtf8(quoted);
      } else {
        const char* start = p;
        while (p < end && *p != delimiter && *p != '\n' && *p != '\r') ++p;
        field = QString::fromUtf8(start, int(p - start));
      }
      cells.push_back(Cell::of_text(std::move(field)));

      if (p == end) {
        line_done = true;
      } else if (*p == delimiter) {
        ++p;
      } else {  // a line end: LF, CR or CRLF
        if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
        ++p;
        line_done = true;
      }
    }
    if (!visit(cells)) break;
  }
  return {};
}

}  // namespace data_import
