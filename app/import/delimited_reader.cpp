#include "delimited_reader.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

#include "import_limits.h"
#include "read_budget.h"

namespace data_import {

ReadStatus read_delimited_file(const QString& path, char delimiter, const RowVisitor& visit, ReadBudget& budget) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString()));
  // The file is held whole while it is read.
  const quint64 fileBytes = heldTextBytes(quint64(std::max<qint64>(0, file.size())));
  if (!budget.take(fileBytes)) return ReadStatus::failure(kTooLargeMessage);
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString()));
  const ReadStatus status = read_delimited_bytes(bytes, delimiter, visit, budget);
  budget.give(fileBytes);
  return status;
}

ReadStatus read_delimited_lines(const QString& path, char delimiter, qint64 lines, const RowVisitor& visit,
                                ReadBudget& budget) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString()));
  const qint64 size = std::max<qint64>(0, file.size());
  constexpr qint64 FirstPrefixBytes = qint64(64) << 10;
  for (qint64 want = std::min(size, FirstPrefixBytes);; want = std::min(size, 2 * want)) {
    const quint64 held = heldTextBytes(quint64(want));
    if (!budget.take(held)) return ReadStatus::failure(kTooLargeMessage);
    const QByteArray bytes = file.seek(0) ? file.read(want) : QByteArray();
    const auto done = [&](const ReadStatus& status) {
      budget.give(held);
      return status;
    };
    if (file.error() != QFileDevice::NoError)
      return done(ReadStatus::failure(QStringLiteral("The data file cannot be read: %1").arg(file.errorString())));
    // A prefix holds the lines whole once the line after them has begun in
    // it; a line, a quoted field or a character cut at its end fails or
    // falls short, and a longer prefix is read. The whole file (or one
    // shorter than it said) is read as it is.
    qint64 begun = 0;
    const bool whole = bytes.size() < want || want >= size;
    if (whole ||
        (read_delimited_bytes(bytes, delimiter, [&](std::vector<Cell>&) { return ++begun <= lines; }, budget).ok &&
         begun > lines)) {
      qint64 seen = 0;
      return done(read_delimited_bytes(
          bytes, delimiter, [&](std::vector<Cell>& cells) { return ++seen <= lines && visit(cells); }, budget));
    }
    budget.give(held);
    if (budget.exceeded()) return ReadStatus::failure(kTooLargeMessage);
  }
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

ReadStatus read_delimited_bytes(const QByteArray& raw, char delimiter, const RowVisitor& visit,
                                ReadBudget& budget) {
  // Text with a byte-order mark is held twice more on its way to UTF-8: as
  // UTF-16 and as UTF-8 (at most half again its bytes).
  const bool encoded = (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF") ||
                        raw.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)));
  const quint64 decodedBytes = encoded ? 3 * heldTextBytes(quint64(raw.size())) : 0;
  if (!budget.take(decodedBytes)) return ReadStatus::failure(kTooLargeMessage);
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
  // A line of delimiters alone makes a cell of each byte: the cells of a
  // line are paid for as they are made; once the visitor has the line, what
  // it keeps is its own to count.
  quint64 line = 0;
  auto pay = [&](quint64 bytes) {
    line += bytes;
    return budget.take(bytes);
  };
  while (p < end) {
    budget.give(line);
    line = 0;
    cells.clear();
    if (!pay(heapBlockBytes(cells.capacity() * sizeof(Cell)))) return ReadStatus::failure(kTooLargeMessage);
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
      if (!pay(held_bytes(field))) return ReadStatus::failure(kTooLargeMessage);
      if (cells.size() == cells.capacity() && !pay(heapBlockBytes(2 * sizeof(Cell) * std::max<size_t>(1, cells.size()))))
        return ReadStatus::failure(kTooLargeMessage);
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
  budget.give(line + decodedBytes);
  return {};
}

}  // namespace data_import
