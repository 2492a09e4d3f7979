/*
 * Writes .xlsx files into a temporary directory, imports or previews them, and checks the names,
 * the table, the list of missing values and the message. The files come from two sources:
 * libxlsxwriter makes workbooks like those of a spreadsheet program, while write_zip with
 * workbook_parts packs hand-written XML, which allows odd, damaged or oversized parts. One test
 * goes below the import and reads a part through ZipArchive itself. The last two run the import
 * through in_child_with_room, because their refusals depend on how much memory the process may
 * take.
 */
#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include "import_fixture.h"
#include "limited_memory_child.h"
#include "zip_archive.h"
#include "zip_fixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace data_import;

namespace {

// The value the import is told to put in the table for a missing cell; expected tables below show
// it wherever a cell gave no number.
constexpr double M = -9999.0;
using Rows = std::vector<std::vector<double>>;
// Start of the message for a file that cannot be read as a workbook. Tests append the exact
// reason, or check this prefix alone where a case leaves its reason empty.
const QString kNotWorkbook = "The data file is not a readable workbook (.xlsx): ";

// GoogleTest builds a new fixture object for each test, so each has its own directory and two
// tests may both use a name such as long.xlsx.
class WorkbookImport : public ::testing::Test {
 protected:
  QString path(const char* name) { return dir_.filePath(name); }
  // With names set, the first row gives the column names and is not part of the table.
  ImportedData import(const QString& file, bool names = true) {
    return import_data_file(file, {FileKind::Workbook, ',', names}, M);
  }

  // A two-sheet workbook of strings, numbers, truth values, dates, a formula
  // with a text result, rich text and empty cells, written by a workbook
  // library the way a spreadsheet program would.
  QString written_workbook(const char* name, bool constant_memory = false) {
    const QString file = path(name);
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter stores strings inline in the sheet instead of in the
    // shared-strings part, and flushes a row once a later one is begun. The cells below must
    // therefore be written in ascending row order.
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    lxw_worksheet* other = workbook_add_worksheet(book, "Other");
    lxw_format* iso_date = workbook_add_format(book);
    format_set_num_format(iso_date, "yyyy-mm-dd");
    lxw_format* short_date = workbook_add_format(book);
    // Index 14 is a built-in date format, stored by its number without a format string, so the
    // reader has to know the index; iso_date above is recognised by its pattern instead.
    format_set_num_format_index(short_date, 14);
    // A number format that is no date: the 3.5 written with it must stay a number.
    lxw_format* two_decimals = workbook_add_format(book);
    format_set_num_format(two_decimals, "0.00");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int j = 0; j < 6; ++j) worksheet_write_string(sheet, 0, lxw_col_t(j), names[j], nullptr);
    worksheet_write_number(sheet, 1, 0, 1, nullptr);
    worksheet_write_string(sheet, 1, 1, "NA", nullptr);
    worksheet_write_boolean(sheet, 1, 2, 1, nullptr);
    // A date is stored as a serial number, here 44522, and only its format marks it as a date. The
    // same serial is written directly with short_date in the next row, and both must be listed as
    // "2021-11-22".
    lxw_datetime day = {2021, 11, 22, 0, 0, 0};
    worksheet_write_datetime(sheet, 1, 3, &day, iso_date);
    worksheet_write_number(sheet, 1, 4, 3.5, two_decimals);
    // Text that holds a number with blanks around it: it is imported as 4, unlike "NA" above.
    worksheet_write_string(sheet, 1, 5, " 4 ", nullptr);
    worksheet_write_formula_str(sheet, 2, 1, "=\"x\"", nullptr, "x");
    worksheet_write_number(sheet, 2, 2, 2, nullptr);
    worksheet_write_number(sheet, 2, 3, 44522, short_date);
    if (!constant_memory) {
      // Two runs with different formatting make one string; the reader must join them to "rich".
      // The other branch writes that text plainly, so both modes share one expected result.
      lxw_rich_string_tuple first = {nullptr, (char*)"ri"}, second = {bold, (char*)"ch"};
      lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
      worksheet_write_rich_string(sheet, 2, 4, runs, nullptr);
    } else {
      worksheet_write_string(sheet, 2, 4, "rich", nullptr);
    }
    worksheet_write_blank(sheet, 2, 5, bold);  // styled, but without value
    // The row before this one (index 3) gets no cell at all, yet it must appear in the table as a
    // row of missing values, or this 7 would move up.
    worksheet_write_number(sheet, 4, 2, 7, nullptr);
    // If this cell at J10 counted, the table would have 10 columns and 9 data rows instead of 6
    // and 4.
    worksheet_write_blank(sheet, 9, 9, bold);  // styled cells do not widen the data

