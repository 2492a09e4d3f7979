// Run and Run All on the main window, offscreen, through the real engine_basic.
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "Main.h"
#include "OutputStore.h"
#include "ProjectFile.h"
#include "RunFixture.h"
#include "RunInputs.h"
#include "RunWindows.h"
#include "SharedChains.h"
#include "Validation.h"
#include "WindowHooks.h"
#include "../import/limited_memory_child.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <new>
#include <thread>

namespace {

Rows data() { return oneFactorRows(40, 0.9, 1.7, 0.1); }

// Rows enough that a stored sample takes about 100 KB.
Rows manyRows() { return oneFactorRows(1000, 0.37, 1.9, 0.3); }

QList<QWidget*> errorWindows() {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Error") out << w;
  return out;
}

}  // namespace

class TestRunMainWindow : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

  std::unique_ptr<Main> windowWith(Project& p) {
    p.R.control_err_path = dir.path() + "/report.txt";
    p.S.control_flag_add["auto_save_flag"] = 0;
    auto w = std::make_unique<Main>();
    w->record() = p.R;
    w->store() = p.S;
    w->initUI(w->record(), w->store());
    w->show();
    return w;
  }

 private slots:
  void initTestCase() {
    installRunWindows(windowHooks(), [this] { return scratchEnvironment(dir.path(), VELMORA_FUNC_DIR); });
    installDefaultWindows(windowHooks());
  }
  void cleanup() {
    for (QWidget* w : errorWindows()) w->close();
    QFile::remove(dir.path() + "/report.txt");
  }

  void runStoresTheResultsOfTheCurrentModel() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    addComponent(p.R, "F1", {"a", "b"});
    addComponent(p.R, "F2", {"c", "d"});
    addPath(p.R, 0, 1);
    p.R.Estimation_data[EstimationSlot::nbt] = 10;
    auto w = windowWith(p);
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    QCOMPARE(w->store().control_run_state.value(0), 1);
    QVERIFY(w->store().control_run_output1.contains(0));
    QCOMPARE(w->record().menu_state, 2);
    QCOMPARE(activityCodes(dir.path() + "/report.txt"),
             (QStringList{"-500", "500", "-501", "501", "-502", "502", "-503", "503"}));
    QVERIFY(errorWindows().isEmpty());
  }

  void runAllCollectsTheRefusedModelsInOneWindow() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    Model_DataBase refused = p.R;
    refused.Construct_data.append(Value::list({"F1", 0, 0, 1, 0, 1, 0, -1, 1}));
    Model_DataBase good = p.R;
    addComponent(good, "F1", {"a", "b", "c"});
    good.Estimation_data[EstimationSlot::nbt] = 0;
    p.S.AddMdlDB(refused, 0);
    addModelCopy(p, good);
    addModelCopy(p, refused);
    p.R = refused;
    auto w = windowWith(p);
    w->Core_op->Menu_Btn_Clicked(Cmd::RunAll, w->record(), w->store(), w->undoStack());
    const QList<QWidget*> windows = errorWindows();
    QCOMPARE(windows.size(), 1);
    auto* label = windows[0]->findChild<QLabel*>("message");
    QVERIFY(label);
    // Both messages whole: the label wraps and is as tall as its text.
    QVERIFY(label->wordWrap());
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(label->text().contains("Model 1 is not properly specified.\n"));
    QVERIFY(label->text().contains("Model 3 is not properly specified.\n"));
    QCOMPARE(w->store().control_run_state.value(1), 1);
    QCOMPARE(w->store().control_run_state.value(0), 0);
  }

  // A nominal indicator's codes are its categories: a code that is not a
  // whole number is named, with its indicator, before anything runs.
  void runRefusesANominalCodeThatIsNotWhole() {
    Rows rows = data();
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r][2] = double(r % 3 + 1);
    rows[5][2] = 2.5;
    Project p = makeProject({"a", "b", "c", "d"}, rows);
    addComponent(p.R, "F1", {"a", "b", "d"});
    addComponent(p.R, "F2", {"c"}, 1, 99.0, 1);  // nominal
    addPath(p.R, 0, 1);
    p.R.Estimation_data[EstimationSlot::nbt] = 10;
    auto w = windowWith(p);
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    const QList<QWidget*> windows = errorWindows();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows[0]->isModal());
    auto* label = windows[0]->findChild<QLabel*>("message");
    QVERIFY(label);
    QVERIFY2(label->text().contains("The nominal indicator \"c\" holds the code 2.5, which is not a whole number"),
             qPrintable(label->text()));
    QCOMPARE(w->store().control_run_state.value(0), 0);
    QVERIFY(!w->store().control_run_output1.contains(0));
  }

  // Under an address-space limit the number of samples the store refusal
  // offers runs and is saved with the project; one sample more is refused.
  void theStoreRefusalsAdviceRunsAndSaves() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves the whole address space");
