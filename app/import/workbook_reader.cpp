#include "workbook_reader.h"

#include <charconv>

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include "import_limits.h"
#include "number_format.h"
#include "read_budget.h"
#include "zip_archive.h"

namespace data_import {
namespace {

constexpr qint64 kMaxRows = 1048576;
constexpr qint64 kMaxColumns = 16384;
constexpr qint64 kMaxCells = 2147483647;
// A table may hold this many cells whatever the sheet holds, and beyond that
// this many cells per value the sheet holds.
constexpr qint64 kSparseAllowance = qint64(1) << 20;
constexpr qint64 kSparseFactor = 64;
// A cell holds at most this many characters, shared strings included.
constexpr int kMaxCellText = 32767;
// The most a streamed part may inflate to: shared strings are held whole,
// the sheet only cell by cell.
constexpr qint64 kSharedStringsLimit = qint64(256) << 20;
constexpr qint64 kSheetLimit = qint64(4) << 30;

const QString kNotWorkbook = QStringLiteral("The data file is not a readable workbook (.xlsx): %1");

// Where a relationship's target lives, relative to the part that names it.
QString resolve_target(const QString& source_part, const QString& target) {
  if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
  const int slash = source_part.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QString() : source_part.left(slash + 1);
  return QDir::cleanPath(folder + target);
}

// A workbook never declares a document type; one that does could define an
// entity that expands a few bytes into gigabytes of text.
void refuse_document_type(QXmlStreamReader& xml) {
  if (xml.tokenType() == QXmlStreamReader::DTD)
    xml.raiseError(QStringLiteral("a part declares a document type"));
}

// Adds a piece of a cell's text; stops the parser once the text outgrows a cell.
void append_cell_text(QXmlStreamReader& xml, QString* text, QStringView piece) {
  if (text->size() + piece.size() > kMaxCellText) {
    xml.raiseError(QStringLiteral("a text is longer than a cell can hold"));
    return;
  }
  text->append(piece);
}

QString rels_part_of(const QString& part) {
  const int slash = part.lastIndexOf(u'/');
  return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship {
  QString type;
  QString target;
};

// Id -> relationship of the part's relationships file (empty when it has none).
QHash<QString, Relationship> read_relationships(const ZipArchive& zip, const QString& part) {
  QHash<QString, Relationship> out;
  QByteArray bytes;
  if (!zip.read(rels_part_of(part), &bytes)) return out;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    xml.readNext();
    refuse_document_type(xml);
    if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship")) continue;
    const auto a = xml.attributes();
    if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
    out.insert(a.value(QLatin1String("Id")).toString(),
               {a.value(QLatin1String("Type")).toString(),
                resolve_target(part, a.value(QLatin1String("Target")).toString())});
  }
  return out;
}

QString target_of_type(const QHash<QString, Relationship>& rels, QLatin1String type_tail) {
  for (const auto& r : rels)
    if (r.type.endsWith(type_tail)) return r.target;
  return {};
}

// The characters of the current element and its children, appended to *text.
void read_text(QXmlStreamReader& xml, QString* text) {
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    xml.readNext();
    if (xml.isCharacters()) append_cell_text(xml, text, xml.text());
    else if (xml.isStartElement()) ++depth;
    else if (xml.isEndElement()) --depth;
  }
}

// The concatenated text of a string item: its own <t> or its rich-text runs,
// leaving out phonetic guides.
QString read_string_item(QXmlStreamReader& xml) {
  QString text;
  int phonetic_depth = 0;
  const QString end = xml.name().toString();
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("rPh")) ++phonetic_depth;
      else if (xml.name() == QLatin1String("t") && phonetic_depth == 0)
        read_text(xml, &text);
    } else if (xml.isEndElement()) {
      if (xml.name() == QLatin1String("rPh")) --phonetic_depth;
      else if (xml.name() == end) break;
    }
  }
  return text;
}

// What a held string costs: its characters and the allocator's headers.
quint64 string_bytes(const QString& s) { return sizeof(QString) + 2 * quint64(s.size()) + 40; }

