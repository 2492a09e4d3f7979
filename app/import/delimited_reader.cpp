#include "delimited_reader.h"

#include <QFile>
#include <QTextCodec>

#include <cstring>

#include "import_limits.h"
#include "read_budget.h"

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

namespace {

bool starts_with(const QByteArray& bytes, const char* mark, int n) {
  return bytes.size() >= n && std::memcmp(bytes.constData(), mark, size_t(n)) == 0;
}

// Text in UTF-16 or UTF-32, known by its byte-order mark, decoded into UTF-8.
// Any other text with a NUL byte is refused: it is no text this reader knows.
ReadStatus to_utf8(const QByteArray& bytes, QByteArray* out) {
  struct Encoding { const char* mark; int size; const char* name; };
  static const Encoding encodings[] = {
      {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
      {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
  for (const Encoding& e : encodings) {
    if (!starts_with(bytes, e.mark, e.size)) continue;
    QTextCodec* codec = QTextCodec::codecForName(e.name);
    if (!codec) break;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData() + e.size, bytes.size() - e.size, &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
      return ReadStatus::failure(
          QStringLiteral("The data file is %1 text with invalid characters and cannot be read.").arg(e.name));
    *out = text.toUtf8();
    return {};
  }
  if (bytes.contains('\0'))
    return ReadStatus::failure(QStringLiteral(
        "The data file holds NUL bytes: it is not UTF-8 text. Save it as UTF-8 (or UTF-16 with a "
        "byte-order mark) and import it again."));
  *out = bytes;
  return {};
}

}  // namespace

ReadStatus read_delimited_bytes(const QByteArray& raw, char delimiter, const RowVisitor& visit) {
  QByteArray bytes;
  const ReadStatus decoded = to_utf8(raw, &bytes);
  if (!decoded.ok) return decoded;
  const char* p = bytes.constData();
  const char* const end = p + bytes.size();
  if (end - p >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB &&
      (unsigned char)p[2] == 0xBF)
    p += 3;

  std::vector<Cell> cells;
  QByteArray quoted;  // unescaped text of a quoted field
  // A line of delimiters alone makes a cell of each byte: the cells of one
  // line are paid for as they are made, against the import's bound.
  const quint64 bound = quint64(import_memory_bound());
  while (p < end) {
    cells.clear();
    ReadBudget line{bound};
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
      if (!line.take(2 * sizeof(Cell) + 2 * quint64(field.size()))) return ReadStatus::failure(kTooLargeMessage);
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
