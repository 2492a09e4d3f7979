// The import windows offscreen, around a stand-in for the main window.

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "AppShell.h"
#include "DataSheets.h"
#include "Control_DataBase.h"
#include "ImportSteps.h"
#include "ImportWindows.h"
#include "MissingValueWindows.h"
#include "Model_DataBase.h"
#include "MyStack.h"
#include "New_Model.h"
#include "Select_Group.h"
#include "WindowHooks.h"
#include "import_fixture.h"
#include "limited_memory_child.h"
#include "import_limits.h"
#include "zip_fixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// Gives the windows a real record, store and undo stack, but only counts their requests for menus,
// saves and rebuilds. The tests read these counters to see that a step ran exactly once. Each test
// makes its own shell, so the counts start at zero.
class FakeShell : public AppShell {
 public:
  void initUI(Model_DataBase&, Control_DataBase&) override { ++rebuilds; }
  Model_DataBase& record() override { return R; }
  Control_DataBase& store() override { return S; }
  MyStack& undoStack() override { return stack; }
  // Keeps the arguments as text in call order, so that comparing one list checks the values, the
  // order and the number of calls together.
  void ChangeMenuBar0(int group, int type) override { marks << QString("%1,%2").arg(group).arg(type); }
  void ChangeMenuBar1() override { ++post_menus; }
  void MenuBarChange() override { ++menu_shown; }
  void MenuBarChange3() override { ++file_enabled; }
  void EnableDescriptiveStatistics(bool on) override { descriptive = on; }
  void ShowStatusBar(const QString&, const QString&, const QString&) override {}
  // Reports success without writing anything. Project files that a test finds on disk were
  // therefore made by the windows' own steps and not by a save.
  bool saveProject(Model_DataBase&, Control_DataBase&) override { ++saves; return true; }
  QWidget* mainWidget() override { return nullptr; }

  Model_DataBase R;
  Control_DataBase S;
  MyStack stack;
  int rebuilds = 0, post_menus = 0, menu_shown = 0, file_enabled = 0, saves = 0;
  bool descriptive = false;
  QStringList marks;
};

// The tests hold no pointer to windows that the code under test opens itself, so they look them up
// by type. Hidden windows are skipped, because a closed one can still exist. If two of the same
// type are open, the first one found is returned, and with none open the result is null.
template <typename T>
T* openWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

// Searches by object name, so no type for the error window is needed here. The result is null
// while no error is shown, so callers test it before they read its label.
QWidget* errorWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ErrorWindow" && w->isVisible()) return w;
  return nullptr;
}

// topLevelWidgets() returns its list by value, so the closing windows do not disturb the loop. The
// events are processed afterwards to let what the closing queued run before the next test.
void closeAll() {
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  QApplication::processEvents();
}

}  // namespace

