// The user's road where the program says why and asks before it drops work,
// on the main window offscreen with engine_basic: a run's error window is
// modal in front of the main window; a change of the analysis type of a
// model with results and a Run All that drops post-analysis tables ask
// first, and their No or Cancel leaves everything as it was; Model
// Comparison says why OK is grey and what its letters mean; every Save
// window starts in the project's folder. The questions and file windows are
// the real ones, answered as a user answers them.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them. With VELMORA_SHOTS naming a folder,
// the comparison of two chains leaves its picture there.

#include "ChainStudy.h"
#include "Commands.h"
#include "ComparisonWindow.h"
#include "Core.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace gestures;

namespace {

QPushButton* buttonTexted(QWidget* window, const QString& text) {
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QString canonical(const QString& folder) { return QDir(folder).canonicalPath(); }

}  // namespace

class WalkthroughQuestionsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const QString shots = qEnvironmentVariable("VELMORA_SHOTS");
  const Point2 ability{68, 65}, effort{86, 50}, outcome{104, 65};

  void command(int code) { gestures::command(*w, code); }
  int key(int model) const { return w->store().ReturnKey(model); }
  QString projectFolder() const { return QFileInfo(w->record().model_name_dir).absolutePath(); }

  void drawTheModel() {
    STEP(drawTriangle(*w, {ability, effort, outcome}, {"Ability", "Effort", "Outcome"},
                      {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));
  }

  // Bootstrap samples and "Model Comparison: Yes" through "Preference".
  void setOptions(int samples) { setComparableBootstrap(*w, samples); }

  void runIt(int model) {
    command(Cmd::Run);
    QVERIFY(!windowTitled("Error"));
    QCOMPARE(w->store().control_run_state.value(key(model)), 1);
  }

  void mediateThroughEffort() {
    STEP(mediate(*w, {"Ability", "Effort", "Outcome"}));
    QVERIFY(!windowTitled("Error"));
    QVERIFY(!w->record().model_result_post_add.isEmpty());
  }

  void copyTheModel() { copyCurrentModel(*w); }

  // The folder a file window opened by `open` starts in, and the file it proposes; the window is cancelled.
  std::pair<QString, QString> fileWindowOf(const std::function<void()>& open) {
    QString folder, proposal;
    OnModal<QFileDialog> answer([&](QFileDialog* d) {
      folder = d->directory().absolutePath();
      proposal = d->selectedFiles().value(0);
      d->reject();
    });
    open();
    settle();
    if (!answer.done()) return {};
    return {folder, proposal};
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    if (QGuiApplication::platformName() == "offscreen") QApplication::setFont(QFont("Sans Serif", 9));
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  // A refused run's window holds the main window until OK: it cannot stay
  // behind it while the model is drawn and run again.
  void aRunsErrorWindowIsModalInFrontOfTheMainWindow() {
    STEP(freshStudyProject(w, QDir(dir.path()), "errors", chainStudyCsv()));
    command(Cmd::Run);
    QWidget* error = windowTitled("Error");
    QVERIFY(error);
    QVERIFY(error->findChild<QLabel*>("message")->text().contains("No components are specified."));
    QCOMPARE(error->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), error);
    QVERIFY(error->parentWidget() && error->parentWidget()->window() == w.get());
    error->findChild<QPushButton*>("ok")->click();
    settle();
    QVERIFY(!windowTitled("Error"));
    QVERIFY(!QApplication::activeModalWidget());

    STEP(drawTheModel());
    STEP(runIt(0));
    QVERIFY(!QApplication::activeModalWidget());
  }

  // The Analysis menu on a model with results: the same type keeps them; another asks, No keeps
  // the model as it was, Yes drops its results and tables; a model without results is not asked.
  void theTypeChangeOfAModelWithResultsAsksFirst() {
    STEP(freshStudyProject(w, QDir(dir.path()), "types", chainStudyCsv()));
    STEP(drawTheModel());
    STEP(setBootstrap(*w, 20));
    STEP(runIt(0));
    STEP(mediateThroughEffort());
    w->Core_op->Change_Menu_State(Tab::Data, w->record(), w->store());
    settle();

    {
      OnModal<QMessageBox> none([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      STEP(chooseAnalysis(*w, 0, 0));  // "Basic VORN" › "single group": its own type
      QVERIFY(!none.done());
      QCOMPARE(w->record().model_run_state, 1);
    }
    const Model_DataBase recordBefore = w->record();
    const Control_DataBase storeBefore = w->store();

    QString asked;
    {
      OnModal<QMessageBox> no([&](QMessageBox* box) {
        asked = box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::No)->click();
      });
      STEP(chooseAnalysis(*w, 3, 0));
      QVERIFY(no.done());
    }
    QCOMPARE(asked, QString("Change Analysis Type: Model 1 has results. Changing its analysis type to \"Component "
                            "Interaction\" drops them, and its post-analysis tables with them; run the model again "
                            "to have them anew.\n\nChange the analysis type?"));
    QCOMPARE(w->record().model_analysis_flag, 0);
    QCOMPARE(w->record().model_result, recordBefore.model_result);
    QCOMPARE(w->record().model_result_post_add, recordBefore.model_result_post_add);
    QCOMPARE(w->record().Path_data, recordBefore.Path_data);
    QVERIFY(w->store() == storeBefore);

    {
      OnModal<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
      STEP(chooseAnalysis(*w, 3, 0));
      QVERIFY(yes.done());
    }
    const Model_DataBase& R = w->record();
    QCOMPARE(R.model_analysis_flag, 3);
    QCOMPARE(R.model_run_state, 0);
    QVERIFY(R.model_result.isEmpty() && R.model_result_post_add.isEmpty() && R.result_id_effect.isEmpty());
    QCOMPARE(w->store().control_run_state.value(key(0)), 0);
    QVERIFY(w->store().PostLines(key(0)).isEmpty());
    QCOMPARE(R.Path_data.size(), std::size_t(3));  // the drawing stays
    auto* resultTab = w->findChild<QPushButton*>("tab:Result");
    QVERIFY(resultTab && !resultTab->isEnabled());
    for (QAction* post : w->post_ana_menu) QVERIFY(!post->isEnabled());

    OnModal<QMessageBox> again([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    STEP(chooseAnalysis(*w, 0, 0));  // nothing left to drop
    QVERIFY(!again.done());
    QCOMPARE(w->record().model_analysis_flag, 0);
  }

  // Run All names the models whose post-analysis tables it will drop; Cancel runs nothing.
  void runAllSaysWhichTablesItDrops() {
    STEP(freshStudyProject(w, QDir(dir.path()), "runall", chainStudyCsv()));
    STEP(drawTheModel());
    STEP(setBootstrap(*w, 20));
    STEP(runIt(0));
    STEP(copyTheModel());
    STEP(runIt(1));
    STEP(mediateThroughEffort());  // on model 2
    const Control_DataBase storeBefore = w->store();
    const QStringList tables = w->record().model_result_post_add;

    QString asked;
    {
      OnModal<QMessageBox> cancel([&](QMessageBox* box) {
        asked = box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::Cancel)->click();
      });
      command(Cmd::RunAll);
      QVERIFY(cancel.done());
    }
    QCOMPARE(asked, QString("Run All: Run All runs every model again, and every model it runs loses its "
                            "post-analysis tables:\nModel 2: mediation analysis\n\nRun every model?"));
    QVERIFY(w->store() == storeBefore);
    QCOMPARE(w->record().model_result_post_add, tables);

    {
      OnModal<QMessageBox> ok([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
      command(Cmd::RunAll);
      QVERIFY(ok.done());
    }
    QVERIFY(!windowTitled("Error"));
    for (int model : {0, 1}) {
      QCOMPARE(w->store().control_run_state.value(key(model)), 1);
      QVERIFY(w->store().PostLines(key(model)).isEmpty());
    }
    QVERIFY(w->store().control_run_output1.at(key(1)) != storeBefore.control_run_output1.at(key(1)));

    OnModal<QMessageBox> nothing([](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
    command(Cmd::RunAll);  // no tables left: it runs unasked
    QVERIFY(!nothing.done());
  }

  // Two models run on different bootstrap samples: the letters differ, and the window says why OK is grey.
  void modelComparisonSaysWhyOkIsGrey() {
    STEP(freshStudyProject(w, QDir(dir.path()), "chains", chainStudyCsv()));
    STEP(drawTheModel());
    STEP(setOptions(20));
    STEP(runIt(0));
    STEP(copyTheModel());
    STEP(setOptions(30));  // another count: other samples
    STEP(runIt(1));

    command(Cmd::ModelComparison);
    auto* cmp = openWindow<Model_comparison>();
    QVERIFY(cmp);
    QCOMPARE(cmp->comparability()->count(), 2);
    QCOMPARE(cmp->comparability()->item(0)->text(), QString("a"));
    QCOMPARE(cmp->comparability()->item(1)->text(), QString("b"));
    QStringList texts;
    for (QLabel* l : cmp->findChildren<QLabel*>()) texts << l->text();
    QVERIFY2(texts.join("\n").contains("a, b, ...: the bootstrap chain of the model. Models of one letter were run on "
                                       "the same bootstrap samples and can be compared"),
             qPrintable(texts.join("\n")));
    QVERIFY(!cmp->okButton()->isEnabled());
    QVERIFY(cmp->okReason()->text().startsWith("Move two or more models of one letter"));
    for (int n : {1, 2}) Model_comparison::itemOfModel(cmp->models(), n)->setSelected(true);
    cmp->assign();
    QVERIFY(!cmp->okButton()->isEnabled());
    QCOMPARE(cmp->okReason()->text(), QString("Models 1 (a) and 2 (b) are of different chains: they did not share "
                                              "their bootstrap samples and cannot be compared."));
    settle();
    QVERIFY(cmp->okReason()->isVisible());
    QVERIFY(cmp->okReason()->height() >= cmp->okReason()->heightForWidth(cmp->okReason()->width()));
    if (!shots.isEmpty()) {
      QVERIFY(QDir().mkpath(shots));
      QVERIFY(cmp->grab().save(QDir(shots).filePath("walk-6c-comparison-chains.png")));
    }
    cmp->close();
    settle();
  }

  // Every window that saves a file, or chooses the folder of an export, starts in the project's folder.
  void everySaveWindowStartsInTheProjectFolder() {
    QVERIFY(w && w->store().control_run_state.value(key(0)) == 1);
    const QString folder = canonical(projectFolder());
    QVERIFY(!folder.isEmpty());
    QVERIFY(folder != canonical(QDir::currentPath()));
    const QString project = w->record().model_name;

    command(Cmd::ViewModelComparison);
    QWidget* view = windowTitled("View Model Comparison");
    QVERIFY(view);
    auto [comparisonFolder, comparisonFile] = fileWindowOf([&] { buttonTexted(view, "Export")->click(); });
    QCOMPARE(canonical(comparisonFolder), folder);
    QCOMPARE(QFileInfo(comparisonFile).fileName(), project + "_model_comp.csv");
    QCOMPARE(canonical(QFileInfo(comparisonFile).absolutePath()), folder);

    command(Cmd::DescriptiveStatistics);
    QWidget* statistics = windowTitled("Descriptive Statistics");
    QVERIFY(statistics);
    auto [statisticsFolder, statisticsFile] = fileWindowOf([&] { buttonTexted(statistics, "Export")->click(); });
    QCOMPARE(canonical(statisticsFolder), folder);
    QCOMPARE(QFileInfo(statisticsFile).fileName(), project + "_descriptive_statistics.csv");

    const auto report = fileWindowOf([&] { command(Cmd::PrintData); });
    QCOMPARE(canonical(report.first), folder);

    const auto saveAs = fileWindowOf([&] { command(Cmd::SaveAs); });
    QCOMPARE(canonical(saveAs.first), folder);

    command(Cmd::ExportResult);
    auto* exportWindow = openWindow<Sel_Output>();
    QVERIFY(exportWindow);
    exportWindow->box(0)->setChecked(true);
    const auto exportFolder = fileWindowOf([&] { exportWindow->OBTN(); });
    QCOMPARE(canonical(exportFolder.first), folder);
  }
};

QTEST_MAIN(WalkthroughQuestionsTest)
#include "test_walkthrough_questions.moc"