    // Ten columns wide, so reading this sheet by mistake would change the names and the width.
    for (int j = 0; j < 10; ++j) worksheet_write_number(other, 0, lxw_col_t(j), j, nullptr);
    // The file is put together only here, and the call also frees the workbook with its sheets and
    // formats.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return file;
  }

  QTemporaryDir dir_;
};

}  // namespace

TEST_F(WorkbookImport, ReadsTheFirstSheetWithEveryKindOfCell) {
  for (bool constant_memory : {false, true}) {  // shared strings, then inline strings
    const auto data = import(written_workbook(constant_memory ? "inline.xlsx" : "shared.xlsx", constant_memory));
    ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
    EXPECT_EQ(data.names, QStringList({"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(data.table.toRows(), Rows({{1, M, M, M, 3.5, 4}, {M, M, 2, M, M, M}, {M, M, M, M, M, M}, {M, M, 7, M, M, M}}));
    // 4 rows of 6 columns make 24 cells, of which 5 hold numbers (1, 3.5, 4, 2 and 7).
    ASSERT_EQ(data.missing.size(), 19u);
    // Positions are [row, column], counted from 1 within the data without the names row, and
    // listed row by row. The first eight entries cover the first two rows: three missing cells in
    // row 1 and five in row 2.
    const QStringList lines = missing_lines(data);
    EXPECT_EQ(lines.mid(0, 8), QStringList({QString::fromUtf8("\"NA\" → [1, 2]"), QString::fromUtf8("\"TRUE\" → [1, 3]"),
                                           QString::fromUtf8("\"2021-11-22\" → [1, 4]"), QString::fromUtf8("Blank → [2, 1]"),
                                           QString::fromUtf8("\"x\" → [2, 2]"), QString::fromUtf8("\"2021-11-22\" → [2, 4]"),
                                           QString::fromUtf8("\"rich\" → [2, 5]"), QString::fromUtf8("Blank → [2, 6]")}));
    EXPECT_EQ(lines.last(), QString::fromUtf8("Blank → [4, 6]"));
  }
}

// The same workbook gives one row more than with names, 5 instead of 4, and the texts of the
// former names row become missing values themselves, starting with "a" at [1, 1].
TEST_F(WorkbookImport, WithoutNamesTheFirstRowIsDataAndColumnsAreV1ToVm) {
  const auto data = import(written_workbook("book.xlsx"), false);
  ASSERT_TRUE(data.status.ok);
  EXPECT_EQ(data.names, QStringList({"V1", "V2", "V3", "V4", "V5", "V6"}));
  EXPECT_EQ(std::size_t(data.table.rows()), 5u);
  EXPECT_EQ(missing_lines(data).first(), QString::fromUtf8("\"a\" → [1, 1]"));
}

TEST_F(WorkbookImport, FollowsRelationshipsAndReadsInlineRichTextAndUnreferencedCells) {
  // Cells and rows without an r attribute take the next free position. In the first row the runs
  // "we" and "ight" join to "weight", the phonetic text "ph" is left out, and the number 3 serves
  // as the name "3".
  const std::string first =
      "<row r=\"1\"><c t=\"inlineStr\"><is><r><t>we</t></r><r><rPr><b/></rPr><t>ight</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></is></c><c t=\"inlineStr\"><is><t>h2</t></is></c><c><v>3</v></c></row>"
      "<row><c><v>1.5</v></c><c t=\"e\"><v>#DIV/0!</v></c><c t=\"d\"><v>2021-11-22T00:00:00</v></c></row>"
      "<row r=\"4\"><c r=\"B4\" t=\"str\"><v> 8 </v></c><c r=\"C4\"><f>A1</f></c></row>";
  const QString file = path("made.xlsx");
  ASSERT_TRUE(write_zip(file, workbook_parts(first, "<row r=\"1\"><c r=\"Z1\"><v>1</v></c></row>")));
  const auto data = import(file);
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  EXPECT_EQ(data.names, QStringList({"weight", "h2", "3"}));
  // Sheet row 3 is absent from the XML and becomes a row of missing values. In row 4, A4 is
  // absent, B4 is a formula's text " 8 " that reads as 8, and C4 has a formula but no stored
  // value.
  EXPECT_EQ(data.table.toRows(), Rows({{1.5, M, M}, {M, M, M}, {M, 8, M}}));
  // Error values and dates stored as text are listed just as the cell holds them, here with the
  // time of day, whereas a serial date is turned into a date text.
  EXPECT_EQ(missing_lines(data).mid(0, 2), QStringList({QString::fromUtf8("\"#DIV/0!\" → [1, 2]"),
                                                        QString::fromUtf8("\"2021-11-22T00:00:00\" → [1, 3]")}));
}

TEST_F(WorkbookImport, DamagedWorkbooksGiveAMessageAndNoData) {
  // A sound file whose bytes are cut in the first two cases: once in the middle, once 10 bytes
  // before the end, where a zip archive keeps its directory record.
  QFile good(written_workbook("good.xlsx"));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray bytes = good.readAll();

  auto no_sheet = workbook_parts("<row><c><v>1</v></c></row>");
  // The relationships still point to this part, so the reader finds the target's name but no such
  // entry in the archive.
  no_sheet.erase("xl/worksheets/data.xml");
  // A few kilobytes that inflate past what a workbook part may: no claim that the workbook is absent.
  auto huge_book = workbook_parts("<row><c><v>1</v></c></row>");
  // Blanks after the root element are well-formed XML, so the part's size (65 MB against a limit
  // of 64 MB) is the only ground for refusing it.
  huge_book["xl/book.xml"] += std::string(65 << 20, ' ');
  // A case is packed from parts, or written as raw bytes when parts is empty. Of the references,
  // "1A" puts the digit before the letter, and XFE is one column past XFD, the last of a sheet's
  // 16384. The bad string asks for index 5 in a workbook that has no shared strings.
  const struct { const char* name; std::map<std::string, std::string> parts; QByteArray raw; QString reason; } cases[] = {
      {"truncated.xlsx", {}, bytes.left(bytes.size() / 2), {}},
      {"cut_end.xlsx", {}, bytes.left(bytes.size() - 10), {}},
      {"text.xlsx", {}, "a,b\n1,2\n", {}},
      {"empty.xlsx", {}, "", {}},
      {"no_sheet.xlsx", no_sheet, {}, "its first sheet is missing"},
      {"no_book.xlsx", {{"x.txt", "x"}}, {}, "it holds no workbook"},
      {"huge_book.xlsx", huge_book, {}, "its workbook part xl/book.xml inflates past 64 MB"},
      {"bad_xml.xlsx", workbook_parts("<row><c><v>1</v></row>"), {}, {}},
      {"bad_string.xlsx", workbook_parts("<row><c t=\"s\"><v>5</v></c></row>"), {},
       "a cell refers to a shared string it does not hold"},
      {"bad_ref.xlsx", workbook_parts("<row><c r=\"1A\"><v>1</v></c></row>"), {}, "a cell reference is invalid"},
      {"far_column.xlsx", workbook_parts("<row><c r=\"XFE1\"><v>1</v></c></row>"), {}, "a cell reference is invalid"},
  };
  for (const auto& c : cases) {
    const QString file = c.parts.empty() ? write_fixture(dir_, c.name, c.raw) : path(c.name);
    if (!c.parts.empty()) ASSERT_TRUE(write_zip(file, c.parts));
    const auto data = import(file);
    EXPECT_FALSE(data.status.ok) << c.name;
    EXPECT_TRUE(data.status.message.startsWith(kNotWorkbook)) << c.name << ": " << data.status.message.toStdString();
    // The reason is compared in full only where the case states one; the others need just the
    // common prefix.
    if (!c.reason.isEmpty()) EXPECT_EQ(data.status.message, kNotWorkbook + c.reason) << c.name;
    EXPECT_TRUE((data.table.rows() == 0) && data.names.isEmpty()) << c.name;
  }
}

// A preview of a sheet reads its first rows alone: the names and 1,000 data
// rows, as wide as those rows' own last value (a far cell further down does
// not widen them), numbers as numbers; a sheet cut after them still shows them.
TEST_F(WorkbookImport, APreviewReadsTheFirstRowsOfTheSheetAlone) {
  std::string rows = "<row><c t=\"str\"><v>a</v></c><c t=\"str\"><v>b</v></c></row>";
  for (int i = 0; i < 3000; ++i)
    rows += "<row><c><v>" + std::to_string(i) + "</v></c><c t=\"str\"><v>t" + std::to_string(i) + "</v></c></row>";
  // Column 26 in row 5000, far below the previewed rows: it must widen the import but not the
  // preview.
  rows += "<row r=\"5000\"><c r=\"Z5000\"><v>7</v></c></row>";
  const QString file = path("long.xlsx");
  ASSERT_TRUE(write_zip(file, workbook_parts(rows)));
  const DataPreview preview = read_preview(file, {FileKind::Workbook, ',', true});
  ASSERT_TRUE(preview.status.ok) << preview.status.message.toStdString();
  EXPECT_EQ(preview.names, QStringList({"a", "b"}));
  ASSERT_EQ(preview.rows.size(), std::size_t(kPreviewRows));
  // Data row r holds the number r and the text "t" followed by r, so the first and last rows
  // together show that no row was skipped or repeated.
  for (std::size_t r : {std::size_t(0), std::size_t(kPreviewRows - 1)}) {
    ASSERT_EQ(preview.rows[r].size(), 2u);
    EXPECT_EQ(preview.rows[r][0].kind, CellKind::Number);
    EXPECT_EQ(preview.rows[r][0].number, double(r));
    EXPECT_EQ(cell_text(preview.rows[r][1]), QString("t%1").arg(r));
  }
  // The import reads the sheet whole, to the far cell's column, whose name is missing.
  EXPECT_EQ(import(file).status.message, "Column 3 has no name in the first row.");
}

// In the first file C1 follows A1 directly, which leaves column 2 without a name. In the second a
// number 2 and a text "2" give the same name, so names are compared as text whatever the cell's
// type.
TEST_F(WorkbookImport, HeaderCellsWithoutTextAndDuplicateNamesAreRefused) {
  const QString gap = path("gap.xlsx"), twice = path("twice.xlsx");
  ASSERT_TRUE(write_zip(gap, workbook_parts("<row><c r=\"A1\" t=\"str\"><v>a</v></c><c r=\"C1\" t=\"str\"><v>c</v></c></row>"
                                            "<row><c><v>1</v></c></row>")));
  ASSERT_TRUE(write_zip(twice, workbook_parts("<row><c><v>2</v></c><c t=\"str\"><v>2</v></c></row><row><c><v>1</v></c></row>")));
  EXPECT_EQ(import(gap).status.message, "Column 2 has no name in the first row.");
  EXPECT_EQ(import(twice).status.message,
            "The column name \"2\" appears more than once. Every column needs a name of its own.");
}

TEST_F(WorkbookImport, ReadsASheetOfManyCompressedBlocksWhole) {
  const QString file = path("long.xlsx");
  lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  constexpr int kRows = 20000;
  for (int j = 0; j < 4; ++j) worksheet_write_string(sheet, 0, lxw_col_t(j), ("c" + std::to_string(j)).c_str(), nullptr);
  // Quarters are exact in a double, so the last row can be compared for equality below.
  for (int i = 1; i <= kRows; ++i)
    for (int j = 0; j < 4; ++j) worksheet_write_number(sheet, lxw_row_t(i), lxw_col_t(j), i + 0.25 * j, nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  const auto data = import(file);
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  ASSERT_EQ(std::size_t(data.table.rows()), size_t(kRows));
  // The last row is the one that would be lost or wrong if reading stopped early or slipped
  // between blocks.
  EXPECT_EQ(data.table.toRows().back(), std::vector<double>({kRows, kRows + 0.25, kRows + 0.5, kRows + 0.75}));
  EXPECT_TRUE(data.missing.empty());
}

namespace {

// The parts of a workbook whose first sheet refers to a shared-strings part.
std::map<std::string, std::string> with_shared_strings(const std::string& rows, const std::string& strings) {
  auto parts = workbook_parts(rows);
  std::string& rels = parts["xl/_rels/book.xml.rels"];
  // The target is relative to the folder of book.xml and so names the xl/strings.xml added below.
  // The insertion relies on the closing tag that workbook_parts writes; without it find would
  // return npos and insert would throw.
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/sharedStrings\" Target=\"strings.xml\"/>");
  parts["xl/strings.xml"] = "<?xml version=\"1.0\"?>" + strings;
  return parts;
}

}  // namespace

// Workbooks built to exhaust the reader or to pass damage off as data: each
// gives its message and no data; none crashes or takes the machine's memory.
TEST_F(WorkbookImport, HostileWorkbooksGiveTheirMessage) {
  const std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  std::string entities;
  // Expanded, these references would give 800,000 characters; the expected message shows that the
  // reader stops at the document type instead.
  for (int i = 0; i < 200000; ++i) entities += "&a;";
  const std::string header = "<row><c t=\"s\"><v>0</v></c></row><row><c><v>1234</v></c></row>";
  // A case with a single part changes just that part of a plain workbook; more parts are a whole
  // workbook. The last case stores two cells but spans 131071 rows of 16384 columns, about 2.1
  // billion cells. Its columns after the first have no name either, so the size must be refused
  // before names are checked.
  struct Case {
    const char* name;
    std::map<std::string, std::string> parts;
    QString message;
  } cases[] = {
      {"entity bomb", with_shared_strings(header, "<!DOCTYPE sst [<!ENTITY a \"aaaa\">]>" + sst + "<si><t>" +
                                                      entities + "</t></si></sst>"),
       kNotWorkbook + "its shared strings are damaged (a part declares a document type)"},
      {"sheet with a document type",
       {{"xl/worksheets/data.xml", "<!DOCTYPE worksheet [<!ENTITY a \"1\">]><worksheet><sheetData>"
                                   "<row><c><v>&a;</v></c></row></sheetData></worksheet>"}},
       kNotWorkbook + "its first sheet is damaged (a part declares a document type)"},
      {"string past a cell", with_shared_strings(header, sst + "<si><t>" + std::string(40000, 'x') + "</t></si></sst>"),
       kNotWorkbook + "its shared strings are damaged (a text is longer than a cell can hold)"},
      {"two cells span 2^31 cells",
       {{"xl/worksheets/data.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>a</v></c></row>"
                                   "<row r=\"131071\"><c r=\"XFD131071\"><v>2</v></c></row></sheetData></worksheet>"}},
       "The data file is too large to import."},
  };
  for (auto& c : cases) {
    // The empty rows given here are replaced on the next line by the case's own sheet.
    auto parts = c.parts.size() == 1 ? workbook_parts("") : c.parts;
    if (c.parts.size() == 1) parts[c.parts.begin()->first] = c.parts.begin()->second;
    const QString file = path("hostile.xlsx");
    ASSERT_TRUE(write_zip(file, parts));
    const auto data = import(file);
    EXPECT_EQ(data.status.message, c.message) << c.name;
    EXPECT_TRUE((data.table.rows() == 0) && data.names.isEmpty()) << c.name;
  }

  // A flipped digit in a stored part fails its checksum: no 9234 for 1234.
  const QString stored = path("crc.xlsx");
  // Stored without compression, the sheet's text stands in the file as it is and can be found and
  // changed. In a compressed part a changed byte could fail in the inflating already, before the
  // checksum is compared.
  ASSERT_TRUE(write_zip(stored, workbook_parts("<row><c t=\"str\"><v>a</v></c></row><row><c><v>1234</v></c></row>"), true));
  QFile f(stored);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  const int at = bytes.indexOf("<v>1234</v>");
  ASSERT_GE(at, 0);
  // Skips the three characters of "<v>" to the first digit. The length stays the same, so the
  // archive's offsets remain right and only the checksum no longer matches.
  bytes[at + 3] = '9';
  f.seek(0);
  f.write(bytes);
  f.close();
  const auto damaged = import(stored);
  EXPECT_EQ(damaged.status.message, kNotWorkbook + "its first sheet is damaged (CRC error)");
  EXPECT_TRUE((damaged.table.rows() == 0));
}

// "nan" and "inf" are texts that a C number parser would accept, and 1e309 is beyond the largest
// double (about 1.8e308). None may reach the table as a number, but their row stays.
TEST_F(WorkbookImport, NonFiniteValuesAreListedMissingValues) {
  const QString file = path("nonfinite.xlsx");
  ASSERT_TRUE(write_zip(file, workbook_parts("<row><c t=\"str\"><v>a</v></c><c t=\"str\"><v>b</v></c>"
                                             "<c t=\"str\"><v>c</v></c></row>"
                                             "<row><c><v>nan</v></c><c><v>inf</v></c><c><v>1e309</v></c></row>"
                                             "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>")));
  const auto data = import(file);
  ASSERT_TRUE(data.status.ok) << data.status.message.toStdString();
  EXPECT_EQ(data.table.toRows(), Rows({{M, M, M}, {1, 2, 3}}));
  EXPECT_EQ(data.missing.size(), 3u);
}

// Sound shared strings that inflate past what the reader holds of them make
// a workbook too large, not a damaged one.
TEST_F(WorkbookImport, SharedStringsPastTheirLimitAreTooLargeNotDamaged) {
  const QString file = path("many_strings.xlsx");
  {
    // The inner scope frees this string of 257 MB before the import runs.
    std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si>";
    // Blanks between elements are valid XML and add no string: the part holds the single text "a"
    // but inflates to just over the 256 MB limit.
    strings.append(size_t(257) << 20, ' ');
    strings += "</sst>";
    ASSERT_TRUE(write_zip(file, with_shared_strings("<row><c t=\"s\"><v>0</v></c></row><row><c><v>1</v></c></row>",
                                                    strings)));
  }
  const auto data = import(file);
  EXPECT_EQ(data.status.message, "The data file is too large to import.\nIts shared strings take more than 256 MB.");
  EXPECT_TRUE((data.table.rows() == 0) && data.names.isEmpty());
}

// A part stops with an error as soon as more than its limit has inflated
// from it; one within its limit reads whole.
TEST_F(WorkbookImport, APartInflatingPastItsLimitStops) {
  const QString file = path("inflating.zip");
  ASSERT_TRUE(write_zip(file, {{"part.xml", std::string(3 << 20, ' ')}}));
  QString why;
  const auto zip = ZipArchive::open(file, &why);
  ASSERT_TRUE(zip) << why.toStdString();
  // The part is 3 MB long: the first limit cuts it off, the second equals its size and shows that
  // reaching a limit exactly is not passing it.
  for (const qint64 limit : {qint64(1) << 20, qint64(3) << 20}) {
    const auto part = zip->stream("part.xml", limit);
    ASSERT_TRUE(part);
    char buffer[65536];
    qint64 total = 0, n = 0;
    while ((n = part->read(buffer, sizeof buffer)) > 0) total += n;
    const bool past = limit < (qint64(3) << 20);
    EXPECT_EQ(part->exceeded(), past) << limit;
    // What was handed out stays within the limit even when the part holds more, so a caller never
    // gets bytes past it.
    EXPECT_LE(total, limit);
    QString reason;
    // The read loop ends in the same way at the part's end and at an error; finish tells the two
    // apart and gives the reason.
    EXPECT_EQ(part->finish(&reason), !past) << limit;
    if (past) EXPECT_EQ(reason, "it inflates past 1 MB");
  }
}

// A dense sheet of 3 million cells whose table (24 MB) would fit the
// import's bound of a process with 64 MB of room, but whose cells, held
// until the sheet's width is known, would not: refused with the import's
// message as the cells are read, not ended by the allocator.
TEST_F(WorkbookImport, CellsHeldOnTheWayAreCountedAsTheyAreRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the whole address space";
#else
  const QString file = path("dense.xlsx");
  {
    std::string row = "<row>";
    // 16384 cells a row times 183 rows are 2,998,272 cells, which at 8 bytes each make the table
    // of 24 MB.
    for (int c = 0; c < 16384; ++c) row += "<c><v>1</v></c>";
    row += "</row>";
    std::string rows;
    rows.reserve(row.size() * 183);
    for (int r = 0; r < 183; ++r) rows += row;
    ASSERT_TRUE(write_zip(file, workbook_parts(rows)));
  }
  // The file is written beforehand, so only the import has to work within the 64 MB. The lambda
  // hands back its verdict as a bool, which needs both the message and an empty table.
  EXPECT_EQ(in_child_with_room(rlim_t(64) << 20,
                               [&] {
                                 const auto data = import(file, false);
                                 return data.status.message == "The data file is too large to import." &&
                                        (data.table.rows() == 0);
                               }),
            0);
#endif
}

// Two cells that span 33 million cells, on a machine (here a process of
// limited address space) that cannot hold the table they make: the import
// is refused with its message before the table is built.
TEST_F(WorkbookImport, ASparseSheetTooLargeForTheMachineIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the whole address space";
#else
  const QString file = path("sparse.xlsx");
  // A1 and XFD2048 span 2048 rows of 16384 columns, 33,554,432 cells or 256 MB of doubles. Only
  // two cells are held while reading, so unlike in the dense sheet above it is the size of the
  // finished table that must lead to the refusal.
  ASSERT_TRUE(write_zip(file, workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                             "<row r=\"2048\"><c r=\"XFD2048\"><v>2</v></c></row>")));
  EXPECT_EQ(in_child_with_room(rlim_t(512) << 20,
                               [&] {
                                 const auto data = import(file, false);
                                 return data.status.message == "The data file is too large to import." &&
                                        (data.table.rows() == 0);
                               }),
            0);
#endif
}
