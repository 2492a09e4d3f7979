#include <gtest/gtest.h>

#include <QTextCodec>

#include <malloc.h>

#include <algorithm>

#include "delimited_reader.h"
#include "import_fixture.h"
#include "limited_memory_child.h"

using namespace data_import;

namespace {

constexpr double kCode = -9999.0;
const ReadOptions kCsv{FileKind::Csv, ',', true};

class DelimitedImport : public ::testing::Test {
 protected:
  ImportedData import(const QByteArray& bytes, ReadOptions options = kCsv, const char* name = "data.csv") {
    return import_data_file(write_fixture(dir_, name, bytes), options, kCode);
  }
  QTemporaryDir dir_;
};

using Rows = std::vector<std::vector<double>>;

}  // namespace

TEST_F(DelimitedImport, ReplacesBlankAndNonNumericCellsAndListsThem) {
  const auto data = import("a,b,c\n1,NA,3\n, 3.5 ,2021-11-22\n");
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  EXPECT_EQ(data.names, QStringList({"a", "b", "c"}));
  EXPECT_EQ(data.table.toRows(), Rows({{1, kCode, 3}, {kCode, 3.5, kCode}}));
  ASSERT_EQ(data.missing.size(), 3u);
  EXPECT_EQ(data.missing[0].row, 0);
  EXPECT_EQ(data.missing[0].column, 1);
  EXPECT_EQ(data.missing[1].row, 1);
  EXPECT_EQ(data.missing[1].column, 0);
  EXPECT_EQ(missing_lines(data), QStringList({QString::fromUtf8("\"NA\" → [1, 2]"),
                                               QString::fromUtf8("Blank → [2, 1]"),
                                               QString::fromUtf8("\"2021-11-22\" → [2, 3]")}));
}

TEST_F(DelimitedImport, WithoutNamesColumnsAreNamedV1ToVnAndEveryLineIsData) {
  const auto data = import("1,2,3\n4,5,6", {FileKind::Csv, ',', false});
  ASSERT_TRUE(data.status.ok);
  EXPECT_EQ(data.names, QStringList({"V1", "V2", "V3"}));
  EXPECT_EQ(data.table.toRows(), Rows({{1, 2, 3}, {4, 5, 6}}));  // the last line keeps its final character
  EXPECT_TRUE(data.missing.empty());
}

TEST_F(DelimitedImport, AnyLineEndAndAByteOrderMarkReadTheSame) {
  for (const QByteArray bytes : {QByteArray("x;y\n1;2\n-3;4e1"), QByteArray("x;y\r\n1;2\r\n-3;4e1\r\n"),
                                 QByteArray("x;y\r1;2\r-3;4e1\r"), QByteArray("\xEF\xBB\xBFx;y\n1;2\r\n-3;4e1")}) {
    const auto data = import(bytes, {FileKind::Txt, ';', true}, "data.txt");
    ASSERT_TRUE(data.status.ok) << bytes.toStdString();
    EXPECT_EQ(data.names, QStringList({"x", "y"})) << bytes.toStdString();
    EXPECT_EQ(data.table.toRows(), Rows({{1, 2}, {-3, 40}})) << bytes.toStdString();
  }
}

TEST_F(DelimitedImport, QuotedFieldsHoldDelimitersQuotesAndLineEnds) {
  const auto data = import("\"a,b\",\"c\"\n\"1\",\"x\"\"y\"\n\"multi\nline\",\" 2 \"\n");
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  EXPECT_EQ(data.names, QStringList({"a,b", "c"}));
  EXPECT_EQ(data.table.toRows(), Rows({{1, kCode}, {kCode, 2}}));
  EXPECT_EQ(missing_lines(data), QStringList({QString::fromUtf8("\"x\"y\" → [1, 2]"),
                                               QString::fromUtf8("\"multi\nline\" → [2, 1]")}));
}