// The shared strings, each paid for from `budget` as it is read: a few
// kilobytes of the workbook may inflate to millions of them.
bool read_shared_strings(const ZipArchive& zip, const QString& part, QVector<QString>* out,
                         ReadBudget& budget, QString* why) {
  auto device = zip.stream(part, kSharedStringsLimit);
  if (!device) return true;  // a workbook without strings has no such part
  QXmlStreamReader xml(device.get());
  while (!xml.atEnd()) {
    xml.readNext();
    refuse_document_type(xml);
    if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
      out->push_back(read_string_item(xml));
      if (!budget.take(string_bytes(out->back()))) return false;
    }
  }
  QString reason;
  if (!device->finish(&reason) || xml.hasError()) {
    // Strings past the most a part may inflate to are no damage: the workbook is too large.
    *why = device->exceeded() ? kTooLargeMessage + QStringLiteral("\nIts shared strings take more than %1 MB.")
                                                     .arg(kSharedStringsLimit >> 20)
                              : kNotWorkbook.arg(QStringLiteral("its shared strings are damaged (%1)")
                                                     .arg(reason.isEmpty() ? xml.errorString() : reason));
    return false;
  }
  return true;
}

// For every cell style (index of cellXfs): whether it shows numbers as dates.
QVector<bool> read_date_styles(const ZipArchive& zip, const QString& part) {
  QVector<bool> out;
  QByteArray bytes;
  if (part.isEmpty() || !zip.read(part, &bytes)) return out;
  QHash<int, QString> codes;
  bool in_cell_xfs = false;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    xml.readNext();
    refuse_document_type(xml);
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == QLatin1String("numFmt")) {
        codes.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                     xml.attributes().value(QLatin1String("formatCode")).toString());
      } else if (name == QLatin1String("cellXfs")) {
        in_cell_xfs = true;
      } else if (name == QLatin1String("xf") && in_cell_xfs) {
        const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
        out.push_back(is_date_format(id, codes.value(id)));
        xml.skipCurrentElement();
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
      in_cell_xfs = false;
    }
  }
  return out;
}

struct FirstSheet {
  QString part;
  bool date1904 = false;
};

bool find_first_sheet(const ZipArchive& zip, FirstSheet* sheet, QString* shared, QString* styles,
                      QString* why) {
  const auto package = read_relationships(zip, QString());
  QString workbook = target_of_type(package, QLatin1String("/officeDocument"));
  if (workbook.isEmpty()) workbook = QStringLiteral("xl/workbook.xml");
  QByteArray bytes;
  QString unreadable;
  if (!zip.read(workbook, &bytes, &unreadable)) {
    // A workbook part that is there but cannot be read is not a missing one.
    if (unreadable.isEmpty())
      *why = QStringLiteral("it holds no workbook");
    else if (unreadable.startsWith(QLatin1String("it ")))  // "it inflates past 64 MB"
      *why = QStringLiteral("its workbook part %1 %2").arg(workbook, unreadable.mid(3));
    else
      *why = QStringLiteral("its workbook part %1 is damaged (%2)").arg(workbook, unreadable);
    return false;
  }
  QString sheet_id;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd() && sheet_id.isEmpty()) {
    xml.readNext();
    refuse_document_type(xml);
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("workbookPr")) {
      const auto v = xml.attributes().value(QLatin1String("date1904"));
      sheet->date1904 = v == QLatin1String("1") || v == QLatin1String("true");
    } else if (xml.name() == QLatin1String("sheet")) {
      for (const auto& a : xml.attributes())
        if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) sheet_id = a.value().toString();
      if (sheet_id.isEmpty()) {
        *why = QStringLiteral("its first sheet has no relationship");
        return false;
      }
    }
  }
  if (sheet_id.isEmpty()) {
    *why = xml.hasError() ? QStringLiteral("its workbook part is damaged (%1)").arg(xml.errorString())
                          : QStringLiteral("it holds no sheet");
    return false;
  }
  const auto rels = read_relationships(zip, workbook);
  sheet->part = rels.value(sheet_id).target;
  if (sheet->part.isEmpty() || !zip.has(sheet->part)) {
    *why = QStringLiteral("its first sheet is missing");
    return false;
  }
  *shared = target_of_type(rels, QLatin1String("/sharedStrings"));
  *styles = target_of_type(rels, QLatin1String("/styles"));
  return true;
}