#else
    Project p = makeProject({"a", "b", "c", "d"}, manyRows());
    addComponent(p.R, "F1", {"a", "b"});
    addComponent(p.R, "F2", {"c", "d"});
    addPath(p.R, 0, 1);
    p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
    p.R.model_name_dir = dir.path() + "/limited.qelp";
    auto w = windowWith(p);
    w->store().control_flag_add["auto_save_flag"] = 1;
    auto runWith = [&](int samples) {
      w->record().Estimation_data[EstimationSlot::nbt] = samples;
      w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
      const QList<QWidget*> windows = errorWindows();
      const QString text = windows.isEmpty() ? QString() : windows[0]->findChild<QLabel*>("message")->text();
      // The windows of a run go, as they would in the event loop, so that
      // one run leaves the next the memory it had.
      qDeleteAll(windows);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return text;
    };
    auto offered = [](const QString& refusal) { return refusal.section("At most ", 1).section(' ', 0, 0).toInt(); };
    // Room for the run's fixed share on this machine (its threads) and about 100 MB of samples.
    Model_DataBase probe = w->record();
    DataMaker(probe);
    RunCounts counts = buildRunInputs(probe).counts;
    counts.nbt = std::max(8u, std::thread::hardware_concurrency());
    const rlim_t room = rlim_t(storeRunBytes(AnalysisType::Basic, counts)) + (rlim_t(100) << 20);
    const int status = in_child_with_room(room, [&] {
      for (int warm = 0; warm < 2; ++warm) runWith(60000);  // the first windows' memory, before anything is measured
      const int fit = offered(runWith(60000));
      const QString oneMore = runWith(fit + 1);
      const QString advised = runWith(fit);
      if (fit < 100 || offered(oneMore) != fit || !advised.isEmpty()) {
        qWarning("offered %d; one more: %s; the advised run: %s", fit, qPrintable(oneMore), qPrintable(advised));
        return false;
      }
      return true;
    });
    QCOMPARE(status, 0);
    // The file the advised run saved holds its samples, read where memory is not limited.
    const ProjectFile::ReadResult saved = ProjectFile::readFile(p.R.model_name_dir);
    QCOMPARE(int(saved.status), int(ProjectFile::ReadStatus::Ok));
    QCOMPARE(saved.store.control_run_state.value(0), 1);
    const int samples = saved.store.control_Estimation_data.at(0)[EstimationSlot::nbt].toInt();
    QVERIFY(samples >= 100);
    QCOMPARE(saved.store.control_run_output2.at(0)[0].size(), std::size_t(samples));
    // As their draws where those form the arrays again, else whole.
    const KeyMap<SampleDraws>& draws = saved.store.control_run_draws;
    QVERIFY(draws.contains(0) ? draws.at(0).samples == samples : !storedArrayEmpty(saved.store.control_run_output2.at(0)[9]));
    const ProjectFile::ReadResult twin = ProjectFile::readFile(p.R.model_name_dir + "_backup");
    QVERIFY(twin.store.control_run_draws == draws);
    QCOMPARE(twin.store.control_run_output2.at(0)[9], saved.store.control_run_output2.at(0)[9]);