// QtTest runs the private slots in the order of their declaration, with cleanup() kept for the
// time after each of them. QVERIFY and QCOMPARE leave the slot at the first failure, so later
// steps may rely on what earlier ones have checked, such as a pointer that is not null.
class ImportWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after a failed test too. Without it a window left open by one test could be found by
  // openWindow() or errorWindow() in the next.
  void cleanup() { closeAll(); }

  // One dialog passes through a row of states, each starting from the field values the last one
  // left. Setting a field's text is enough to refresh the notes and buttons, so no check is called
  // by hand.
  void dialogEnablesOkOnlyForAFreeNameAndAnExistingFile() {
    QTemporaryDir dir;
    FakeShell shell;
    New_Model dialog(shell, shell.R, shell.S);
    dialog.locationField()->setText(dir.path());
    QVERIFY(!dialog.okButton()->isEnabled());
    QVERIFY(!dialog.showDataButton()->isEnabled());
    QVERIFY(!dialog.optionBox()->isEnabled());
    QCOMPARE(dialog.nameNote()->text(), QString("Insert name"));
    QCOMPARE(dialog.fileNote()->text(), QString("File does not exist"));

    // An empty folder, with no project file in it, is already enough to make the name taken.
    QDir().mkpath(dir.path() + "/project/taken");
    dialog.nameField()->setText("taken");
    QCOMPARE(dialog.nameNote()->text(), QString("File name already exists"));
    dialog.nameField()->setText("a/b");
    QVERIFY(dialog.nameNote()->text().contains("must not contain"));
    dialog.nameField()->setText(" fresh ");
    QCOMPARE(dialog.nameNote()->text(), QString());

    dialog.fileField()->setText(dir.filePath("absent.csv"));
    QCOMPARE(dialog.fileNote()->text(), QString("File not exist."));
    // Answers No first, so that the check below can show that emptying the file field sets the
    // answer back to Yes.
    dialog.noButton()->setChecked(true);
    dialog.fileField()->setText("");
    QCOMPARE(dialog.fileNote()->text(), QString("Insert file name please."));
    QCOMPARE(dialog.question()->text(), QString("Are there variable names on the first line?"));
    QVERIFY(dialog.yesButton()->isChecked());

    // However the path was entered, the delimiter follows its extension.
    QCOMPARE(dialog.delimiters()->currentText(), QString("Tab"));
    dialog.fileField()->setText(write_fixture(dir, "d.csv", "a\n1\n"));
    QCOMPARE(dialog.fileNote()->text(), QString());
    QVERIFY(dialog.optionBox()->isEnabled());
    QVERIFY(dialog.showDataButton()->isEnabled());
    QVERIFY(dialog.okButton()->isEnabled());
    QCOMPARE(dialog.delimiters()->currentText(), QString("Comma"));
    dialog.fileField()->setText(write_fixture(dir, "d.txt", "a\n1\n"));
    QCOMPARE(dialog.delimiters()->currentText(), QString("Tab"));
    // Only the extension of the given text counts, so bare names do as well as full paths. A
    // workbook has no delimiter to choose, which is why .xlsx disables the box.
    dialog.ChangeDelimiter("d.csv");
    QCOMPARE(dialog.delimiters()->currentText(), QString("Comma"));
    dialog.ChangeDelimiter("d.txt");
    QCOMPARE(dialog.delimiters()->currentText(), QString("Tab"));
    dialog.ChangeDelimiter("d.xlsx");
    QVERIFY(!dialog.delimiters()->isEnabled());

    // Another save location makes a taken name free again.
    dialog.nameField()->setText("taken");
    QVERIFY(!dialog.okButton()->isEnabled());
    // The folder "other" does not exist and need not. The file field still holds d.txt from above,
    // so the taken name was all that kept OK disabled.
    dialog.locationField()->setText(dir.filePath("other"));
    QVERIFY(dialog.okButton()->isEnabled());

    QCOMPARE(New_Model::ItoS(0), QString());
    QCOMPARE(New_Model::ItoS(1), QString("B"));
    QCOMPARE(New_Model::ItoS(26), QString("AB"));
  }

  void okCreatesTheProjectAndListsTheMissingCells() {
    QTemporaryDir dir;
    FakeShell shell;
    auto* dialog = new New_Model(shell, shell.R, shell.S);
    dialog->show();
    dialog->locationField()->setText(dir.path());
    dialog->nameField()->setText("P");
    // Setting the text is also what selects Comma here, since ChangeDelimiter is not called. Split
    // at tabs, the file would not give two columns.
    dialog->fileField()->setText(write_fixture(dir, "d.csv", "a,b\n1,NA\n, 3.5 \n"));  // typed, not picked
    // Clicks the button itself, where other tests call YES() directly, so this also covers that OK
    // is enabled and connected.
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);

    QCOMPARE(shell.R.model_name, QString("P"));
    QCOMPARE(shell.R.modelData().toRows(), (Rows{{1, -9999}, {-9999, 3.5}}));
    QCOMPARE(shell.S.ReturnAllKey(), std::vector<int>{0});
    QVERIFY(QFileInfo(dir.path() + "/project/P/P.qelp").exists());
    QVERIFY(QFileInfo(dir.path() + "/project/P/report.txt").exists());
    // One save, one rebuild and one call for each menu: a step that ran twice would show as 2.
    QCOMPARE(shell.saves, 1);
    QCOMPARE(shell.rebuilds, 1);
    QCOMPARE(shell.menu_shown, 1);
    QCOMPARE(shell.file_enabled, 1);
    QVERIFY(shell.descriptive);
    QCOMPARE(shell.marks, QStringList({"-1,0"}));

    auto* missing = openWindow<ShowMissingValue>();
    QVERIFY(missing);
    QCOMPARE(missing->list()->count(), 2);
    // The window counts from 1 without the header line, so NA in the first data row and second
    // column is [1, 2]. Text found in the file is quoted, and an empty cell is called Blank.
    QCOMPARE(missing->list()->item(0)->text(), QString::fromUtf8("\"NA\" → [1, 2]"));
    QCOMPARE(missing->list()->item(1)->text(), QString::fromUtf8("Blank → [2, 1]"));
    QCOMPARE(missing->field()->text(), QString("-9999"));
    missing->field()->setText("-99");
    // Applies the code in the field to the record and to the model stored under key 0, then has
    // the main window rebuilt, which takes rebuilds from 1 to 2.
    missing->ClickPb();
    QCOMPARE(shell.R.modelData().toRows(), (Rows{{1, -99}, {-99, 3.5}}));
    QCOMPARE(shell.S.control_Estimation_data.at(0)[EstimationSlot::missing_value], Value(-99.0));
    QCOMPARE(shell.rebuilds, 2);
  }

  void anUnreadableFileLeavesTheOpenProjectAsItWas() {
    QTemporaryDir dir;
    FakeShell shell;
    shell.R.model_name = "open";
    // Keeps a copy of the whole record, so that one comparison at the end finds a change the
    // failed import made before it gave up.
    const Model_DataBase before = shell.R;
    auto* dialog = new New_Model(shell, shell.R, shell.S);
    dialog->show();
    dialog->locationField()->setText(dir.path());
    dialog->nameField()->setText("P");
    // Three values under two names do not fit a table, so the import stops with the format
    // message.
    dialog->fileField()->setText(write_fixture(dir, "d.csv", "a,b\n1,2,3\n"));
    dialog->ChangeDelimiter("d.csv");
    dialog->YES();
    QVERIFY(errorWindow());
    QCOMPARE(errorWindow()->findChild<QLabel*>()->text(), data_import::kFormatMessage);
    QVERIFY(shell.R == before);
    // The folder may be made only after the import has succeeded. If it were made earlier, a
    // failed attempt would leave the name P taken.
    QVERIFY(!QFileInfo(dir.path() + "/project/P").exists());
    QCOMPARE(shell.saves, 0);
  }

  // Two cells far apart (A1 and XFD2000) in a workbook of a few hundred bytes:
  // refused with its message before any project folder is made, in bounded memory.
  void aSparseWorkbookIsRefusedBeforeAnyProjectFile() {
    QTemporaryDir dir;
    const QString book = dir.filePath("sparse.xlsx");
    // XFD is column 16,384 (24 × 676 + 6 × 26 + 4), so these two cells span 2,000 × 16,384 =
    // 32,768,000 cells.
    QVERIFY(write_zip(book, workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                           "<row r=\"2000\"><c r=\"XFD2000\"><v>2</v></c></row>")));
    QVERIFY(QFileInfo(book).size() < 2048);
    FakeShell shell;
    shell.R.model_name = "open";
    const Model_DataBase before = shell.R;
    // ru_maxrss is the highest use the process has reached so far and never falls. The difference
    // of two readings is therefore the growth of that peak, which is smaller than the import's own
    // use if an earlier test had already gone higher.
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    auto* dialog = new New_Model(shell, shell.R, shell.S);
    dialog->show();
    dialog->locationField()->setText(dir.path());
    dialog->nameField()->setText("P");
    dialog->fileField()->setText(book);
    // The sheet has no line of names. With No, row 1 counts as data, so the message speaks of
    // 2,000 rows and 2 values.
    dialog->noButton()->setChecked(true);
    dialog->YES();
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    QVERIFY(errorWindow());
    const QString text = errorWindow()->findChild<QLabel*>()->text();
    QVERIFY2(text.startsWith(data_import::kTooLargeMessage), qPrintable(text));
    QVERIFY2(text.contains("2,000 rows and 16,384 columns (32,768,000 cells) but holds only 2 values"), qPrintable(text));
    QVERIFY(!QFileInfo(dir.path() + "/project/P").exists());
    QVERIFY(!openWindow<ShowMissingValue>());
    QCOMPARE(shell.saves, 0);
    QVERIFY(shell.R == before);
    const long grownKb = end.ru_maxrss - start.ru_maxrss;  // the peak, in kilobytes
    qInfo("peak memory grew by %ld KB", grownKb);
    // A full table of doubles would take 32,768,000 × 8 bytes, about 250 MB. The bound of 64 MB is
    // well below that, so filling such a table before refusing it would fail here.
    QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
  }

  // Memory that runs out while the new project is made (a process of limited
  // address space that can read the file but not hold the project's records
  // of it): the message, and no project folder or file. The project shares
  // the imported table, so what it cannot hold are the records of the
  // columns, each named in every model's and the store's indicator map.
  void runningOutOfMemoryAfterTheImportLeavesNoProjectFile() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves the whole address space");