// "BC12" -> column 55, row 12; false on a malformed or out-of-range reference.
bool parse_reference(QStringView ref, qint64* column, qint64* row) {
  qint64 c = 0, r = 0;
  int i = 0;
  const int n = int(ref.size());
  while (i < n && ref[i].isLetter() && ref[i].unicode() < 128) {
    c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
    if (c > kMaxColumns) return false;
    ++i;
  }
  if (i == 0 || i == n) return false;
  for (; i < n; ++i) {
    if (!ref[i].isDigit() || ref[i].unicode() >= 128) return false;
    r = r * 10 + (ref[i].unicode() - u'0');
    if (r > kMaxRows) return false;
  }
  if (r == 0) return false;
  *column = c;
  *row = r;
  return true;
}

// A cell's number, as written by a workbook: plain decimal or exponent form.
bool parse_number(const QString& text, double* out) {
  char buffer[64];
  int n = 0;
  for (const QChar c : text) {
    if (c.isSpace()) continue;
    if (c.unicode() > 127 || n == int(sizeof buffer)) return false;
    buffer[n++] = char(c.unicode());
  }
  const char* first = buffer;
  if (n > 0 && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, buffer + n, *out);
  return n > 0 && ec == std::errc() && ptr == buffer + n;
}

// A cell of the sheet as held until the used width is known: text cells
// point into the string pool so that repeated strings are stored once.
struct SheetCell {
  qint32 column;  // 1-based
  CellKind kind;
  qint32 text;    // pool index for Text and Date, -1 otherwise
  double number;
};

class SheetReader {
 public:
  // `max_rows` above 0: the sheet's first rows alone are read.
  SheetReader(QVector<QString> strings, QVector<bool> date_styles, bool date1904, ReadBudget& budget,
              qint64 max_rows = 0)
      : pool_(std::move(strings)), shared_count_(pool_.size()), date_styles_(std::move(date_styles)),
        date1904_(date1904), budget_(budget), max_rows_(max_rows) {}

  // True when the reading stopped at the first row past `max_rows`.
  bool stoppedEarly() const { return stopped_early_; }