TEST_F(DelimitedImport, EachDelimiterSplitsAtItsOwnCharacter) {
  const struct { char delimiter; QByteArray bytes; } cases[] = {
      {'\t', "p\tq r\n1\t2"}, {' ', "p q,r\n1 2"}, {';', "p;q\tr\n1;2"}, {',', "p,q;r\n1,2"}};
  for (const auto& c : cases) {
    const auto data = import(c.bytes, {FileKind::Txt, c.delimiter, true}, "d.txt");
    ASSERT_TRUE(data.status.ok) << c.delimiter;
    EXPECT_EQ(data.names.size(), 2) << c.delimiter;
    EXPECT_EQ(data.table.toRows(), Rows({{1, 2}})) << c.delimiter;
  }
  EXPECT_EQ(delimiter_of("Tab"), '\t');
  EXPECT_EQ(delimiter_of("Semicolon"), ';');
}

TEST_F(DelimitedImport, UnreadableFilesAreRefusedWithAMessage) {
  const struct { QByteArray bytes; bool names; QString message; } cases[] = {
      {"a,b\n1,2\n\n3,4\n", true, kFormatMessage},  // an empty line among the data
      {"a,b\n1,2\n\n", true, kFormatMessage},       // an empty line after it
      {"a,b\n1,2,3\n", true, kFormatMessage},
      {"1,2\n3\n", false, kFormatMessage},
      {"a,b,a\n1,2,3\n", true, "The column name \"a\" appears more than once. Every column needs a name of its own."},
      {"a,,c\n1,2,3\n", true, "Column 2 has no name in the first row."},
      {"a,b\n\"1,2\n", true, "Data cannot be properly loaded. A quoted field of the data file is not closed."},
      {"", true, "The data file holds no data."},
      {"", false, "The data file holds no data."},
      {"a,b\n", true, "The data file holds no data rows."},
  };
  for (const auto& c : cases) {
    const auto data = import(c.bytes, {FileKind::Csv, ',', c.names});
    EXPECT_FALSE(data.status.ok) << c.bytes.toStdString();
    EXPECT_EQ(data.status.message, c.message) << c.bytes.toStdString();
    EXPECT_TRUE((data.table.rows() == 0) && data.names.isEmpty() && data.missing.empty());
  }
  EXPECT_TRUE(import_data_file(dir_.filePath("absent.csv"), kCsv, kCode)
                  .status.message.startsWith("The data file cannot be read: "));
  EXPECT_EQ(import("a\n1\n", {FileKind::Other, ',', true}, "data.dat").status.message,
            "The data file must be a .csv, .txt or .xlsx file.");
}

TEST_F(DelimitedImport, OneColumnEmptyLineIsABlankCell) {
  const auto data = import("a\n1\n\n2\n");
  ASSERT_TRUE(data.status.ok);
  EXPECT_EQ(data.table.toRows(), Rows({{1}, {kCode}, {2}}));
  EXPECT_EQ(missing_lines(data), QStringList({QString::fromUtf8("Blank → [2, 1]")}));
}

TEST(FileKindOf, UsesTheLastThreeCharacters) {
  EXPECT_EQ(file_kind("/x/d.csv"), FileKind::Csv);
  EXPECT_EQ(file_kind("d.txt"), FileKind::Txt);
  EXPECT_EQ(file_kind("d.xlsx"), FileKind::Workbook);
  EXPECT_EQ(file_kind("d.xls"), FileKind::Other);
  EXPECT_EQ(file_kind("d.CSV"), FileKind::Other);
}

TEST_F(DelimitedImport, PreviewKeepsRowsOfAnyLengthAndNumbersAsNumbers) {
  const auto preview = read_preview(write_fixture(dir_, "p.csv", "a,b,c\n1,NA, 3.5 \n3\n"), kCsv);
  ASSERT_TRUE(preview.status.ok);
  EXPECT_EQ(preview.names, QStringList({"a", "b", "c"}));
  ASSERT_EQ(preview.rows.size(), 2u);
  EXPECT_EQ(cell_text(preview.rows[0][1]), "NA");
  EXPECT_EQ(preview.rows[1].size(), 1u);
  // Where the import holds a number the preview holds that number, not its text.
  for (const Cell& c : {preview.rows[0][0], preview.rows[0][2], preview.rows[1][0]}) {
    EXPECT_EQ(c.kind, CellKind::Number);
    EXPECT_TRUE(c.text.isEmpty());
  }
  EXPECT_EQ(preview.rows[0][2].number, 3.5);
  EXPECT_EQ(preview.rows[0][1].kind, CellKind::Text);
}

