// The main window and the main screen, offscreen: menus, status bar, the
// dispatcher reaching every handler, opening and saving through the window.

#include "ActivityLog.h"
#include "BackupTwin.h"
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include "Main.h"
#include "MessageWindows.h"
#include "ModelAddSub.h"
#include "ProjectFile.h"
#include "ProcessCounters.h"
#include "ProjectOps.h"
#include "SaveProgress.h"
#include "SizeText.h"
#include "VORN.h"
#include "WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

namespace {

// Stands in for the data import: a project of two columns and three rows.
void createProject(AppShell& shell, Model_DataBase& R, Control_DataBase& S, const QString& folder) {
  // The store and the record are emptied before anything is set, because this also runs on a
  // window that already holds a project: a second New, or the second project in the twin test.
  S.ClearDB();
  R.INITMDL(0);
  // Both paths come from the folder passed in, so two projects can exist side by side as long as
  // their folders differ. The tests look for these exact file names, and init() removes them.
  R.model_name_dir = folder + "/proj.qelp";
  R.control_err_path = folder + "/report.txt";
  R.Indicator_data = Value::map({{"x", Value::list()}, {"y", Value::list()}});
  R.model_file_upper_data = R.model_file_upper_data_all = QStringList{"x", "y"};
  // Three rows of two values, which must agree with the Rows and Columns slots set below and with
  // the two column names above.
  R.model_file_lower_data_all = {{1, 2}, {3, 4}, {5, 6}};
  R.Basic_data[BasicSlot::Rows] = 3;
  R.Basic_data[BasicSlot::Columns] = 2;
  R.model_run_output_var = {1};
  R.model_name = "proj";
  R.model_flag = 1;
  R.model_init_name = "M01";
  S.control_raw_data = R.model_file_lower_data_all;
  // The record goes into the store after its fields are filled in, and the raw data is shared by
  // assignment just before.
  S.AddMdlDB(R, 0);
  S.control_pnc[0] = {-1, -1};
  shell.MenuBarChange();
  shell.MenuBarChange3();
  shell.ChangeMenuBar0(R.group_var_idx, R.model_analysis_flag);
  shell.EnableDescriptiveStatistics(true);
  R.InitSYS(1);
  shell.initUI(R, S);
  // Saving comes last, after the screen is built, so the project file and its backup are on disk
  // by the time New returns. The tests count on having both without saving first.
  shell.saveProject(R, S);
  // This is the first entry of the activity log, the "100" that the run test expects at the head
  // of its list.
  ReportCode(R.control_err_path, "100");
}

// Collects the texts of the message windows now on screen, found by their two titles. The
// visibility check matters because a closed window stays among the top-level widgets until it is
// deleted. A window with no label named "message" adds nothing.
QStringList errorTexts() {
  QStringList out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->windowTitle() == "Error" || w->windowTitle() == "Not available"))
      if (auto* l = w->findChild<QLabel*>("message")) out << l->text();
  return out;
}

// Closes the windows that errorTexts() looks for, so that the next check sees new messages alone.
// topLevelWidgets() returns its list by value, so closing a window does not disturb the loop.
void closeMessages() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Error" || w->windowTitle() == "Not available") w->close();
  // A deferred delete normally waits for the event loop, which a running test function does not
  // return to. Delivering those events here removes the closed windows at once.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file that cannot be opened gives the same empty array as a file of no bytes, so a caller sees
