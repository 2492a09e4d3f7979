// The user's road through the main window, offscreen, for each analysis type
// besides the basic one, with the real engines: a fresh project from the "New
// Model" window, the type chosen from the Analysis menu, the model drawn and
// specified in its dialogs, a run, the report on the Result tab, "Export
// Result", save, the program closed and started anew, the project opened with
// the same results and report, and the post-analysis the type allows.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "AppConstants.h"
#include "Commands.h"
#include "ConditionalWindow.h"
#include "Core.h"
#include "EffectRequests.h"
#include "ExportFiles.h"
#include "GroupStudy.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "RegularizationDialogs.h"
#include "Select_Group.h"
#include "StopButton.h"
#include "WalkEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

QString visibleMessages() {
  QStringList texts;
  for (const char* title : {"Error", "Warning"})
    if (QWidget* w = windowTitled(title)) {
      texts << title;
      for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    }
  return texts.join(" | ");
}

void closeMessages() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->windowTitle() == "Error" || w->windowTitle() == "Warning")) w->close();
  settle();
}

// The stored path estimate from `from` to `to` (1-based) of group 1.
// A multilevel run's average paths are common to every group: their group column is 0.
double pathEstimate(const Control_DataBase& S, int key, int from, int to, int group = 1) {
  for (const auto& row : S.control_run_output1.at(key)[10].toRows())
    if (row[0] == group && row[1] == from && row[2] == to) return row[3];
  return std::nan("");
}

}  // namespace

constexpr int MultilevelBootstrap = 20;

class WalkthroughEnginesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  // Item centres in the diagram's world coordinates.
  const Point2 leftTop{68, 52}, leftBottom{68, 78}, middle{86, 65}, right{104, 65};

  QString report() const { return w->Core_op->text_view->toPlainText(); }
  void command(int code) { gestures::command(*w, code); }

  // With VELMORA_SHOTS set (scripts/screenshots), the window as it stands into docs/.
  const QString shots = qEnvironmentVariable("VELMORA_SHOTS");
  void shot(QWidget* window, const QString& step) {
    if (shots.isEmpty()) return;
    QVERIFY(QDir().mkpath(shots));
    settle();
    QVERIFY(window->grab().save(QDir(shots).filePath("walk-" + step + ".png")));
  }

  // A fresh program with a new project of the study file.
  void freshProject(const QString& name) {
    STEP(freshStudyProject(w, QDir(dir.path()), name, studyCsv()));
    QCOMPARE(int(w->record().model_file_lower_data_all.rows()), 120);
  }

  void chooseType(int type, int groupMode) {
    chooseAnalysis(*w, type, groupMode);
    QCOMPARE(w->record().model_analysis_flag, type);
  }

  struct Part {
    Point2 at;
    QString name;
    QStringList indicators;
  };
  const Part ability{leftTop, "Ability", {"a1", "a2"}}, will{leftBottom, "Will", {"w1", "w2"}},
      outcome{right, "Outcome", {"b1", "b2"}};

  // The components drawn and specified, and, with its command, the item
  // (a 2nd-order component or an interaction term) in the middle.
  void drawComponents(const std::vector<Part>& parts, int middleItem = -1) {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    for (const Part& p : parts) STEP(click(*w, p.at));
    QCOMPARE(w->record().Construct_data.size(), parts.size());
    if (middleItem >= 0) {
      command(middleItem);
      STEP(click(*w, middle));
    }
    command(Cmd::MoveIndividually);
    for (const Part& p : parts) STEP(specify(*w, p.at, p.name, p.indicators));
  }

  void runIt() {
    command(Cmd::Run);
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(w->record().control_state)), 1);
    QCOMPARE(w->record().menu_state, int(Tab::Result));
    const int type = w->record().model_analysis_flag;
    if (bootstrapCount(w->record()) > 0) QVERIFY(report().contains("Analysis Type : " + AnalysisStatusLabel[type]));
  }

  // "Export Result": the full result file holds the path table with the stored estimate.
  void exportAndCheck(const QString& pathLabel, double estimate, const QString& table = "Path coefficients") {
    const QString folder = QFileInfo(w->record().model_name_dir).absolutePath() + "/export";
    QVERIFY(QDir().mkpath(folder));
    exportResult(*w, folder);
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    const QString project = exportProjectName(w->store());
    const QString full = exportFileName(folder, project, 1, FullResultChoice, 0);
    QVERIFY2(QFileInfo::exists(full), qPrintable(full));
    for (int c : {StdChoice, UnstdChoice})
      QVERIFY(QFileInfo::exists(exportFileName(folder, project, 1, c, 0)));
    const QString text = fileText(full);
    QVERIFY2(text.contains("\n" + table + "\n"), qPrintable(table));
    const int at = text.indexOf(pathLabel + ",", text.indexOf("\n" + table + "\n"));
    QVERIFY2(at >= 0, qPrintable(pathLabel));
    const QString row = text.mid(at, text.indexOf('\n', at) - at);
    QCOMPARE(QString::number(row.section(',', 2, 2).toDouble(), 'f', 3), QString::number(estimate, 'f', 3));
  }

  // Save, close the program, start it anew and open the project: the same
  // results and report.
  void saveCloseAndReopen(const QString& table = "Path coefficients") {
    command(Cmd::Save);
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    const QString path = w->record().model_name_dir;
    const Control_DataBase saved = w->store();
    const QStringList shown = w->record().model_result;
    const int type = w->record().model_analysis_flag;
    w.reset();
    w = startProgram();
    QVERIFY(w->Core_op->openProjectFile(path));
    settle();
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    QVERIFY(w->store() == saved);
    QCOMPARE(w->record().model_analysis_flag, type);
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    QCOMPARE(w->record().model_result, shown);
    QVERIFY(report().contains(table));
  }

  // An analysis of `type` over the groups of column g, chosen in the
  // "Select grouping variable" window: run, read, export, save and reopen.
  // `sections` are the report's per-group sections, `paths` its table of
  // path coefficients (group 1's first), `pathGroup` the group column of
  // the stored path read against the export (see pathEstimate).
  void groupedRun(const char* project, int type, const char* shots, const QStringList& sections,
                  const QString& paths, int pathGroup) {
    STEP(freshProject(project));
    STEP(chooseType(type, 1));
    auto* groups = openWindow<Select_Group>();
    QVERIFY(groups);
    // An indicator of 120 distinct values is no grouping variable: the window says so before OK.
    groups->list()->findItems("a1", Qt::MatchExactly).first()->setSelected(true);
    QVERIFY2(groups->countLabel()->text().endsWith("The grouping variable must have fewer than 100 groups."),
             qPrintable(groups->countLabel()->text()));
    groups->list()->findItems("g", Qt::MatchExactly).first()->setSelected(true);
    QCOMPARE(groups->countLabel()->text(), QString("g : 3 groups"));
    STEP(shot(groups, QString(shots) + "-1-groups"));
    groups->OBTN();
    settle();
    QCOMPARE(w->record().group_var_idx, 8);
    STEP(drawComponents({ability, outcome}));
    command(Cmd::AddPath);
    STEP(drag(*w, leftTop, right));

    STEP(setBootstrap(*w, MultilevelBootstrap));
    STEP(runIt());
    STEP(shot(w.get(), QString(shots) + "-2-result"));
    QVERIFY(report().contains(QString("Number of bootstrap samples : %1").arg(MultilevelBootstrap)));
    for (const QString& section : sections) QVERIFY2(report().contains(section), qPrintable(section));
    for (int g = 1; g <= 3; ++g) QVERIFY(report().contains(QString("Group%1 (ID : %1.0)").arg(g)));
    const Control_DataBase& S = w->store();
    const double estimate = pathEstimate(S, S.ReturnKey(0), 1, 2, pathGroup);
    QVERIFY(std::isfinite(estimate) && estimate != 0);
    STEP(exportAndCheck("Ability->Outcome", estimate, paths));
    STEP(saveCloseAndReopen(paths));
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    // The pictures show what a desktop shows: its 9-point font, not the offscreen 12-point one.
    if (!shots.isEmpty() && QGuiApplication::platformName() == "offscreen")
      QApplication::setFont(QFont("Sans Serif", 9));
    installProgramWindows(dir.path());
  }
  void cleanup() { closeMessages(); }
  void cleanupTestCase() { closeEveryWindow(w); }

  // Two components form a 2nd-order component that leads to a third.
  void secondOrder() {
    STEP(freshProject("second"));
    STEP(chooseType(1, 0));
    STEP(drawComponents({ability, will, outcome}, Cmd::AddHigherComponent));
    QCOMPARE(w->record().Higher_Construct_data.size(), std::size_t(1));
    STEP(specifyHigher(*w, middle, "Drive", {"Ability", "Will"}));
    command(Cmd::AddPath);
    STEP(drag(*w, middle, right));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));  // two member paths and Drive -> Outcome
    QCOMPARE(w->record().Higher_Construct_data[0][0].toText(), QString("Drive"));

    STEP(shot(w.get(), "second-1-model"));
    STEP(setBootstrap(*w, 20));
    QCOMPARE(bootstrapCount(w->record()), 20);
    STEP(runIt());
    STEP(shot(w.get(), "second-2-result"));
    QVERIFY(report().contains("Number of bootstrap samples : 20"));
    QVERIFY(report().contains("Weights for 2nd order components"));
    QVERIFY(report().contains(QString::fromUtf8("Drive→Outcome")));
    const Control_DataBase& S = w->store();
    const int key = S.ReturnKey(0);
    QCOMPARE(S.control_run_output1.at(key)[12].size(), std::size_t(2));  // two 2nd-order weights
    const double drivePath = pathEstimate(S, key, 4, 3);
    QVERIFY(std::isfinite(drivePath));
    STEP(exportAndCheck("Drive->Outcome", drivePath));
    STEP(saveCloseAndReopen());
    QCOMPARE(w->record().Higher_Construct_data[0][0].toText(), QString("Drive"));

    // The effect of the 2nd-order component on Outcome is its one path.
    QVERIFY(w->post_ana_menu[1]->isEnabled());
    w->post_ana_menu[1]->trigger();
    settle();
    auto* m = openWindow<ID_Effect_new>();
    QVERIFY(m);
    // A member of Drive leads nowhere of its own, and the window says why.
    m->countField(1)->setText("1");
    m->confirm(1);
    m->choose(1, 0, m->box(1, 0)->findText("Ability"));
    QCOMPARE(m->box(1, 1)->count(), 1);
    QCOMPARE(m->noNextReason(1)->text(),
             QString("No path leaves \"Ability\", a 1st-order component of \"Drive\": its paths start at \"Drive\"."));
    m->clear(1);
    STEP(choosePath(*m, 0, {"Drive", "Outcome"}));
    m->run();
    settle();
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    QVERIFY(!openWindow<ID_Effect_new>());
    QVERIFY(report().contains("Mediation analysis (Model : 1)"));
    const Value& rows = w->store().control_result_id_effect_row;
    QCOMPARE(rows[rows.size() - 2][0][0].toText(), QString::fromUtf8("Drive → Outcome"));
    QCOMPARE(rows[rows.size() - 2][0][1].toText().toDouble(), drivePath);
    command(Cmd::Save);
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
  }

  // Ridge penalties chosen by cross-validation, with bootstrap samples.
  // A penalized run through the window, ridge (2) or lasso (1), its
  // penalties chosen by cross-validation over the grids typed in.
  void penalizedRun(const char* name, int lnorm) {
    STEP(freshProject(name));
    STEP(chooseType(5, 0));
    STEP(drawComponents({ability, outcome}));
    command(Cmd::AddPath);
    STEP(drag(*w, leftTop, right));

    command(Cmd::RegularizationReg);
    auto* reg = openWindow<Model_reg>();
    QVERIFY(reg);
    (lnorm == 2 ? reg->ridgeBox : reg->lassoBox)->click();
    const char* grid[9] = {"0", "0.5", "1", "0", "0", "0", "0", "0.1", "0.1"};
    for (int i = 0; i < 9; ++i) reg->gridFields[std::size_t(i)]->setText(grid[i]);
    reg->kField->setText("3");
    QVERIFY(reg->okButton->isEnabled());
    STEP(shot(reg, QString(name) + "-1-penalty"));
    reg->okButton->click();
    settle();
    QCOMPARE(w->record().run_input_add2[4].toInt(), lnorm);
    QCOMPARE(w->record().run_input_add2[0], Value::numbers({0, 0.5, 1}));

    STEP(setBootstrap(*w, 20));
    STEP(runIt());
    STEP(shot(w.get(), QString(name) + "-2-result"));
    QVERIFY(report().contains("Number of bootstrap samples : 20"));
    // The chosen penalties are points of their grids.
    for (const auto& [line, grid] : {std::pair<QString, QStringList>{"Lambda_weight: ", {"0.0", "0.5", "1.0"}},
                                     {"Lambda_loading: ", {"0.0"}}, {"Lambda_path: ", {"0.0", "0.1"}}}) {
      const QString text = report();
      const int at = text.indexOf(line);
      QVERIFY2(at >= 0, qPrintable(line));
      // A value at an end of its grid is followed by a note in brackets.
      const QString value =
          text.mid(at + line.size(), text.indexOf('\n', at) - at - line.size()).section(" (", 0, 0).trimmed();
      QVERIFY2(grid.contains(value), qPrintable(line + value));
    }
    const Control_DataBase& S = w->store();
    STEP(exportAndCheck("Ability->Outcome", pathEstimate(S, S.ReturnKey(0), 1, 2)));
    const QString shown = report();
    STEP(saveCloseAndReopen());
    QCOMPARE(report(), shown);
  }

  void regularized() { penalizedRun("regularized", 2); }
  void regularizedLasso() { penalizedRun("lasso", 1); }

  // A x W leads to B beside A and W; its conditional effect of A on B at a value of W.
  void interaction() {
    STEP(freshProject("interaction"));
    STEP(chooseType(3, 0));
    STEP(drawComponents({ability, will, outcome}, Cmd::AddInteraction));
    QCOMPARE(w->record().Interaction_data.size(), std::size_t(1));
    STEP(specifyTerm(*w, middle, {"Ability", "Will"}));
    command(Cmd::AddPath);
    STEP(drag(*w, leftTop, right));
    STEP(drag(*w, leftBottom, right));
    STEP(drag(*w, middle, right));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));
    STEP(shot(w.get(), "interaction-1-model"));

    STEP(setBootstrap(*w, 20));
    STEP(runIt());
    STEP(shot(w.get(), "interaction-2-result"));
    QVERIFY(report().contains("Number of bootstrap samples : 20"));
    QVERIFY(report().contains(QString::fromUtf8("Ability x Will→Outcome")));
    const Control_DataBase& S0 = w->store();
    const double direct = pathEstimate(S0, S0.ReturnKey(0), 1, 3), term = pathEstimate(S0, S0.ReturnKey(0), 4, 3);
    QVERIFY(std::isfinite(direct) && std::isfinite(term));
    STEP(exportAndCheck("Ability x Will->Outcome", term));
    STEP(saveCloseAndReopen());

    QVERIFY(w->post_ana_menu[2]->isEnabled());
    QVERIFY(!w->post_ana_menu[1]->isEnabled());
    w->post_ana_menu[2]->trigger();
    settle();
    auto* m = openWindow<MD_Effect_new>();
    QVERIFY(m);
    QCOMPARE(m->windowTitle(), QString("Conditional Process Analysis"));
    // Run with nothing to compute says why, and the window stays for the path.
    m->runButton()->click();
    settle();
    QCOMPARE(visibleMessages(), "Error | " + noPathChosenMessage());
    closeMessages();
    QCOMPARE(openWindow<MD_Effect_new>(), m);
    STEP(choosePath(*m, 0, {"Ability", "Outcome"}));
    QLineEdit* moderator = m->moderatorField(0, 0, 0);
    QVERIFY(moderator);
    moderator->setText("1");
    STEP(shot(m, "interaction-3-conditional"));
    m->run();
    settle();
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
    QVERIFY(!openWindow<MD_Effect_new>());
    QVERIFY(report().contains("Conditional Process Analysis (Model : 1)"));
    const Control_DataBase& S = w->store();
    const Value& rows = S.control_result_md_effect_row;
    QVERIFY(rows.size() >= 3);
    // The effect of Ability at Will = 1: its path plus the term's.
    const Value& effect = rows[rows.size() - 2][0];
    QVERIFY2(effect[2].toText().contains("=1 in"), qPrintable(effect[2].toText()));
    QVERIFY(std::fabs(effect[3].toText().toDouble() - (direct + term)) < 1e-6);
    command(Cmd::Save);
    QVERIFY2(visibleMessages().isEmpty(), qPrintable(visibleMessages()));
  }

  // The same interaction model with a ridge penalty on its paths, chosen by a
  // three-fold cross-validation over a grid.
  void interactionWithAPenalty() {
    STEP(freshProject("penalized"));
    STEP(chooseType(3, 0));
    STEP(drawComponents({ability, will, outcome}, Cmd::AddInteraction));
    STEP(specifyTerm(*w, middle, {"Ability", "Will"}));
    command(Cmd::AddPath);
    STEP(drag(*w, leftTop, right));
    STEP(drag(*w, leftBottom, right));
    STEP(drag(*w, middle, right));

    command(Cmd::RegularizationInteraction);
    auto* reg = openWindow<Model_reg_B>();
    QVERIFY(reg);
    reg->ridgeBox->click();
    const char* grid[3] = {"0", "0.5", "2"};
    for (int i = 0; i < 3; ++i) reg->gridFields[std::size_t(i)]->setText(grid[i]);
    reg->kField->setText("3");
    QVERIFY(reg->okButton->isEnabled());
    STEP(shot(reg, "interaction-4-penalty"));
    reg->okButton->click();
    settle();

    STEP(setBootstrap(*w, 20));
    STEP(runIt());
    STEP(shot(w.get(), "interaction-5-penalized-result"));
    const QString text = report();
    QVERIFY(text.contains("Type : Ridge"));
    QVERIFY(text.contains("Number of folds in K-fold cross validation : 3"));
    const int at = text.indexOf("Lambda_path: ");
    QVERIFY(at >= 0);
    const QString chosen = text.mid(at + 13, text.indexOf('\n', at) - at - 13).trimmed();
    QVERIFY2(QStringList({"0.0", "0.5", "1.0", "1.5", "2.0"}).contains(chosen), qPrintable(chosen));
    STEP(saveCloseAndReopen());
  }

  void multilevel() {
    groupedRun("multilevel", 4, "multilevel", {"Groupwise loadings", "Groupwise paths"}, "Average path coefficients",
               0);
  }
  void basicMultipleGroups() { groupedRun("groups", 0, "groups", {"Loadings", "Weights"}, "Path coefficients", 1); }

  // Stop pressed during the bootstrap: the Information window, in front of
  // the main window and centred on it, says after how many of the samples
  // asked for the engine stopped, as the engine's last progress text does.
  void stopDuringTheBootstrap() {
    STEP(freshProject("stopped"));
    STEP(drawComponents({ability, will, outcome}));
    command(Cmd::AddPath);
    STEP(drag(*w, leftTop, right));
    STEP(drag(*w, leftBottom, right));
    STEP(setBootstrap(*w, 65535));
    // One thread: the samples take far longer than the engine's first look at the stop.
    qputenv("VELMORA_ENGINE_THREADS", "1");
    StopButton stop(dir.path() + "/timer");
    command(Cmd::Run);
    const bool pressed = stop.release();
    qunsetenv("VELMORA_ENGINE_THREADS");
    QVERIFY(pressed);
    settle();
    // The run's folder goes with the run (no progress window here): the
    // count comes from the news, which reads the engine's last text.
    QWidget* news = windowTitled("Information");
    QVERIFY(news);
    QStringList texts;
    for (QLabel* l : news->findChildren<QLabel*>()) texts << l->text();
    const QRegularExpressionMatch said =
        QRegularExpression("^The run was stopped after (\\d+) of 65535 bootstrap samples; its results were "
                           "dropped\\.$")
            .match(texts.filter("The run was stopped").value(0));
    if (!said.hasMatch() && texts.contains("The run was stopped; its results were dropped."))
      QSKIP("the engine drew every sample before it looked at the stop");
    QVERIFY2(said.hasMatch(), qPrintable(texts.join(" | ")));
    QVERIFY(said.captured(1).toInt() >= 1 && said.captured(1).toInt() < 65535);
    QCOMPARE(news->frameGeometry().center(), w->frameGeometry().center());
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(0)), 0);
    news->close();
  }
};

QTEST_MAIN(WalkthroughEnginesTest)
#include "test_walkthrough_engines.moc"