namespace {
// Every line of the file as its whole-file reading gives it: the reference a
// preview's first rows are held to.
std::vector<std::vector<Cell>> everyLine(const QString& path, char delimiter) {
  std::vector<std::vector<Cell>> lines;
  ReadBudget budget{quint64(1) << 40};
  const ReadStatus read = read_delimited_file(path, delimiter, [&](std::vector<Cell>& cells) {
    lines.push_back(cells);
    return true;
  }, budget);
  EXPECT_TRUE(read.ok) << read.message.toStdString();
  return lines;
}

QString shown(const Cell& c) { return cell_text(c); }
}  // namespace

// A preview shows the first rows alone and reads no further than they go:
// the rows are those of the whole file's reading, wherever its 64 KiB first
// piece cuts them (inside a quoted line end, a CRLF, a UTF-16 character, a
// long line), and what it counts does not grow with the rest of the file.
TEST_F(DelimitedImport, PreviewReadsTheFirstRowsAlone) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  std::vector<Case> cases;
  const int wanted = int(kPreviewRows);
  auto lines = [](int from, int to, const QByteArray& pad) {
    QByteArray b;
    for (int i = from; i < to; ++i) b += QByteArray::number(i) + "," + pad + "\n";
    return b;
  };
  cases.push_back({"short rows, far more than a preview shows", "a,b\n" + lines(0, 50000, "x")});
  cases.push_back({"rows longer than the first piece holds", "a,b\n" + lines(0, 3 * wanted, QByteArray(150, 'y'))});
  cases.push_back({"fewer rows than a preview shows", "a,b\n" + lines(0, 10, "z")});
  {
    // A quoted field with line ends across the first piece's end.
    QByteArray b = "a,b\n" + lines(0, 10, "p");
    b += QByteArray(65536 - 16 - b.size(), 'q') + ",\"one\nquoted\r\nfield\"\n";
    cases.push_back({"a quoted line end across the piece's end", b + lines(0, 2 * wanted, "r")});
  }
  {
    // The last row a preview shows crosses the first piece's end.
    QByteArray b = "a,b\n";
    for (int i = 0; i < wanted - 1; ++i) b += QByteArray::number(i) + "," + QByteArray(60, 'u') + "\n";
    EXPECT_LT(b.size(), 65536);
    b += "last," + QByteArray(65536 + 100 - b.size(), 'v') + "\n";
    cases.push_back({"the last row shown across the piece's end", b + lines(0, 10, "t")});
  }
  {
    QByteArray b = "a,b\r\n";
    for (int i = 0; b.size() < 70000; ++i) b += QByteArray::number(i) + ",s\r\n";
    cases.push_back({"CRLF line ends", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write_fixture(dir_, "first.csv", c.bytes);
    const auto all = everyLine(path, ',');
    const DataPreview preview = read_preview(path, kCsv, quint64(1) << 40);
    ASSERT_TRUE(preview.status.ok) << preview.status.message.toStdString();
    const std::size_t rows = std::min<std::size_t>(all.size() - 1, std::size_t(wanted));
    ASSERT_EQ(preview.rows.size(), rows);
    for (std::size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(preview.rows[r].size(), all[r + 1].size()) << r;
      for (std::size_t j = 0; j < all[r + 1].size(); ++j) ASSERT_EQ(shown(preview.rows[r][j]), shown(all[r + 1][j])) << r;
    }
  }

  // UTF-16 with its mark, the first piece's end inside a character pair.
  QString text = QStringLiteral("a,b\n");
  for (int i = 0; text.size() < 40000; ++i) text += QString::number(i) + QStringLiteral(",\U0001F600\n");
  QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
  const QString wide = write_fixture(dir_, "wide.csv", "\xFF\xFE" + utf16->fromUnicode(text));
  const DataPreview preview = read_preview(wide, kCsv, quint64(1) << 40);
  ASSERT_TRUE(preview.status.ok) << preview.status.message.toStdString();
  ASSERT_EQ(preview.rows.size(), std::size_t(wanted));
  EXPECT_EQ(shown(preview.rows[wanted - 1][1]), QStringLiteral("\U0001F600"));

  // The same first rows count the same, whatever follows them.
  auto ones = [](int rows) {
    QByteArray b = "a\n";
    for (int i = 0; i < rows; ++i) b += "1\n";
    return b;
  };
  const QString shortFile = write_fixture(dir_, "short.csv", ones(40000));
  const QByteArray longer = ones(500000);
  const QString longFile = write_fixture(dir_, "long.csv", longer);
  const quint64 few = read_preview(shortFile, kCsv, quint64(1) << 40).memory_counted;
  EXPECT_EQ(read_preview(longFile, kCsv, quint64(1) << 40).memory_counted, few);
  EXPECT_LT(few, quint64(longer.size()) / 4);
}

namespace {

QByteArray encoded(const QString& text, const char* codec_name, const QByteArray& mark) {
  QTextCodec* codec = QTextCodec::codecForName(codec_name);
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  return mark + codec->fromUnicode(text.constData(), text.size(), &state);
}

}  // namespace

// Hostile and damaged text files: each gives its message or imports the
// data it really holds; none crashes or turns a non-number into data.
TEST_F(DelimitedImport, HostileTextFiles) {
  const QString text = QString::fromUtf8("a,b\u00e9\n1,2\n3,4\n");
  const QByteArray long_number = "a,b\n1," + QByteArray(1000000, '9') + "\n";
  struct Case {
    const char* name;
    QByteArray bytes;
    QString message;           // empty: imports
    Rows rows;                 // when it imports
    QStringList missing;       // when it imports
  };
  const Case cases[] = {
      {"UTF-16LE", encoded(text, "UTF-16LE", "\xFF\xFE"), {}, {{1, 2}, {3, 4}}, {}},
      {"UTF-16BE", encoded(text, "UTF-16BE", "\xFE\xFF"), {}, {{1, 2}, {3, 4}}, {}},
      {"UTF-32LE", encoded(text, "UTF-32LE", QByteArray("\xFF\xFE\x00\x00", 4)), {}, {{1, 2}, {3, 4}}, {}},
      {"UTF-32BE", encoded(text, "UTF-32BE", QByteArray("\x00\x00\xFE\xFF", 4)), {}, {{1, 2}, {3, 4}}, {}},
      {"UTF-16 without mark", encoded(text, "UTF-16LE", ""),
       "The data file holds NUL bytes: it is not UTF-8 text. Save it as UTF-8 (or UTF-16 with a "
       "byte-order mark) and import it again.", {}, {}},
      {"UTF-16 cut in a character", encoded(text, "UTF-16LE", "\xFF\xFE").chopped(1),
       "The data file is UTF-16LE text with invalid characters and cannot be read.", {}, {}},
      {"non-finite numbers", "a,b,c,d\n1e309,-1e400,nan,inf\n5,6,7,8\n", {},
       {{kCode, kCode, kCode, kCode}, {5, 6, 7, 8}},
       {QString::fromUtf8("\"1e309\" → [1, 1]"), QString::fromUtf8("\"-1e400\" → [1, 2]"),
        QString::fromUtf8("\"nan\" → [1, 3]"), QString::fromUtf8("\"inf\" → [1, 4]")}},
      {"a million digits", long_number, {}, {{1, kCode}}, {}},
  };
  for (const Case& c : cases) {
    const auto data = import(c.bytes);
    if (!c.message.isEmpty()) {
      EXPECT_FALSE(data.status.ok) << c.name;
      EXPECT_EQ(data.status.message, c.message) << c.name;
      EXPECT_TRUE((data.table.rows() == 0) && data.names.isEmpty()) << c.name;
      continue;
    }
    ASSERT_TRUE(data.status.ok) << c.name << ": " << data.status.message.toStdString();
    EXPECT_EQ(data.table.toRows(), c.rows) << c.name;
    if (c.rows.size() == 2 && c.missing.isEmpty())
      EXPECT_EQ(data.names, QStringList({"a", QString::fromUtf8("b\u00e9")})) << c.name;
    if (!c.missing.isEmpty()) EXPECT_EQ(missing_lines(data), c.missing) << c.name;
    if (c.rows.size() == 1) EXPECT_EQ(data.missing.size(), 1u) << c.name;
  }
}

// One line of 8 million delimiters makes as many cells: with 128 MB of room
// the line's cells are refused with the import's message as they are made,
// not ended by the allocator.
TEST_F(DelimitedImport, TheCellsOfALineAreCountedAsTheyAreMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the whole address space";
#else
  const QString file = write_fixture(dir_, "commas.csv", "a\n" + QByteArray(8 << 20, ',') + "\n");
  EXPECT_EQ(in_child_with_room(rlim_t(128) << 20,
                               [&] {
                                 const auto data = import_data_file(file, kCsv, kCode);
                                 return data.status.message == "The data file is too large to import." &&
                                        (data.table.rows() == 0);
                               }),
            0);
#endif
}

// One budget for the whole file: the rows a preview and an import keep are
// counted with what the reader holds, so that a file of one-cell rows ("1\n"),
// each tiny in the file and many times its size in memory, is refused with
// the import's message once they pass the bound, at the bound's edge: the
// most counted reads, one byte less does not.
TEST_F(DelimitedImport, TheRowsKeptAreCountedAgainstOneBudgetForTheFile) {
  constexpr int rows = 20000;
  QByteArray bytes = "a\n";
  for (int i = 0; i < rows; ++i) bytes += "1\n";
  const QString file = write_fixture(dir_, "ones.csv", bytes);
  const quint64 plenty = quint64(1) << 40;
  // Each row a preview keeps is a block of cells, its place among the rows
  // and the cell's text: more than 60 bytes however it is counted. An
  // import keeps the row's cell in the one table: its 8 bytes at least.
  auto heldNow = [] {
    const struct mallinfo2 m = mallinfo2();
    return quint64(m.uordblks + m.hblkhd);
  };

  const quint64 beforePreview = heldNow();
  DataPreview preview = read_preview(file, kCsv, plenty);
  const quint64 previewHeld = heldNow() - std::min(heldNow(), beforePreview);
  ASSERT_TRUE(preview.status.ok) << preview.status.message.toStdString();
  ASSERT_EQ(preview.rows.size(), size_t(kPreviewRows));
  EXPECT_GT(preview.memory_counted, quint64(kPreviewRows) * 60);
  EXPECT_GE(preview.memory_counted, previewHeld);  // the allocator's own figure, where it keeps one
  preview = {};

  const quint64 beforeImport = heldNow();
  ImportedData data = import_data_file(file, kCsv, kCode, plenty);
  const quint64 importHeld = heldNow() - std::min(heldNow(), beforeImport);
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  ASSERT_EQ(std::size_t(data.table.rows()), size_t(rows));
  EXPECT_GE(data.memory_counted, DataMatrix::bytesOf(rows, 1));
  EXPECT_GE(data.memory_counted, importHeld);
  const quint64 previewCounted = read_preview(file, kCsv, plenty).memory_counted, importCounted = data.memory_counted;
  data = {};

  EXPECT_TRUE(read_preview(file, kCsv, previewCounted).status.ok);
  EXPECT_TRUE(import_data_file(file, kCsv, kCode, importCounted).status.ok);
  const DataPreview tooLarge = read_preview(file, kCsv, previewCounted - 1);
  EXPECT_EQ(tooLarge.status.message, "The data file is too large to import.");
  EXPECT_TRUE(tooLarge.rows.empty());
  const ImportedData refused = import_data_file(file, kCsv, kCode, importCounted - 1);
  EXPECT_EQ(refused.status.message, "The data file is too large to import.");
  EXPECT_TRUE((refused.table.rows() == 0));
}