#else
    QTemporaryDir dir;
    // 520,000 columns: the import fits the room below from about 460,000 to
    // 580,000 of them, and the records of as many do not.
    const int columns = 520000;
    QByteArray csv;
    // A column needs at most 8 bytes in the line of names (",x519999") and 2 in the line of
    // values, so 16 for each is ample and the text grows without being moved.
    csv.reserve(columns * 16 + 16);
    for (int j = 0; j < columns; ++j) csv += (j ? ",x" : "x") + QByteArray::number(j);
    csv += "\n";
    for (int j = 0; j < columns; ++j) csv += j ? ",1" : "1";
    csv += "\n";
    const QString file = write_fixture(dir, "wide.csv", csv);
    // Gives back the roughly 8 MB reserved for the text before the child processes start, since a
    // child begins with a copy of its parent's address space.
    csv.clear();
    csv.squeeze();
    FakeShell shell;
    auto* dialog = new New_Model(shell, shell.R, shell.S);
    dialog->show();
    dialog->locationField()->setText(dir.path());
    dialog->nameField()->setText("P");
    dialog->fileField()->setText(file);
    // Handles the events pending for the shown dialog here, where memory is not limited, so that
    // they do not add to what the steps in the child need.
    QApplication::processEvents();
    // In a child process whose address space has room for the import (the
    // file, its names and its row, which the import's bound of half the
    // room counts), not for the records of every column.
    auto inChild = [](const std::function<bool()>& step) { return in_child_with_room(rlim_t(220) << 20, step); };
    // The file alone can be read in that space...
    QCOMPARE(inChild([&] {
               // The result is 0 when the step returned true. The step only computes a bool and
               // the comparison stays in the parent, because a failure recorded inside the child
               // would not reach this test's report.
               return data_import::import_data_file(file, {data_import::FileKind::Csv, ',', true}, -9999).status.ok;
             }),
             0);
    // ... the project made of it cannot, and nothing is written.
    QCOMPARE(inChild([&] {
               // The child works on its own copy of the dialog, the record and the counters, so
               // the parent's stay as they were and the dialog can be deleted below. The disk is
               // shared, however, and a folder made here would be a real one.
               dialog->YES();
               QWidget* error = errorWindow();
               return error && error->findChild<QLabel*>()->text() == data_import::kTooLargeMessage &&
                      !QFileInfo::exists(dir.path() + "/project/P") && shell.saves == 0;
             }),
             0);
    delete dialog;