#endif
  }

  // Memory that runs out anywhere inside Run (here the whole run step fails
  // so) gives the message instead of an abort, and the file saved before stays.
  void memoryThatRunsOutInsideRunGivesItsMessage() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    addComponent(p.R, "F1", {"a", "b"});
    p.R.model_name_dir = dir.path() + "/whole.qelp";
    auto w = windowWith(p);
    w->store().control_flag_add["auto_save_flag"] = 1;
    WindowHooks& h = windowHooks();
    const auto run = h.run_data;
    h.run_data = [](AppShell&, Model_DataBase&, Control_DataBase&, int, int, QStringList&) { throw std::bad_alloc(); };
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    h.run_data = run;
    const QList<QWidget*> windows = errorWindows();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows[0]->findChild<QLabel*>("message")->text().startsWith("There is not enough memory to finish this step."));
    QCOMPARE(int(ProjectFile::readFile(p.R.model_name_dir).status), int(ProjectFile::ReadStatus::Ok));
  }

  void missingEngineIsNamedWithoutTheReportLine() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    p.R.model_analysis_flag = 6;
    addFactor(p.R, "fac1", {"a", "b"});
    auto w = windowWith(p);
    w->Core_op->Menu_Btn_Clicked(Cmd::Run, w->record(), w->store(), w->undoStack());
    const QList<QWidget*> windows = errorWindows();
    QCOMPARE(windows.size(), 1);
    const QString text = windows[0]->findChild<QLabel*>("message")->text();
    QVERIFY(text.startsWith("The RAVOD engine (func/engine_integrated.so) is not installed."));
    QVERIFY(!text.contains("internal function"));
    QCOMPARE(activityCodes(dir.path() + "/report.txt"), (QStringList{"-500", "500", "-501", "-502", "503"}));
  }

  // Run All over two models whose engine is missing: one window, the engine named once.
  void runAllNamesAMissingEngineOnce() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    p.R.model_analysis_flag = 6;
    addFactor(p.R, "fac1", {"a", "b"});
    p.S.AddMdlDB(p.R, 0);
    addModelCopy(p, p.R);
    auto w = windowWith(p);
    w->Core_op->Menu_Btn_Clicked(Cmd::RunAll, w->record(), w->store(), w->undoStack());
    const QList<QWidget*> windows = errorWindows();
    QCOMPARE(windows.size(), 1);
    const QString text = windows[0]->findChild<QLabel*>("message")->text();
    QCOMPARE(text.count("The RAVOD engine (func/engine_integrated.so) is not installed."), 1);
  }

  // The longest refusal a run gives, on a 1024 x 768 screen: every word of it
  // inside the window, nothing to scroll, and OK closes the window.
  void theLongestRefusalIsShownWhole() {
    Rows data;
    for (int r = 0; r < 40; ++r) data.push_back({double(r % 3), double(r * r % 7)});
    Project p = makeProject({"a", "b"}, data);
    p.R.model_analysis_flag = AnalysisType::Regularized;
    addComponent(p.R, "F1", {"a"});
    addComponent(p.R, "F2", {"b"});
    addPath(p.R, 0, 1);
    p.R.run_input_add2 = Value::list({Value::numbers({0, 0.00001, 10}), Value::numbers({0, 0, 0}),
                                      Value::numbers({0, 0, 0}), 5, 2});
    DataMaker(p.R);
    QString longest = SetErrCode(12, validateModel(p.R));
    QVERIFY(longest.contains("imply"));
    for (int code = 1; code <= Condition::BadFoldCount; ++code) {
      const QString other = SetErrCode(12, 6000 + code, 2000000000);
      if (other.size() > longest.size()) longest = other;
    }
    const QRect screen(0, 0, 1024, 768);
    QPointer<PrintError> w = new PrintError({longest});
    w->fitInto(screen);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QString("Error"));
    QVERIFY(screen.contains(QRect(QPoint(0, 0), w->size())));
    auto* label = w->findChild<QLabel*>("message");
    QCOMPARE(label->text(), longest + "\n");
    QVERIFY(label->wordWrap());
    QVERIFY(label->width() <= w->width());
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    for (QScrollBar* bar : w->findChildren<QScrollBar*>()) QCOMPARE(bar->maximum(), 0);
    auto* ok = w->findChild<QPushButton*>("ok");
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(w.isNull());
  }

  // A run the user stopped is news, not an error; a text taller than the
  // screen keeps the window on it and can be scrolled to its end.
  void messageTitlesAndTallTexts() {
    PrintError stopped({RunStoppedMessage});
    QCOMPARE(stopped.windowTitle(), QString("Information"));
    PrintError both({RunStoppedMessage, "Model 2 is not properly specified.\n"});
    QCOMPARE(both.windowTitle(), QString("Error"));

    QStringList many;
    for (int m = 1; m <= 12; ++m) many << SetErrCode(m, 6000 + Condition::TooManyFits);
    PrintError tall(many);
    const QRect screen(0, 0, 1024, 768);
    tall.fitInto(screen);
    QVERIFY(screen.contains(QRect(QPoint(0, 0), tall.size())));
    QVERIFY(tall.width() >= 500);
  }
};

QTEST_MAIN(TestRunMainWindow)
#include "test_run_main_window.moc"
