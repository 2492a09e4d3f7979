// A model over the three groups of column g, run with "Model Comparison: Yes"
// for every analysis type that takes groups, through the main window
// offscreen with the real engines: its samples kept as their draws, the
// exports written, saved, the program closed and started anew, the project
// opened from its file and then from its backup, and the exports of each
// open byte for byte those before the save. The indicators' count is no
// multiple of the groups' (4 or 5 in 3): a multilevel run's pages have J
// columns, the other types' J x G.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "AnalysisType.h"
#include "BackupTwin.h"
#include "Commands.h"
#include "Core.h"
#include "FolderFiles.h"
#include "GroupStudy.h"
#include "Main.h"
#include "ProjectFile.h"
#include "Select_Group.h"
#include "WalkSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace gestures;

class WalkthroughGroupedSamplesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const Point2 leftTop{68, 52}, leftBottom{68, 78}, middle{86, 65}, right{104, 65};

  struct Part {
    Point2 at;
    QString name;
    QStringList indicators;
  };

  void drawComponents(const std::vector<Part>& parts, int middleItem = -1) {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(*w, Cmd::AddComponent);
    for (const Part& p : parts) STEP(click(*w, p.at));
    if (middleItem >= 0) {
      command(*w, middleItem);
      STEP(click(*w, middle));
    }
    command(*w, Cmd::MoveIndividually);
    for (const Part& p : parts) STEP(specify(*w, p.at, p.name, p.indicators));
  }

  // The type's model drawn over the groups of g: Ability → Outcome, or for
  // the 2nd-order type Ability and Will in Drive → Outcome.
  void drawModel(int type) {
    if (type == AnalysisType::SecondOrder) {
      STEP(drawComponents({{leftTop, "Ability", {"a1", "a2"}}, {leftBottom, "Will", {"w1", "w2"}},
                           {right, "Outcome", {"b1"}}},
                          Cmd::AddHigherComponent));
      STEP(specifyHigher(*w, middle, "Drive", {"Ability", "Will"}));
      command(*w, Cmd::AddPath);
      STEP(drag(*w, middle, right));
      return;
    }
    STEP(drawComponents({{leftTop, "Ability", {"a1", "a2"}}, {right, "Outcome", {"b1", "b2"}}}));
    command(*w, Cmd::AddPath);
    STEP(drag(*w, leftTop, right));
    if (type == AnalysisType::Regularized) STEP(chooseRidgePenalties(*w));
  }

  void exportInto(const QString& folder) {
    QVERIFY(QDir().mkpath(folder));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(exportResult(*w, folder));
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
  }

  void sameExports(const QString& before, const QString& after) {
    const auto a = filesIn(before), b = filesIn(after);
    QVERIFY(!a.isEmpty());
    QCOMPARE(b.keys(), a.keys());
    for (const QString& file : a.keys()) QVERIFY2(b.value(file) == a.value(file), qPrintable(file));
  }

  // The program started anew with the file at `path` open, as it was saved.
  void reopen(const QString& path, const Control_DataBase& saved) {
    w.reset();
    w = startProgram();
    QVERIFY2(w->Core_op->openProjectFile(path), qPrintable(messagesShown()));
    settle();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QVERIFY(w->store() == saved);
  }

  void groupedComparison(const char* name, int type) {
    STEP(freshStudyProject(w, QDir(dir.path()), name, studyCsv()));
    STEP(chooseAnalysis(*w, type, 1));
    STEP(chooseGroupingVariable("g"));
    QCOMPARE(w->record().model_analysis_flag, type);
    STEP(drawModel(type));
    STEP(setComparableBootstrap(*w, 20));
    STEP(runModel(*w, 0));
    const int key = w->store().ReturnKey(0);
    QVERIFY(w->store().control_run_draws.contains(key));
    QCOMPARE(w->store().control_run_draws.at(key).groupRows.size(), std::size_t(3));

    const QString folder = dir.filePath(name);
    STEP(exportInto(folder + "/before"));
    command(*w, Cmd::Save);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    const QString path = w->record().model_name_dir;
    const Control_DataBase saved = w->store();
    for (const QString& file : {path, twinPathOf(path)})
      QCOMPARE(formatOnDisk(file), quint32(ProjectFile::DrawnSamplesFormat));

    STEP(reopen(path, saved));
    STEP(exportInto(folder + "/file"));
    STEP(sameExports(folder + "/before", folder + "/file"));
    STEP(reopen(twinPathOf(path), saved));
    STEP(exportInto(folder + "/backup"));
    STEP(sameExports(folder + "/before", folder + "/backup"));
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void multilevel() { groupedComparison("multilevel", AnalysisType::Multilevel); }
  void basic() { groupedComparison("basic", AnalysisType::Basic); }
  void secondOrder() { groupedComparison("second", AnalysisType::SecondOrder); }
  void regularized() { groupedComparison("regularized", AnalysisType::Regularized); }
};

QTEST_MAIN(WalkthroughGroupedSamplesTest)
#include "test_walkthrough_grouped_samples.moc"
