/*
 * Turns small CSV texts into project state and checks the result without opening a window. A text
 * is written to a temporary folder, imported with -9999 in place of missing cells, and handed to
 * fillNewProject, which fills the record R and the store S. Choosing a grouping column and
 * changing the missing code work on that filled pair, so the fill has to come before them. Project
 * names are checked against folders on disk, while the missing-cell count and the delimiter hint
 * are checked on literal input alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "DelimiterHint.h"
#include "ImportSteps.h"
#include "import_fixture.h"

using data_import::FileKind;

namespace {

// The code that read() has the import put into missing cells. An expected row such as {2, M, 1} is
// two values around a gap.
constexpr double M = -9999.0;

// GoogleTest builds a new fixture for each test, so R, S and the folder start fresh and nothing
// carries over from one test to the next.
class ImportSteps : public ::testing::Test {
 protected:
  data_import::ImportedData read(const QByteArray& csv) {
    return data_import::import_data_file(write_fixture(dir_, "data.csv", csv), {FileKind::Csv, ',', true}, M);
  }
  QString location() const { return dir_.path(); }

  // Holds the data file and the project folders alike. QTemporaryDir deletes both when the fixture
  // is destroyed.
  QTemporaryDir dir_;
  Model_DataBase R;
  Control_DataBase S;
};

}  // namespace

TEST_F(ImportSteps, ANewProjectHoldsTheDataAndItsFirstModel) {
  R.model_name = "old";
  // An unrelated model under key 3, so that the key check further down shows the fill empties the
  // store first instead of adding to it.
  S.AddMdlDB(R, 3);
  // Two kinds of gap and a padded number: NA in row 0 and the blank at the end of row 1 both
  // become M, while " 3.5 " is read as 3.5.
  const auto data = read("g,x,y\n2,NA,1\n1, 3.5 ,\n");
  ASSERT_TRUE(data.status.ok);
  fillNewProject(R, S, data, "P", dir_.filePath("data.csv"), location(), true);

  const QString file = location() + "/project/P/P.qelp";
  EXPECT_EQ(R.model_name, "P");
  EXPECT_EQ(R.model_name_dir, file);
  EXPECT_EQ(R.control_err_path, location() + "/project/P/report.txt");
  EXPECT_EQ(R.RealInd(), QStringList({"g", "x", "y"}));
  EXPECT_EQ(R.Indicator_data["x"], Value::list());
  // The stored flag is the inverse of the last argument: true gives 0 here, and the fill with
  // false at the end of this test gives 1.
  EXPECT_EQ(R.Basic_data[BasicSlot::HeaderFlag].toInt(), 0);
  EXPECT_EQ(R.Basic_data[BasicSlot::DataFile].toText(), dir_.filePath("data.csv"));
  EXPECT_EQ(R.Basic_data[BasicSlot::Columns].toInt(), 3);
  EXPECT_EQ(R.Basic_data[BasicSlot::Rows].toInt(), 2);
  EXPECT_EQ(R.Basic_data[BasicSlot::ProjectFile].toText(), file);
  EXPECT_EQ(R.model_file_upper_data, R.model_file_upper_data_all);
  const Rows rows{{2, M, 1}, {1, 3.5, M}};
  EXPECT_EQ(R.modelData().toRows(), rows);
  EXPECT_EQ(R.model_file_lower_data_all.toRows(), rows);
  EXPECT_EQ(S.control_raw_data.toRows(), rows);
  // One table: the store, the record and its view hold no copies of it.
  EXPECT_TRUE(S.control_raw_data.sharesBlockWith(R.model_file_lower_data_all));
  EXPECT_TRUE(R.modelData().table().sharesBlockWith(R.model_file_lower_data_all));
  // Rows and columns count from zero and leave out the header line, so NA is {0, 1} and the blank
  // is {1, 2}.
  EXPECT_EQ(S.control_raw_missing, (std::vector<CellRef>{{0, 1}, {1, 2}}));
  // Without a grouping column the list of group codes is a single 1.0 and group_var_idx is -1.
  // selectGroup replaces both.
  EXPECT_EQ(R.model_run_output_var, std::vector<double>{1.0});
  EXPECT_EQ(R.model_flag, 1);
  EXPECT_EQ(R.model_init_name, "M01");
  EXPECT_EQ(R.group_var_idx, -1);
  EXPECT_EQ(R.menu_btn, std::vector<int>(8, 1));

  // The store held another project: now it holds this one model under key 0.
  EXPECT_EQ(S.ReturnAllKey(), std::vector<int>{0});
  EXPECT_EQ(S.control_name.at(0), "P");
  EXPECT_EQ((S.control_pnc.at(0)), (ChainLink{-1, -1}));
  // Loading the model back shows that the store got the finished record: a copy put there before
  // Basic_data was filled would differ.
  Model_DataBase back;
  ASSERT_EQ(back.CallCDB(S, 0), 1);
  EXPECT_EQ(back.Basic_data, R.Basic_data);

  R.INITMDL(0);
  fillNewProject(R, S, data, "P", "f", location(), false);
  EXPECT_EQ(R.Basic_data[BasicSlot::HeaderFlag].toInt(), 1);
}

TEST_F(ImportSteps, TheNameIsCheckedAtTheChosenLocationAndNoProjectIsOverwritten) {
  QString error;
  ASSERT_TRUE(createProjectFiles(location(), "P", &error)) << error.toStdString();
  EXPECT_TRUE(QFileInfo(location() + "/project/P/P.qelp").isFile());
  // The project file starts out empty, so the four bytes checked at the end can only come from
  // this test's own write.
  EXPECT_EQ(QFileInfo(location() + "/project/P/P.qelp").size(), 0);

  // Blanks around a name are dropped before the check, so "   " is Empty and " P " meets the
  // existing P. Separators of both kinds, the two dot names and a tab inside the name are refused,
  // since the name becomes a folder below project/.
  const struct { const char* name; NameCheck check; } cases[] = {
      {"", NameCheck::Empty},      {"   ", NameCheck::Empty},  {"P", NameCheck::Exists},
      {" P ", NameCheck::Exists},  {"Q", NameCheck::Accepted}, {"a/b", NameCheck::Unsafe},
      {"a\\b", NameCheck::Unsafe}, {"..", NameCheck::Unsafe},  {".", NameCheck::Unsafe},
      {"a\tb", NameCheck::Unsafe},
  };
  for (const auto& c : cases) EXPECT_EQ(checkProjectName(c.name, location()), c.check) << c.name;
  // This folder has not been created, and a name is simply free there: a missing location is no
  // error.
  EXPECT_EQ(checkProjectName("P", dir_.filePath("elsewhere")), NameCheck::Accepted);
  EXPECT_EQ(nameCheckNote(NameCheck::Exists), "File name already exists");
  EXPECT_EQ(nameCheckNote(NameCheck::Empty), "Insert name");
  EXPECT_EQ(nameCheckNote(NameCheck::Accepted), "");

  // A second project of the same name at the same place is refused, the first kept.
  QFile keep(location() + "/project/P/P.qelp");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("kept");
  keep.close();
  EXPECT_FALSE(createProjectFiles(location(), "P", &error));
  EXPECT_FALSE(error.isEmpty());
  // "kept" is four bytes long. A refusal that had still reopened the file for writing would have
  // left 0.
  EXPECT_EQ(QFileInfo(location() + "/project/P/P.qelp").size(), 4);
}

TEST_F(ImportSteps, TheMissingCodeReachesEveryModelAndEveryRecordedCell) {
  fillNewProject(R, S, read("g,x\n1,NA\n2,5\n1,\n"), "P", "f", location(), true);
  // A second model under key 1, so that the new code has to reach the models in the store as well
  // as the open record.
  S.AddMdlDB(R, 1);
  // Grouping by g takes it out of the model's data, so modelData() below has only x while the full
  // table keeps both columns.
  ASSERT_TRUE(selectGroup(R, "g"));

  // Text that is no number falls back to -9999, and blanks around a number are ignored.
  EXPECT_EQ(missingCodeFromText("abc"), -9999.0);
  EXPECT_EQ(missingCodeFromText(" -99 "), -99.0);
  applyMissingCode(R, S, missingCodeFromText("-99"));
  for (int key : {0, 1}) EXPECT_EQ(S.control_Estimation_data.at(key)[EstimationSlot::missing_value], Value(-99.0));
  EXPECT_EQ(R.Estimation_data[EstimationSlot::missing_value], Value(-99.0));
  EXPECT_EQ(R.model_file_lower_data_all.toRows(), (Rows{{1, -99}, {2, 5}, {1, -99}}));
  EXPECT_EQ(R.modelData().toRows(), (Rows{{-99}, {5}, {-99}}));
  EXPECT_EQ(S.control_raw_data, R.model_file_lower_data_all);
  EXPECT_TRUE(S.control_raw_data.sharesBlockWith(R.model_file_lower_data_all));  // written once, shared again
  // A code held as a double is written with its decimal, one made from an int without.
  EXPECT_EQ(valueText(R.Estimation_data[EstimationSlot::missing_value]), "-99.0");
  EXPECT_EQ(valueText(Value(-9999)), "-9999");
}

TEST_F(ImportSteps, MissingCellsAreCountedPerColumnAndPerRow) {
  // Row 1 has two missing cells but counts as one row: three cells, yet only two rows with missing
  // values.
  const DataMatrix rows{{1, -9999, 3}, {-9999, -9999, 3}, {1, 2, 3}, {4, 5, 6}};
  const auto count = countMissing(rows, 3, " -9999 ");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->rows, 4);
  EXPECT_EQ(count->rowsWithMissing, 2);
  EXPECT_EQ(count->rowsWithoutMissing, 2);
  EXPECT_EQ(count->perColumn, (std::vector<int>{1, 2, 0}));
  // Any number can serve as the code; 3 stands in the last column of three rows. Text that is no
  // number gives no count at all, where missingCodeFromText would fall back to a default.
  EXPECT_EQ(countMissing(rows, 3, "3")->perColumn, (std::vector<int>{0, 0, 3}));
  EXPECT_FALSE(countMissing(rows, 3, "NA"));
}

TEST_F(ImportSteps, TheGroupingColumnLeavesTheModelsDataAndIndicators) {
  fillNewProject(R, S, read("a,g,h\n10,2,7\n11,1,8\n12,2,7\n13,3,9\n"), "P", "f", location(), true);
  // Element 9 of a construct lists its indicators by name. With the Indicator_data entry set next,
  // g is now referred to in two places that selectGroup has to clear.
  R.Construct_data.append(Value::list({"new1", 0, 0, 1, 0, 1, 0, -1, 1, Value::texts({"a", "g"})}));
  R.Indicator_data["g"] = Value::list({Value::list({"g", 0, 0, 99.0, -1})});

  ASSERT_TRUE(selectGroup(R, "g"));
  EXPECT_EQ(R.group_var_idx, 1);
  EXPECT_EQ(R.Basic_data[BasicSlot::GroupColumn].toInt(), 1);
  EXPECT_EQ(R.model_file_upper_data, QStringList({"a", "h"}));
  EXPECT_EQ(R.modelData().toRows(), (Rows{{10, 7}, {11, 8}, {12, 7}, {13, 9}}));
  // The distinct codes in ascending order: 2, 1, 2, 3 becomes 1, 2, 3, not the order in which they
  // appear.
  EXPECT_EQ(R.model_run_output_var, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(R.Construct_data[0][9], Value::texts({"a"}));
  EXPECT_EQ(R.Indicator_data["g"], Value::list());

  // Another column brings the first one back into the data.
  ASSERT_TRUE(selectGroup(R, "h"));
  // The index counts in the full table. In the data left after g was taken out h stood at 1, but
  // here it is 2.
  EXPECT_EQ(R.group_var_idx, 2);
  EXPECT_EQ(R.model_file_upper_data, QStringList({"a", "g"}));
  EXPECT_EQ(R.modelData().toRows(), (Rows{{10, 2}, {11, 1}, {12, 2}, {13, 3}}));
  EXPECT_EQ(R.model_run_output_var, (std::vector<double>{7, 8, 9}));
  EXPECT_FALSE(selectGroup(R, "absent"));
}

// The first line names the delimiter the file seems to use only when it
// holds exactly one of the usual others and not the chosen one.
TEST(DelimiterHint, NamesTheOneOtherDelimiterOfTheFirstLine) {
  struct Case {
    QString line;
    char chosen;
    QString names;  // the entry the hint points to; empty for no hint
  };
  // "x1;x2,y" also holds the chosen comma and "x1;x2\ty" holds two candidates, so neither gets a
  // hint. The blanks in "x 1 x 2" are not taken for a delimiter.
  const Case cases[] = {
      {"x1;x2;y", ',', "Semicolon"}, {"x1\tx2\ty", ',', "Tab"},   {"x1,x2", ';', "Comma"},
      {"x1;x2", ' ', "Semicolon"},   {"x1,x2,y", ',', ""},        {"x1;x2,y", ',', ""},
      {"x1;x2\ty", ',', ""},         {"single", ',', ""},         {"x 1 x 2", ',', ""},
      {"", ',', ""},
  };
  for (const Case& c : cases) {
    const QString hint = delimiterHint(c.line, c.chosen);
    EXPECT_EQ(hint.isEmpty(), c.names.isEmpty()) << c.line.toStdString() << ": " << hint.toStdString();
    if (!c.names.isEmpty()) EXPECT_TRUE(hint.contains("\"" + c.names + "\"")) << hint.toStdString();
  }
  EXPECT_EQ(delimiterHint("a;b", ',').toStdString(),
            "The first line of the file holds \";\" and no \",\": the file seems to use \";\" as its delimiter. "
            "Choose \"Semicolon\" under \"Delimiter option\".");
}