#endif
  }

  // However many cells were replaced, the window lists a hundred and counts the rest.
  void theMissingValueWindowListsABoundedNumberOfCells() {
    FakeShell shell;
    // 3 is below the limit, 100 exactly at it and 101 just above. At 100 no extra line appears,
    // while 101 cells give a hundred entries and "… and 1 more", and a million give the same
    // hundred and "… and 999,900 more".
    for (const int total : {3, 100, 101, 1000000}) {
      std::vector<data_import::MissingCell> cells(static_cast<std::size_t>(total));
      // Lays the cells row by row over a sheet of 16,384 columns: cell 16,384 is the first of the
      // second row. Positions start at zero here, and the window shows cell 0 as [1, 1].
      for (int i = 0; i < total; ++i) cells[std::size_t(i)] = {QString(), true, i / 16384, i % 16384};
      ShowMissingValue window(cells, shell.R, shell.S, shell);
      const int listed = std::min(total, kListedMissingCells);
      QCOMPARE(window.list()->count(), listed + (total > listed ? 1 : 0));
      QCOMPARE(window.list()->item(0)->text(), QString::fromUtf8("Blank → [1, 1]"));
      if (total > listed)
        QCOMPARE(window.list()->item(listed)->text(),
                 QString::fromUtf8("… and %1 more").arg(QLocale(QLocale::English).toString(total - listed)));
    }
    QCOMPARE(moreMissingCellsLine(32767898), QString::fromUtf8("… and 32,767,898 more"));
  }

  void checkWindowCountsCellsEqualToTheCode() {
    FakeShell shell;
    shell.R.model_file_upper_data_all = QStringList{"a", "b"};
    // The table is set directly, without an import, so the window has to count from the values
    // themselves. One gap in row 0 and two in row 1 make two rows with missing values out of
    // three, and column b has two gaps.
    shell.R.model_file_lower_data_all = {{1, -9999}, {-9999, -9999}, {3, 4}};
    MissingValueCheckOption window(shell.R, shell.S, shell);
    QCOMPARE(window.field()->text(), QString("-9999"));
    // The two blanks after the number are part of the label's text, so the comparison needs them.
    QCOMPARE(window.totalLabel()->text(), QString("3  "));
    QCOMPARE(window.withMissingLabel()->text(), QString("2  "));
    QCOMPARE(window.withoutMissingLabel()->text(), QString("1  "));
    QCOMPARE(window.table()->item(0, 1)->text(), QString("2"));
    QCOMPARE(window.table()->verticalHeaderItem(0)->text(), QString("# of missing values"));
    // 4 stands only in the last row, so one row now has a match. The counts follow the field as it
    // changes, with no button in between.
    window.field()->setText("4");
    QCOMPARE(window.withMissingLabel()->text(), QString("1  "));
    window.field()->setText("x");  // not numeric: the counts stay
    QCOMPARE(window.withMissingLabel()->text(), QString("1  "));
  }

  void groupSelectionTakesTheSelectedOrFirstColumnAndSaves() {
    FakeShell shell;
    // No column has been taken out yet, so the names of the model's data and those of the full
    // table are the same.
    shell.R.model_file_upper_data_all = shell.R.model_file_upper_data = QStringList{"a", "g"};
    shell.R.model_file_lower_data_all = {{1, 2}, {3, 1}, {5, 2}};
    // Fills in the functions that open the import windows, so it has to run before the hook below
    // is called.
    installImportWindows(windowHooks());
    windowHooks().Select_Group(shell, shell.R, shell.S);
    auto* window = openWindow<Select_Group>();
    QVERIFY(window);
    window->list()->setCurrentRow(1);
    // Row 1 is column g, whose values 2, 1, 2 give the two group codes 1 and 2.
    window->OBTN();
    QCOMPARE(shell.R.group_var_idx, 1);
    QCOMPARE(shell.R.model_run_output_var, (std::vector<double>{1, 2}));
    QCOMPARE(shell.marks, QStringList({"1,0"}));
    QCOMPARE(shell.post_menus, 1);
    QCOMPARE(shell.saves, 1);
    QCOMPARE(shell.rebuilds, 1);

    windowHooks().Select_Group(shell, shell.R, shell.S);
    openWindow<Select_Group>()->OBTN();  // nothing selected: the first column
    // The second choice starts from the record as the first one left it: a is taken out and g
    // returns, which is why the model's data is now g's column.
    QCOMPARE(shell.R.group_var_idx, 0);
    QCOMPARE(shell.R.modelData().toRows(), (Rows{{2}, {1}, {2}}));
  }

  // A multilevel analysis needs two groups: the dialog shows what a column gives
  // before OK, in Run's words; a column read as missing says so, and one of
  // 100 group codes or more is refused as Run refuses it.
  void groupDialogShowsTheNumberOfGroups() {
    FakeShell shell;
    const QStringList columns{"a", "g", "school", "one", "h99", "h99m", "h100"};
    shell.R.model_file_upper_data_all = shell.R.model_file_upper_data = columns;
    Rows rows;
    // One column for each case. r gives 120 codes, r % 99 gives 99 and r % 100 gives 100. In h99m
    // the 0 of row 0 is replaced by the missing code but comes back in row 99, so all 99 groups
    // remain and the missing code is a hundredth value.
    for (int r = 0; r < 120; ++r)
      rows.push_back({double(r), r == 2 ? -9999.0 : double(r % 2 + 1), -9999, 1, double(r % 99),
                      r == 0 ? -9999.0 : double(r % 99), double(r % 100)});
    shell.R.model_file_lower_data_all = *DataMatrix::fromRows(rows);
    installImportWindows(windowHooks());
    windowHooks().Select_Group(shell, shell.R, shell.S);
    auto* window = openWindow<Select_Group>();
    QVERIFY(window);
    const QString tooMany = ". The grouping variable must have fewer than 100 groups.";
    const QString expected[] = {
        "a : 120 groups" + tooMany,
        "g : 2 groups (the missing code -9999 in 1 of 120 rows)",
        "school : gives only one group (every value was read as the missing code -9999)",
        "one : gives only one group",
        "h99 : 99 groups",
        // 99 codes and the missing code: 100 codes, as Run counts them.
        "h99m : 99 groups (the missing code -9999 in 1 of 120 rows)" + tooMany,
        "h100 : 100 groups" + tooMany};
    // Nothing has been selected yet, and the label already describes the first column, the one
    // that OK takes without a selection. The loop can therefore start at 1.
    QCOMPARE(window->countLabel()->text(), expected[0]);
    for (int c = 1; c < columns.size(); ++c) {
      window->list()->setCurrentRow(c);
      QCOMPARE(window->countLabel()->text(), expected[c]);
    }
    window->close();
  }

  void dataSheetsShowTheModelsDataAndTheFileAsItStands() {
    FakeShell shell;
    shell.R.model_file_upper_data = QStringList{"a", "b"};
    shell.R.model_file_lower_data_all = {{1, -9999}, {2.5, 3}};
    installImportWindows(windowHooks());
    windowHooks().FileSheet(shell, shell.R, shell.S);
    auto* sheet = openWindow<FileSheet>();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), QString("Data Sheet"));
    const auto* model = sheet->findChild<QTableView*>()->model();
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("b"));
    // The sheet shows the model's numbers as doubles, so 1 becomes "1.0" and the missing code is
    // shown as it is stored. The preview further down shows the same number as "1".
    QCOMPARE(model->index(0, 0).data().toString(), QString("1.0"));
    QCOMPARE(model->index(0, 1).data().toString(), QString("-9999.0"));
    for (const QTableView* view : sheet->findChildren<QTableView*>()) {
      QVERIFY(!view->wordWrap());  // a number never breaks at its point over two lines
      QCOMPARE(view->textElideMode(), Qt::ElideRight);
    }

    // The preview takes rows of any length; a number is shown as the number it is.
    QTemporaryDir dir;
    New_Model dialog(shell, shell.R, shell.S);
    dialog.fileField()->setText(write_fixture(dir, "d.csv", "a,b\n1,NA\n2\n"));
    dialog.ChangeDelimiter("d.csv");
    dialog.ShowData();
    // The preview need not be open yet when ShowData() returns. QTRY_VERIFY keeps the event loop
    // running until the window appears or its time is up, where a plain QVERIFY could fail on
    // timing alone.
    QTRY_VERIFY(openWindow<FileSheet_Free>());
    auto* preview = openWindow<FileSheet_Free>();
    const auto* rows = preview->findChild<QTableView*>()->model();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->index(0, 0).data().toString(), QString("1"));
    // No missing code is applied in the preview: NA stays as written, and the cell that the short
    // second row lacks is shown as empty text.
    QCOMPARE(rows->index(0, 1).data().toString(), QString("NA"));
    QCOMPARE(rows->index(1, 1).data().toString(), QString());
  }
};

// Supplies a main() that creates the QApplication the widgets need before the first test runs. The
// moc file is included after it because the class is defined in this source file, and the
// generated code needs that definition.
QTEST_MAIN(ImportWindowsTest)
#include "test_import_windows.moc"