  bool read(QIODevice* device, QString* why) {
    QXmlStreamReader xml(device);
    qint64 row = 0;
    while (!xml.atEnd()) {
      xml.readNext();
      refuse_document_type(xml);
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("row")) {
        const auto r = xml.attributes().value(QLatin1String("r"));
        if (r.isEmpty()) {
          ++row;
        } else {
          bool ok = false;
          const qint64 v = r.toLongLong(&ok);
          if (!ok || v <= 0 || v > kMaxRows) return fail(why, QStringLiteral("a row number is invalid"));
          row = v;
        }
        if (max_rows_ > 0 && row > max_rows_) {
          stopped_early_ = true;
          return true;
        }
        next_column_ = 1;
      } else if (xml.name() == QLatin1String("c")) {
        if (row == 0) row = 1;
        if (!read_cell(xml, row, why)) return false;
      }
    }
    if (xml.hasError())
      return fail(why, QStringLiteral("its first sheet is damaged (%1)").arg(xml.errorString()));
    return true;
  }

  ReadStatus deliver(const RowVisitor& visit) {
    if (qint64(rows_.size()) * width_ > kMaxCells)
      return ReadStatus::failure(QStringLiteral("The workbook's first sheet is too large to import."));
    // Two far cells make a table of every cell between them; each empty one
    // becomes a missing value of its own.
    const qint64 table = qint64(rows_.size()) * width_;
    if (!table_fits_in_memory(table, table - held_))
      return ReadStatus::failure(kTooLargeMessage);
    // A few cells far apart (A1 and XFD2000) make a table of millions of
    // missing values that no analysis can use: the table may outgrow the
    // cells the sheet holds only by so much.
    if (table > kSparseAllowance + kSparseFactor * held_)
      return ReadStatus::failure(
          kTooLargeMessage +
          QStringLiteral("\nIts first sheet spans %1 rows and %2 columns (%3 cells) but holds only %4 values: "
                         "every other cell would become a missing value.")
              .arg(QLocale(QLocale::English).toString(qint64(rows_.size())),
                   QLocale(QLocale::English).toString(width_), QLocale(QLocale::English).toString(table),
                   QLocale(QLocale::English).toString(held_)));
    // A row's cells are paid for while the visitor has them (what it keeps
    // it counts itself); a sheet row handed on is freed and given back.
    const quint64 row_cells = heapBlockBytes(quint64(width_) * sizeof(Cell));
    if (!budget_.take(row_cells)) return ReadStatus::failure(kTooLargeMessage);
    std::vector<Cell> cells;
    for (auto& sheet_row : rows_) {
      cells.assign(size_t(width_), Cell{});
      for (const SheetCell& c : sheet_row) {
        Cell& out = cells[size_t(c.column - 1)];
        out.kind = c.kind;
        out.number = c.number;
        if (c.text >= 0) out.text = pool_[c.text];
      }
      budget_.give(2 * sizeof(SheetCell) * quint64(sheet_row.size()));
      std::vector<SheetCell>().swap(sheet_row);
      if (!visit(cells)) break;
      if (cells.capacity() == 0 && !budget_.take(row_cells)) return ReadStatus::failure(kTooLargeMessage);
    }
    return {};
  }

 private:
  static bool fail(QString* why, QString text) {
    *why = std::move(text);
    return false;
  }

  bool read_cell(QXmlStreamReader& xml, qint64 row, QString* why) {
    const auto a = xml.attributes();
    qint64 column = next_column_, ref_row = row;
    const auto ref = a.value(QLatin1String("r"));
    if (!ref.isEmpty() && !parse_reference(ref, &column, &ref_row))
      return fail(why, QStringLiteral("a cell reference is invalid"));
    if (column > kMaxColumns) return fail(why, QStringLiteral("a cell lies beyond the last column"));
    if (max_rows_ > 0 && ref_row > max_rows_) {
      xml.skipCurrentElement();  // a cell of a row past those read
      return true;
    }
    next_column_ = column + 1;
    const QStringRef type = a.value(QLatin1String("t"));
    const int style = a.value(QLatin1String("s")).toInt();

    QString& value = value_;
    value.clear();
    bool has_value = false, has_inline = false;
    QString inline_text;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        if (xml.name() == QLatin1String("v")) {
          read_value_text(xml, &value_);
          has_value = true;
        } else if (xml.name() == QLatin1String("is")) {
          inline_text = read_string_item(xml);
          has_inline = true;
        } else {
          xml.skipCurrentElement();  // formulas and extensions
        }
      } else if (xml.isEndElement()) {
        break;
      }
    }
    if (xml.hasError()) return true;  // reported by the caller

    SheetCell cell{qint32(column), CellKind::Empty, -1, 0.0};
    if (type == QLatin1String("inlineStr")) {
      if (!has_inline) return true;
      cell.kind = CellKind::Text;
      cell.text = pooled(std::move(inline_text));
    } else if (!has_value) {
      return true;  // a cell with a style or a formula but no value
    } else if (type == QLatin1String("s")) {
      bool ok = false;
      const int index = value.trimmed().toInt(&ok);
      if (!ok || index < 0 || index >= shared_count_)
        return fail(why, QStringLiteral("a cell refers to a shared string it does not hold"));
      cell.kind = CellKind::Text;
      cell.text = index;
    } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
      cell.kind = CellKind::Text;
      cell.text = pooled(std::move(value));
    } else if (type == QLatin1String("b")) {
      cell.kind = CellKind::Boolean;
      cell.number = value.trimmed() == QLatin1String("1") ? 1.0 : 0.0;
    } else if (type == QLatin1String("d")) {
      cell.kind = CellKind::Date;
      cell.text = pooled(value.trimmed());
    } else {
      if (!parse_number(value, &cell.number)) {
        cell.kind = CellKind::Text;
        cell.text = pooled(std::move(value));
      } else if (style >= 0 && style < date_styles_.size() && date_styles_[style]) {
        cell.kind = CellKind::Date;
        cell.text = pooled(serial_date_text(cell.number, date1904_));
      } else {
        cell.kind = CellKind::Number;
      }
    }
    // A held cell in a vector that grows by doubling, and the rows up to its own.
    const quint64 new_rows = size_t(ref_row) > rows_.size() ? size_t(ref_row) - rows_.size() : 0;
    if (!budget_.take(2 * sizeof(SheetCell) + new_rows * sizeof(rows_[0])))
      return fail(why, kTooLargeMessage);
    if (new_rows > 0) rows_.resize(size_t(ref_row));
    rows_[size_t(ref_row - 1)].push_back(cell);
    ++held_;
    width_ = std::max(width_, column);
    return true;
  }

  // The text of a <v> element into a buffer kept across cells, so that most
  // cells, which hold a number, allocate nothing.
  static void read_value_text(QXmlStreamReader& xml, QString* out) {
    out->clear();
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isCharacters()) append_cell_text(xml, out, xml.text());
      else if (xml.isEndElement()) break;
      else if (xml.isStartElement()) xml.skipCurrentElement();
    }
  }

  qint32 pooled(QString text) {
    budget_.take(string_bytes(text));  // seen at the cell's end, before it is held
    pool_.push_back(std::move(text));
    return qint32(pool_.size() - 1);
  }

  QVector<QString> pool_;
  int shared_count_;
  QVector<bool> date_styles_;
  bool date1904_;
  std::vector<std::vector<SheetCell>> rows_;
  qint64 width_ = 0;
  qint64 held_ = 0;  // cells with a value
  qint64 next_column_ = 1;
  QString value_;
  ReadBudget& budget_;
  qint64 max_rows_ = 0;
  bool stopped_early_ = false;
};

}  // namespace