// a missing report as missing contents.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Each test builds its own window on top of hooks that count calls, and answers the window's
// questions through members instead of dialogs. The hooks are global and the folder is shared by
// the whole run, so init() resets both; a test that leaves something else behind has to undo it
// itself.
class MainWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Reading with [] adds a missing name with a count of 0, so a hook that was not called compares
  // as 0 without any setup.
  std::map<QString, int> reached;  // hook name -> calls
  // The paths handed out by the replaced file dialogs. init() does not reset them, so a test that
  // opens or saves under a name sets them first.
  QString openPath, saveAsPath;
  QMessageBox::StandardButton answer = QMessageBox::No;

  // Replaces the global hooks with recorders. Assigning a fresh WindowHooks first drops whatever
  // the last test installed, such as the bare defaults of messageWindowsAndDefaults().
  void installRecorders() {
    WindowHooks& h = windowHooks();
    h = WindowHooks();
    // Builds a hook that does nothing but count. The name is captured by value because the string
    // it came from is gone by the time the hook is called.
    auto record = [this](const QString& name) {
      return [this, name](AppShell&, Model_DataBase&, Control_DataBase&) { ++reached[name]; };
    };
    // New needs no dialog here: one trigger of the menu entry counts the call and leaves a
    // complete, saved project in the window.
    h.New_Model = [this](AppShell& shell, Model_DataBase& R, Control_DataBase& S) {
      ++reached["New_Model"];
      createProject(shell, R, S, dir.path());
    };
    for (const char* name : {"FileSheet", "MissingValueCheckOption", "Select_Group", "Preference", "Model_reg",
                             "Model_reg_B", "Model_comparison", "View_Model_Comparison", "ID_Effect_new",
                             "MD_Effect_new", "Descriptive_statistics", "PrintData", "ViewResult", "Sel_Output"}) {
      // The slot stays null unless one of the comparisons below matches, and it is dereferenced at
      // the end of the pass. A name added to the list therefore needs its own comparison too.
      WindowHooks::Window* slot = nullptr;
      const QString n = name;
      if (n == "FileSheet") slot = &h.FileSheet;
      if (n == "MissingValueCheckOption") slot = &h.MissingValueCheckOption;
      if (n == "Select_Group") slot = &h.Select_Group;
      if (n == "Preference") slot = &h.Preference;
      if (n == "Model_reg") slot = &h.Model_reg;
      if (n == "Model_reg_B") slot = &h.Model_reg_B;
      if (n == "Model_comparison") slot = &h.Model_comparison;
      if (n == "View_Model_Comparison") slot = &h.View_Model_Comparison;
      if (n == "ID_Effect_new") slot = &h.ID_Effect_new;
      if (n == "MD_Effect_new") slot = &h.MD_Effect_new;
      if (n == "Descriptive_statistics") slot = &h.Descriptive_statistics;
      if (n == "PrintData") slot = &h.PrintData;
      if (n == "ViewResult") slot = &h.ViewResult;
      if (n == "Sel_Output") slot = &h.Sel_Output;
      *slot = record(n);
    }
    h.DataMaker = [this](AppShell&, Model_DataBase&, Control_DataBase&) { ++reached["DataMaker"]; };
    // Stands in for the estimation and ends with an error for each model it is given. That is what
    // makes a run go on to PrintError, and the "500" it logs shows where in the run it was called.
    h.run_data = [this](AppShell&, Model_DataBase& R, Control_DataBase&, int, int, QStringList& errors) {
      ++reached["run_data"];
      ReportCode(R.control_err_path, "500");
      errors << "spec error of " + R.model_name;
    };
    h.PrintError = [this](AppShell&, const QStringList&) { ++reached["PrintError"]; };
    h.AdjustFontSize = [this](AppShell&, Model_DataBase&, Control_DataBase&, int) { ++reached["AdjustFontSize"]; };
    // The defaults go in last, and the recorders have to survive this call, since the dispatch
    // test counts on reaching them.
    installDefaultWindows(h);
  }

  // Makes a shown window whose save, open and save-as questions are answered at once; a real modal
  // dialog would stop the test. The caller owns the window and may replace any of these answers
  // afterwards.
  std::unique_ptr<Main> makeWindow() {
    auto w = std::make_unique<Main>();
    // The lambda reads the member when the question is asked, not now, so a test can change the
    // answer between two steps on the same window.
    w->askSaveQuestion = [this](QWidget*) { return answer; };
    w->askOpenPath = [this](QWidget*) { return openPath; };
    w->askSaveAsPath = [this](QWidget*, const QString&) { return saveAsPath; };
    w->show();
    return w;
  }

  // Looks the button up afresh on each call, because a rebuild of the screen can replace it. The
  // result is null when there is no such button, which the tests use to show that a model is not
  // listed.
  static QPushButton* button(Main& w, const QString& name) { return w.Core_op->findChild<QPushButton*>(name); }

 private slots:
  // Qt Test calls this before each test function. The files are removed because the folder is
  // shared: a project left from an earlier test would upset the checks on whether one exists.
  void init() {
    reached.clear();
    answer = QMessageBox::No;
    installRecorders();
    QFile::remove(dir.path() + "/proj.qelp");
    QFile::remove(dir.path() + "/proj.qelp_backup");
    QFile::remove(dir.path() + "/report.txt");
  }
  // Qt Test calls this after each test function, also when it failed, so a message left open
  // cannot show up in the next test's errorTexts().
  void cleanup() { closeMessages(); }

  void startShowsOnlyNewOpenAndExit() {
    auto w = makeWindow();
    QCOMPARE(w->windowTitle(), QString("Velmora 1. 1. 5"));
    // Entries 0, 1 and 4 are New, Open and Exit. Entries 2 and 3 stay off until there is a
    // project.
    const bool expected[5] = {true, true, false, false, true};
    for (int i = 0; i < 5; ++i) QCOMPARE(w->file_menu[i]->isEnabled(), expected[i]);
    for (QAction* a : w->analysis_menu) QVERIFY(!a->isEnabled());
    QVERIFY(!w->pre_ana_menu[0]->isEnabled());
    for (QAction* a : w->post_ana_menu) QVERIFY(!a->isEnabled());
    for (QAction* a : w->help_menu) QVERIFY(a->isEnabled());
    QVERIFY(button(*w, "top:New")->isEnabled());
    QVERIFY(button(*w, "top:Open")->isEnabled());
    for (const char* off : {"top:Save", "top:Run", "top:Run All", "top:Preference"}) QVERIFY(!button(*w, off)->isEnabled());
    QVERIFY(!button(*w, "cmd:Add Component")->isEnabled());
    // A null pointer is the expected result: with no project there is no model button at all, not
    // a disabled one.
    QVERIFY(!button(*w, "model:1"));
    QVERIFY(button(*w, "small:1"));  // "＋" is there
    QCOMPARE(w->statusText(0), QString());
  }

  // Post-Analysis: Model Comparison, Mediation Analysis, Conditional Process Analysis.
  void postAnalysisEntriesFollowTheTypeAndTheRun() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    // Without a run all three entries are off. After a run the comparison is on, and type 3 swaps
    // the other two: {3, 1} gives true, false, true where {4, 1} gives true, true, false.
    const struct {
      int type, runState;
      bool comparison, mediation, conditional;
    } cases[] = {
        {0, 0, false, false, false}, {0, 1, true, true, false},  {1, 1, true, true, false},
        {2, 1, true, true, false},   {3, 0, false, false, false}, {3, 1, true, false, true},
        {4, 1, true, true, false},   {5, 1, true, true, false},  {6, 1, true, true, false},
        {6, 0, false, false, false},
    };
    for (const auto& c : cases) {
      w->record().model_analysis_flag = c.type;
      w->record().model_run_state = c.runState;
      // The type and the run state are written straight into the record, so the menu has to be
      // told to read them again before it is checked.
      w->ChangeMenuBar1();
      // The loop checks ten rows on the same lines, so the failure text has to name the row.
      const QString what = QString("type %1, run state %2").arg(c.type).arg(c.runState);
      QVERIFY2(w->post_ana_menu[0]->isEnabled() == c.comparison, qPrintable(what));
      QVERIFY2(w->post_ana_menu[1]->isEnabled() == c.mediation, qPrintable(what));
      QVERIFY2(w->post_ana_menu[2]->isEnabled() == c.conditional, qPrintable(what));
    }
  }

  void newEnablesEveryFileEntryAndShowsTheStatus() {
    auto w = makeWindow();
    // The trigger runs the New_Model hook before it returns, so the effects can be checked on the
    // next line.
    w->file_menu[0]->trigger();
    QCOMPARE(reached["New_Model"], 1);
    for (QAction* a : w->file_menu) QVERIFY(a->isEnabled());
    for (QAction* a : w->analysis_menu) QVERIFY(a->isEnabled());
    QVERIFY(w->pre_ana_menu[0]->isEnabled());
    // The icon is required only where its image file exists, so the test also passes in a place
    // without the images.
    QVERIFY(!w->analysis_menu[0]->icon().isNull() || !QFile::exists(iconPath("Circle2.png")));
    QCOMPARE(w->statusText(0), QString("Project Name : proj"));
    QCOMPARE(w->statusText(1), QString("Analysis Type : Basic VORN"));
    QCOMPARE(w->statusText(2), QString("Group Type : Single group"));
    QVERIFY(button(*w, "model:1"));
    QVERIFY(button(*w, "top:Run")->isEnabled());
    QVERIFY(QFile::exists(dir.path() + "/proj.qelp"));
    QVERIFY(QFile::exists(dir.path() + "/proj.qelp_backup"));

    // Index 0 already counts as a chosen group variable: the status goes from "Single group" above
    // to "Multiple groups" below.
    w->record().group_var_idx = 0;
    // The Select_Group recorder changes nothing, so the type 2 that the status shows afterwards
    // was set by this call itself.
    w->ChangeAnalysisState(2, 1);  // the group window decides; the type is set
    QCOMPARE(reached["Select_Group"], 1);
    w->initUI(w->record(), w->store());
    QCOMPARE(w->statusText(1), QString("Analysis Type : Nonlinear VORN"));
    QCOMPARE(w->statusText(2), QString("Group Type : Multiple groups"));
  }

  void everyCommandCodeReachesItsHandler() {
    // Sends every code from 0 up to Cmd::Count through the dispatcher on one window. Since the
    // commands run one after another and change the same project, each is judged by what differs
    // from just before it.
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    Core& core = *w->Core_op;
    auto dispatch = [&](int code) { core.Menu_Btn_Clicked(code, w->record(), w->store(), w->undoStack()); };

    // Two codes may share a hook, as the two font sizes and the two run commands do, so the check
    // below asks for a higher count and not for a count of 1.
    const std::map<int, QString> windows = {
        {Cmd::DataSheet, "FileSheet"},       {Cmd::Preference, "Preference"},
        {Cmd::ModelComparison, "Model_comparison"}, {Cmd::PrintData, "PrintData"},
        {Cmd::RegularizationReg, "Model_reg"}, {Cmd::RegularizationInteraction, "Model_reg_B"},
        {Cmd::ExportResult, "ViewResult"},   {Cmd::IndividualScores, "Sel_Output"},
        {Cmd::Mediation, "ID_Effect_new"},   {Cmd::ConditionalProcess, "MD_Effect_new"},
        {Cmd::FontSizeUp, "AdjustFontSize"}, {Cmd::FontSizeDown, "AdjustFontSize"},
        {Cmd::ViewModelComparison, "View_Model_Comparison"}, {Cmd::CheckMissingValues, "MissingValueCheckOption"},
        {Cmd::DescriptiveStatistics, "Descriptive_statistics"}, {Cmd::Run, "run_data"}, {Cmd::RunAll, "run_data"},
        {Cmd::New, "New_Model"}};
    // These commands open no window; the one visible sign that they arrived is a single rebuild of
    // the screen.
    const QList<int> rebuildOnly = {Cmd::MoveIndividually, Cmd::AddComponent, Cmd::AddPath, Cmd::MoveAll,
                                    Cmd::Delete, Cmd::AddHigherComponent, Cmd::AddFactor, Cmd::AddInteraction};

    for (int code = 0; code < Cmd::Count; ++code) {
      const auto before = reached;
      // cnt goes up with each build of the screen. Comparing with this value tells no rebuild from
      // one, and one from two.
      const int builds = core.cnt;
      // A copy taken before the command, because the two switches below are checked as 1 minus
      // their old value: 0 must become 1, and 1 must become 0.
      const Model_DataBase r = w->record();
      saveAsPath = dir.path() + "/copy.qelp";
      openPath = dir.path() + "/proj.qelp";
      dispatch(code);
      const QString what = QString("code %1").arg(code);
      // Open and New put another record in place of this one, so the code stored by the dispatcher
      // is not expected to remain.
      if (code != Cmd::Open && code != Cmd::New) QCOMPARE(w->record().model_state, code);
      if (windows.count(code)) {
        const QString hook = windows.at(code);
        // The copy is const, so [] cannot be used on it, and at() would throw for a hook not
        // called so far; count() covers that case.
        const int calls = before.count(hook) ? before.at(hook) : 0;
        QVERIFY2(reached[hook] > calls, qPrintable(what + " did not reach " + hook));
      } else if (rebuildOnly.contains(code)) {
        QVERIFY2(core.cnt == builds + 1, qPrintable(what));
      } else if (code == Cmd::ZoomIn || code == Cmd::ZoomOut) {
        QVERIFY2(core.cnt == builds + 1, qPrintable(what));
      } else if (code == Cmd::SheetZoomIn || code == Cmd::SheetZoomOut || code == Cmd::Undo) {
        QVERIFY2(core.cnt == builds + 1, qPrintable(what));
      } else if (code == Cmd::Hold) {
        QCOMPARE(w->record().fix_menu, 1 - r.fix_menu);
      } else if (code == Cmd::ViewFullResult) {
        QCOMPARE(w->record().model_result_flag, 1 - r.model_result_flag);
      } else if (code == Cmd::Save) {
        QVERIFY(QFile::exists(dir.path() + "/proj.qelp"));
      } else if (code == Cmd::SaveAs) {
        QVERIFY(QFile::exists(dir.path() + "/copy.qelp"));
        QVERIFY(QFile::exists(dir.path() + "/copy.qelp_backup"));
      } else if (code == Cmd::Open) {
        QCOMPARE(w->record().menu_state, int(Tab::Data));
        QCOMPARE(w->record().model_name_dir, dir.path() + "/proj.qelp");
      } else {
        // A code missing from the lists above ends up here. A new command that rebuilds the screen
        // therefore fails this test until it is given a place above.
        QVERIFY2(core.cnt == builds, qPrintable(what + " is reserved but rebuilt"));  // 13, 14, 19
      }
      // Messages opened by one command must not pile up over the rest of the loop.
      closeMessages();
    }
    // A code beyond the known range still has to be stored and must not bring the dispatcher down.
    core.Menu_Btn_Clicked(99, w->record(), w->store(), w->undoStack());
    QCOMPARE(w->record().model_state, 99);
  }

  void runLogsItsActivitiesAndShowsErrorsOnce() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    w->store().control_flag_add["auto_save_flag"] = 0;
    // A marker written by the test itself, to separate what came before the run from what the run
    // logs.
    ReportCode(w->record().control_err_path, "mark");
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    QCOMPARE(reached["DataMaker"], 1);
    QCOMPARE(reached["PrintError"], 1);
    QStringList codes;
    const QStringList lines = QString::fromUtf8(fileBytes(dir.path() + "/report.txt")).split('\n');
    // An entry of the report takes five lines and its code is the third, so the codes are at
    // indexes 2, 7, 12 and so on.
    for (int i = 2; i < lines.size(); i += 5) codes << lines[i];
    // In order: the project's creation, the marker, the start of the run, the recorder standing in
    // for the estimation, and the end of the run. A changed order fails as much as a missing code.
    QCOMPARE(codes, (QStringList{"100", "mark", "-500", "500", "503"}));

    ModelAddSub add(w->record(), w->store(), w.get(), w->Core_op, 1);
    // A copy of the first model gives the project two models, so Run All has more than one to go
    // through.
    add.NewCopyMDL(0);
    w->Core_op->Menu_Btn_Clicked(Cmd::RunAll, w->record(), w->store(), w->undoStack());
    // One call from Run and one per model from Run All: 1 + 2 = 3. PrintError goes from 1 to 2,
    // once for the whole command, although both models reported an error.
    QCOMPARE(reached["run_data"], 3);
    QCOMPARE(reached["PrintError"], 2);
    QCOMPARE(w->record().control_state, 1);  // the last model stays current
  }

  void openOfABadFileLeavesTheProjectAsItWas() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    // Full copies, so that the comparison after a failed open covers the whole record and the
    // whole store.
    const Model_DataBase record = w->record();
    const Control_DataBase store = w->store();
    const QString bad = dir.path() + "/bad.qelp";
    // Three ways to be unreadable: no bytes, bytes that were never a project, and a true project
    // cut off after 90 bytes.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a project"), ProjectFile::encodeFile(store).left(90)}) {
      QFile f(bad);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bytes);
      f.close();
      QVERIFY(!w->Core_op->openProjectFile(bad));
      // A file of no bytes was never saved, which is not damage.
      QCOMPARE(errorTexts(), QStringList{bytes.isEmpty() ? neverSavedMessage(QFileInfo(bad).absoluteFilePath())
                                                         : damagedFileMessage("bad.qelp_backup", TwinState::Missing,
                                                                              "bad.qelp")});
      QVERIFY(w->record() == record);
      QVERIFY(w->store() == store);
      // The next pass compares the full list of messages, so this one has to be gone first.
      closeMessages();
    }
    // The next save still goes to the open project.
    w->Core_op->Menu_Btn_Clicked(Cmd::Save, w->record(), w->store(), w->undoStack());
    QCOMPARE(ProjectFile::readFile(dir.path() + "/proj.qelp").status, ProjectFile::ReadStatus::Ok);
  }

  // A damaged project whose twin reads asks whether to open the twin: No
  // keeps the open project, Yes opens the twin as the project itself.
  void aDamagedProjectOffersItsTwinAndOpensIt() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    const QString path = w->record().model_name_dir;
    // The first project as it was saved. Opening the twin must bring back exactly this.
    const Control_DataBase saved = w->store();
    QStringList asked;
    QMessageBox::StandardButton take = QMessageBox::No;
    w->askOpenTwin = [&](QWidget*, const QString& text) {
      asked << text;
      return take;
    };
    // The damage below changes the project file on disk, so a save over it may ask first. Yes lets
    // the save at the end of the test go through.
    w->askOverwriteChanged = [](QWidget*, const QString&) { return QMessageBox::Yes; };
    QVERIFY(QDir().mkpath(dir.path() + "/other"));
    // Called directly and not through New, so the first project's files stay as they are. With a
    // different project open, its path shows whether No really left it alone.
    createProject(*w, w->record(), w->store(), dir.path() + "/other");  // another project is open
    const QString other = w->record().model_name_dir;
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Six bytes in the middle are overwritten, so the contents are damaged while the twin is
    // untouched.
    f.seek(f.size() / 2);
    f.write("damage");
    f.close();

    // No comes first because Yes replaces the open project. The loop variable hides the member of
    // the same name; the question returns take.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
      take = answer;
      asked.clear();
      QCOMPARE(w->Core_op->openProjectFile(path), answer == QMessageBox::Yes);
      QCOMPARE(asked, QStringList{damagedFileMessage("proj.qelp_backup", TwinState::Readable, "proj.qelp")});
      QVERIFY(errorTexts().isEmpty());  // the question is the only window
      if (answer == QMessageBox::No) QCOMPARE(w->record().model_name_dir, other);
    }
    // The twin's contents are opened under the project's own name, not under the name ending in
    // _backup, so the next save repairs the project file.
    QCOMPARE(w->record().model_name_dir, QFileInfo(path).absoluteFilePath());
    QVERIFY(w->store() == saved);
    w->Core_op->Menu_Btn_Clicked(Cmd::Save, w->record(), w->store(), w->undoStack());
    QCOMPARE(ProjectFile::readFile(path).status, ProjectFile::ReadStatus::Ok);
    QCOMPARE(ProjectFile::readFile(path + "_backup").status, ProjectFile::ReadStatus::Ok);
  }

  void newAndOpenAskFirstWhenThereAreUnsavedChanges() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    QCOMPARE(reached["New_Model"], 1);
    // The change is made in the record alone. The saved project has no such entry, so a size of 1
    // tells the edited project from a reopened one.
    w->record().Path_data.append(Value::list({0, 0, 99.0, 0}));  // an unsaved change

    answer = QMessageBox::Cancel;
    w->file_menu[0]->trigger();
    QCOMPARE(reached["New_Model"], 1);
    openPath = dir.path() + "/proj.qelp";
    w->file_menu[1]->trigger();
    QCOMPARE(w->record().Path_data.size(), std::size_t(1));  // not reopened

    answer = QMessageBox::Yes;  // saved, then opened: the change is in the file
    w->file_menu[1]->trigger();
    // The size is 1 as before, but this time it was read from the file. The Data tab on the next
    // line shows that the open did take place.
    QCOMPARE(w->record().Path_data.size(), std::size_t(1));
    QCOMPARE(w->record().menu_state, int(Tab::Data));

    // If a question were asked, Cancel would stop New. The count reaching 2 proves that none was.
    answer = QMessageBox::Cancel;  // nothing unsaved now: no question
    w->file_menu[0]->trigger();
    QCOMPARE(reached["New_Model"], 2);
  }

  // Exit asks only when something would be lost: never without a project,
  // never right after a save (Ctrl+S, then File > Exit), and again once the
  // project changed, where Cancel keeps the window.
  void closingAsksOnlyWhenThereAreUnsavedChanges() {
    {
      // With no project a question would be answered by Cancel and keep the window, so close()
      // succeeding and the count of 0 agree. The block ends this window before the next is made.
      auto w = makeWindow();
      int asked = 0;
      w->askSaveQuestion = [&](QWidget*) {
        ++asked;
        return QMessageBox::Cancel;
      };
      QVERIFY(w->close());
      QCOMPARE(asked, 0);
      QVERIFY(!QFile::exists(dir.path() + "/proj.qelp"));
    }
    auto w = makeWindow();
    w->show();
    // Ctrl+S is sent to this window as a key press, so the window must be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->file_menu[0]->trigger();
    int asked = 0;
    w->askSaveQuestion = [&](QWidget*) {
      ++asked;
      return QMessageBox::Cancel;
    };
    w->record().Path_data.append(Value::list({0, 0, 99.0, 0}));  // an unsaved change
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    // The file is read back and compared with the store, and the next line shows that the store
    // holds the new entry. Together they rule out a save that wrote the old state.
    QVERIFY(ProjectFile::readFile(dir.path() + "/proj.qelp").store.control_Path_data == w->store().control_Path_data);
    QCOMPARE(w->store().control_Path_data.begin()->second.size(), std::size_t(1));
    // Taken by position and then checked by name, so an entry added after Exit fails here and is
    // not triggered by mistake.
    QAction* exit = w->file_menu.back();
    QCOMPARE(exit->text(), QString("Exit"));
    w->record().Path_data.append(Value::list({1, 0, 99.0, 0}));
    exit->trigger();  // changed since the save: asked, and Cancel keeps the window
    QCOMPARE(asked, 1);
    QVERIFY(w->isVisible());
    // After this save Exit asks nothing: the count stays at 1 and the window closes, though the
    // replaced question would still answer Cancel.
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    exit->trigger();
    QCOMPARE(asked, 1);
    QVERIFY(!w->isVisible());
  }

  void messageWindowsAndDefaults() {
    // With 0 as the second argument the text is shown alone; with 1, as below, the report line is
    // added under it.
    Warning_Free plain("Too many models.", 0);
    QCOMPARE(plain.windowTitle(), QString("Error"));
    QCOMPARE(plain.findChild<QLabel*>("message")->text(), QString("Too many models."));
    QCOMPARE(plain.size(), QSize(500, 120));
    Warning_Free withLine("The internal function failed to run.\n", 1);
    QCOMPARE(withLine.findChild<QLabel*>("message")->text(),
             "The internal function failed to run.\n\n" + reportToLine());
    QVERIFY(reportToLine().startsWith("Please try again later or report this error to Velmora ("));
    Warning1 unexpected;
    QCOMPARE(unexpected.findChild<QLabel*>("message")->text(), "An unexpected error has occurred.\n" + reportToLine());

    VORN about;
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>()) texts << l->text();
    QVERIFY(texts.contains("Version : 1. 1. 5"));
    QVERIFY(texts.contains("Release date : 2021. 11. 22"));
    QVERIFY(texts.contains(QString(21, QChar(0x2501))));

    // A window of a later part says so.
    WindowHooks& h = windowHooks();
    // Drops the recorders so that the defaults are what the dispatcher reaches. init() puts the
    // recorders back before the next test.
    h = WindowHooks();
    installDefaultWindows(h);
    auto w = makeWindow();
    w->Core_op->Menu_Btn_Clicked(Cmd::Preference, w->record(), w->store(), w->undoStack());
    QCOMPARE(errorTexts(), QStringList{"\"Estimation Options\" is not available yet."});
  }

  void closingKeepsTheWindowWhenTheSaveFails() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    // The folder does not exist, so writing the project fails, while the report path still points
    // to a working folder and the log can be read.
    w->record().model_name_dir = dir.path() + "/no/such/folder/proj.qelp";
    // A failed Save logs its start, never its success.
    ReportCode(w->record().control_err_path, "mark");
    w->Core_op->Menu_Btn_Clicked(Cmd::Save, w->record(), w->store(), w->undoStack());
    QStringList codes;
    const QStringList lines = QString::fromUtf8(fileBytes(dir.path() + "/report.txt")).split('\n');
    for (int i = 2; i < lines.size(); i += 5) codes << lines[i];
    // The codes before the marker are left out. Only the start of the save may follow it.
    QCOMPARE(codes.mid(codes.indexOf("mark")), (QStringList{"mark", "-300"}));
    // The failed Save opened its own message. It is closed so that the message checked below can
    // only come from closing the window.
    closeMessages();
    w->record().Path_data.append(Value::list({0, 0, 99.0, 0}));  // an unsaved change
    answer = QMessageBox::Yes;
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    // value(0) gives an empty string when there is no message, so the check fails cleanly and does
    // not read past the list.
    QVERIFY(errorTexts().value(0).startsWith("The project could not be saved."));
    // No gives up the change, and the window closes without another try at saving.
    answer = QMessageBox::No;
    QVERIFY(w->close());
  }

  // A large save reads nothing of the project file and hashes none of it on
  // this thread; it runs held by a modal progress window, and the keys meant
  // for the main window meanwhile are dropped, not fired once it is over. A
  // Run with nothing changed since makes no save at all.
  void aLargeSaveReadsNoFileAndDropsTheKeysMeantForTheWindow() {
    auto w = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->file_menu[0]->trigger();
    QCOMPARE(reached["New_Model"], 1);
    const QString path = dir.path() + "/proj.qelp";
    Value::F64 samples;  // 96 MB of stored samples: a save held by its progress window
    // The product of the shape has to equal the number of values: 1000 x 100 x 120 = 12,000,000,
    // at 8 bytes each.
    samples.shape = {1000, 100, 120};
    samples.data.assign(std::size_t(12000000), 0.25);
    // The samples are put in the store and not in the record; the next line shows that the check
    // for unsaved changes notices them there too. Moving them avoids a second copy of the 96 MB.
    w->store().control_run_output2[w->store().ReturnKey(0)] = Value::list({Value(std::move(samples))});
    QVERIFY(w->hasUnsavedChanges());

    int held = 0;
    QTimer probe;
    // An interval of 0 fires whenever the event loop turns, including the loop that runs while the
    // save holds the window.
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != SaveProgressName || held > 0) return;
      ++held;
      // The keys go through the window handle, the way a real key press arrives, so that Qt's
      // handling of modal windows applies to them.
      QTest::keyClick(w->windowHandle(), Qt::Key_N, Qt::ControlModifier);  // New, while the save holds the window
      QTest::keyClick(w->windowHandle(), Qt::Key_Q, Qt::ControlModifier);  // Exit
    });
    probe.start();
    // The counter covers the whole process, so its difference is taken tightly around the save,
    // before the file is read back for checking.
    const std::uint64_t readBefore = bytesReadByThisProcess();
    QTest::keyClick(w->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    const std::uint64_t read = bytesReadByThisProcess() - readBefore;
    probe.stop();
    // A key that had been kept back instead of dropped would be delivered here, and the checks
    // below would see New or Exit happen.
    QCoreApplication::processEvents();
    QCOMPARE(held, 1);
    QCOMPARE(reached["New_Model"], 1);
    QVERIFY(w->isVisible());
    QVERIFY2(QFileInfo(path).size() > 90000000, qPrintable(QString::number(QFileInfo(path).size())));
    QVERIFY2(read < 4000000, qPrintable(QString::number(read)));  // the file and its twin hold 192 MB
    QCOMPARE(ProjectFile::readFile(path).status, ProjectFile::ReadStatus::Ok);

    // Stamps of both files after the save. If they are the same after the run, neither file was
    // written again.
    const FileStamp saved = fileStamp(path), twin = fileStamp(path + "_backup");
    const std::uint64_t runBefore = bytesReadByThisProcess();
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    QCOMPARE(reached["run_data"], 1);
    QVERIFY(bytesReadByThisProcess() - runBefore < 4000000);
    QVERIFY(fileStamp(path) == saved);
    QVERIFY(fileStamp(path + "_backup") == twin);

    // With nothing holding the window the same key opens New.
    w->activateWindow();
    // Shortcuts work in the active window only. This last step shows that Ctrl+N does open New
    // here, so the earlier silence was due to the save.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(reached["New_Model"], 2);
  }

  // A large open reads and checks the file on a worker thread, held by a
  // modal progress window: the window's thread keeps turning (the probe
  // runs while the read does), the keys meant for the main window meanwhile
  // are dropped, and the project read is the one saved.
  void aLargeOpenReadsOffTheWindowsThreadAndDropsTheKeysMeantForTheWindow() {
    auto w = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->file_menu[0]->trigger();
    const int newModels = reached["New_Model"];
    // The samples go into a copy of the store, so the window's own project stays small and the
    // samples can reach it only through the file.
    Control_DataBase S = w->store();
    Value::F64 samples;  // 96 MB of stored samples
    samples.shape = {1000, 100, 120};
    samples.data.assign(std::size_t(12000000), 0.25);
    S.control_run_output2[S.ReturnKey(0)] = Value::list({Value(std::move(samples))});
    const QString path = dir.path() + "/large.qelp";
    QVERIFY(ProjectFile::writeFile(path, S));
    // Marks the open project as saved, so that Open goes straight to the file without a question
    // about unsaved changes.
    w->markSaved();
    w->askOpenPath = [&](QWidget*) { return path; };

    int held = 0;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != ReadProgressName || held > 0) return;
      ++held;
      QTest::keyClick(w->windowHandle(), Qt::Key_N, Qt::ControlModifier);
      QTest::keyClick(w->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    });
    probe.start();
    w->Core_op->Menu_Btn_Clicked(Cmd::Open, w->record(), w->store(), w->undoStack());
    probe.stop();
    QCoreApplication::processEvents();
    // The probe runs on the window's thread, so its one hit shows that this thread was still
    // handling events while the file was being read.
    QCOMPARE(held, 1);
    QCOMPARE(reached["New_Model"], newModels);
    QVERIFY(w->isVisible());
    QVERIFY(errorTexts().isEmpty());
    QCOMPARE(w->store().control_run_output2.at(S.ReturnKey(0))[0].asF64().shape,
             (std::vector<std::int64_t>{1000, 100, 120}));
  }

  // The open's progress text grows as the bytes are counted, from bytes to
  // KB to MB: each is shown whole, and the window keeps the width it opened with.
  void theOpensProgressTextIsShownWhole() {
    auto w = makeWindow();
    const quint64 total = quint64(77.1 * 1024 * 1024);
    // Values chosen around the changes of unit. The third is 1023 x 1024 + 1000 = 1,048,552 bytes,
    // 24 short of a full MB, so it is a long text in KB.
    const std::vector<quint64> steps = {0, 1000, 1023 * 1024 + 1000, 29 * 1024 * 1024 + 5, total};
    // The two counters form a handshake between threads: the read stores a step in done and waits,
    // and the probe raises seen once that step was on screen.
    std::atomic<quint64> done{0};
    std::atomic<int> seen{0};
    QStringList cut;
    QSet<int> widths;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      const int k = seen.load();
      if (!modal || modal->objectName() != ReadProgressName || k >= int(steps.size())) return;
      auto* label = modal->findChild<QLabel*>();
      QVERIFY(label);
      if (++ticks > 1000000) {  // the window never showed the step: the test fails, not hangs
        cut << "step " + QString::number(k) + " never shown: " + label->text();
        // Sets seen past the last step, which ends the wait for each remaining step, so the read
        // finishes and the recorded text fails the test.
        seen.store(int(steps.size()));
        return;
      }
      // The label follows the counter with a delay. Measuring before it shows the new step would
      // check the previous text again.
      if (done.load() != steps[std::size_t(k)] || !label->text().contains(sizeText(double(steps[std::size_t(k)])) + " read"))
        return;
      // Compares the label's width with the width its text needs in its own font; a narrower label
      // would cut the text off.
      if (label->width() < QFontMetrics(label->font()).horizontalAdvance(label->text())) cut << label->text();
      widths << modal->width();
      // Lets the read go on: after step 0 seen is 1, so the wait for seen <= 0 ends and the next
      // step is stored.
      seen.store(k + 1);
    });
    probe.start();
    runReadHeldByProgress(w.get(), total, done, [&] {
      for (std::size_t k = 0; k < steps.size(); ++k) {
        done.store(steps[k]);
        while (seen.load() <= int(k)) std::this_thread::yield();
      }
      return true;
    });
    probe.stop();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
    QCOMPARE(seen.load(), int(steps.size()));
    // A set keeps one entry per distinct width, so a size of 1 means the window did not change its
    // width between steps.
    QCOMPARE(widths.size(), 1);
  }

  void saveAsksBeforeOverwritingAFileChangedOnDiskAndNamesAFailedBackup() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    const QString path = dir.path() + "/proj.qelp";
    w->markSaved();
    int asked = 0;
    QMessageBox::StandardButton overwrite = QMessageBox::No;
    w->askOverwriteChanged = [&](QWidget*, const QString&) {
      ++asked;
      return overwrite;
    };
    QVERIFY(w->saveProject(w->record(), w->store()));  // unchanged on disk: no question
    QCOMPARE(asked, 0);

    QFile other(path);
    // Replaces the whole project file behind the window's back, as another program would.
    QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("someone else's file");
    other.close();
    // With No the save reports failure, and the foreign contents read below must still be
    // complete.
    QVERIFY(!w->saveProject(w->record(), w->store()));
    QCOMPARE(asked, 1);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("someone else's file"));
    kept.close();
    overwrite = QMessageBox::Yes;
    QVERIFY(w->saveProject(w->record(), w->store()));
    QCOMPARE(asked, 2);
    QVERIFY(ProjectFile::readFile(path).status == ProjectFile::ReadStatus::Ok);

    // Another program's file copied over it in place, with its time kept (same
    // inode, size and modification time): still asked.
    {
      struct stat before {};
      QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
      // The system's file times advance in ticks: the rewrite comes in a tick
      // after the save's, as another program's would, seen on a file of its own.
      const QByteArray tick = QFile::encodeName(path + ".tick");
      // Rewrites a small file until its change time differs from the project's. Without this wait
      // the rewrite below could get the same change time as the save, and nothing in the file's
      // status would tell them apart.
      for (struct stat probe {};;) {
        QFile t(QFile::decodeName(tick));
        QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
        t.write("t");
        t.close();
        QVERIFY(::stat(tick.constData(), &probe) == 0);
        if (probe.st_ctim.tv_sec != before.st_ctim.tv_sec || probe.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
      }
      QFile::remove(QFile::decodeName(tick));
      QFile inPlace(path);
      // Opened without truncating and filled with exactly as many bytes as it holds, so the inode
      // and the size stay the same.
      QVERIFY(inPlace.open(QIODevice::ReadWrite));
      const QByteArray theirs(int(inPlace.size()), 'x');
      QVERIFY(inPlace.write(theirs) == theirs.size());
      inPlace.close();
      // utimensat takes the access time first and the modification time second. It can put these
      // two back, but the system sets the change time itself, so that one still moves on.
      const timespec times[2] = {before.st_atim, before.st_mtim};
      QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
      struct stat after {};
      QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
      // These three checks confirm the setup: if the inode, the size or the time differed, the
      // question below would prove less than intended.
      QCOMPARE(after.st_ino, before.st_ino);
      QCOMPARE(after.st_size, before.st_size);
      QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      overwrite = QMessageBox::No;
      QVERIFY(!w->saveProject(w->record(), w->store()));
      QCOMPARE(asked, 3);
      QFile still(path);
      QVERIFY(still.open(QIODevice::ReadOnly));
      QCOMPARE(still.readAll(), theirs);
      overwrite = QMessageBox::Yes;
      QVERIFY(w->saveProject(w->record(), w->store()));
      QCOMPARE(asked, 4);
    }

    // A backup that cannot be written leaves the project saved and says which file failed.
    QFile::remove(path + "_backup");
    // A folder under the backup's name keeps the backup from being written. The old backup file
    // has to go first, as the folder could not be made beside it.
    QVERIFY(QDir(dir.path()).mkdir("proj.qelp_backup"));
    closeMessages();
    // The save still counts as successful, since the project itself was written; the failed backup
    // is reported in a message only.
    QVERIFY(w->saveProject(w->record(), w->store()));
    QVERIFY(errorTexts().value(0).startsWith("The project was saved, but its backup"));
    QVERIFY(errorTexts().value(0).contains("proj.qelp_backup"));
    // The folder has to be removed here: init() uses QFile::remove, which does not delete a
    // folder, and it would block the backups of later tests.
    QVERIFY(QDir(dir.path()).rmdir("proj.qelp_backup"));
  }

  void modelListAndScreenHandlers() {
    auto w = makeWindow();
    w->file_menu[0]->trigger();
    {
      // The last argument picks the kind of window: 1 adds models, 0 takes them away. With a
      // single model the second kind has nothing it may remove, so both its buttons are off.
      ModelAddSub add(w->record(), w->store(), w.get(), w->Core_op, 1);
      QVERIFY(add.mainButton->isEnabled());
      QVERIFY(add.copyButton->isEnabled());
      ModelAddSub del(w->record(), w->store(), w.get(), w->Core_op, 0);
      QVERIFY(!del.mainButton->isEnabled());  // one model
      QVERIFY(!del.copyButton->isEnabled());
    }
    // Fills the project up to 13 models, at which point neither New nor Copy is offered any more.
    while (w->store().control_number < 13) {
      ModelAddSub add(w->record(), w->store(), w.get(), w->Core_op, 1);
      add.NewCopyMDL(0);
    }
    ModelAddSub full(w->record(), w->store(), w.get(), w->Core_op, 1);
    QVERIFY(!full.mainButton->isEnabled());
    QVERIFY(!full.copyButton->isEnabled());
    QCOMPARE(full.list->count(), 13);
    QVERIFY(button(*w, "model:13"));

    button(*w, "small:4")->click();  // "▼": an empty second page
    // The page position counts from 0. All 13 models fit on the first page, so the second one
    // shows no model button.
    QCOMPARE(w->record().control_pos, 1);
    QVERIFY(!button(*w, "model:1"));
    button(*w, "small:3")->click();
    button(*w, "model:2")->click();
    // The button's number counts from 1 and control_state from 0, so "model:2" gives 1.
    QCOMPARE(w->record().control_state, 1);
    QCOMPARE(w->statusText(1), QString("Analysis Type : Basic VORN"));

    button(*w, "tab:Data")->click();
    QCOMPARE(w->record().menu_state, int(Tab::Data));
    QVERIFY(w->Core_op->findChild<QTableView*>("dataTable"));
    // The project has not been run, so there is no result to show and the tab stays off.
    QVERIFY(!button(*w, "tab:Result")->isEnabled());
  }
};

// Supplies main() with a QApplication and runs the private slots. The .moc file has to be included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