ReadStatus read_workbook_file(const QString& path, const RowVisitor& visit, ReadBudget& budget, qint64 max_rows) {
  QString why;
  const auto zip = ZipArchive::open(path, &why);
  if (!zip) return ReadStatus::failure(kNotWorkbook.arg(why));

  FirstSheet sheet;
  QString shared_part, styles_part;
  if (!find_first_sheet(*zip, &sheet, &shared_part, &styles_part, &why))
    return ReadStatus::failure(kNotWorkbook.arg(why));

  // What the reader holds on the way to the table is counted as it is read.
  QVector<QString> strings;
  if (!shared_part.isEmpty() && !read_shared_strings(*zip, shared_part, &strings, budget, &why))
    return ReadStatus::failure(budget.exceeded() ? kTooLargeMessage : why);

  SheetReader reader(std::move(strings), read_date_styles(*zip, styles_part), sheet.date1904, budget, max_rows);
  const auto device = zip->stream(sheet.part, kSheetLimit);
  if (!device) return ReadStatus::failure(kNotWorkbook.arg(QStringLiteral("its first sheet is missing")));
  const bool read = reader.read(device.get(), &why);
  // A damaged part (its checksum shows at its end) outranks what the parser
  // made of it; a reading of the first rows alone does not reach that end.
  QString damage;
  if (!(read && reader.stoppedEarly()) && !device->finish(&damage)) {
    if (device->exceeded()) return ReadStatus::failure(kTooLargeMessage);
    return ReadStatus::failure(kNotWorkbook.arg(QStringLiteral("its first sheet is damaged (%1)").arg(damage)));
  }
  if (budget.exceeded()) return ReadStatus::failure(kTooLargeMessage);
  if (!read) return ReadStatus::failure(kNotWorkbook.arg(why));
  return reader.deliver(visit);
}

}  // namespace data_import
