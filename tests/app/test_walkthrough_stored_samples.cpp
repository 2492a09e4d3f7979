// A chain head and two models that replay its bootstrap samples, compared,
// through the main window offscreen with the real engines: save, close, start
// anew, open; the comparison made again and every model's exports are byte for
// byte what they were before the save, and a model run again after the open
// replays its head's samples into the same outputs. The same from project
// files of the earlier formats: one of format 2 written by the program as it
// was (the divided copies as rules) and one of format 1 (every array whole),
// both kept beside this test.
//
// With VELMORA_MAKE_STORED_SAMPLE_FIXTURES naming a folder, the walk writes
// the two fixtures there from the project it made.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "ChainStudy.h"
#include "ComparisonWindow.h"
#include "CraftedProjectFiles.h"
#include "FolderFiles.h"
#include "ProjectFile.h"
#include "WalkSteps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace gestures;

namespace {

// The run outputs of the model `model` (0-based), as stored.
struct RunOutputs {
  Value ini, table, etc;
  bool operator==(const RunOutputs& o) const { return ini == o.ini && table == o.table && etc == o.etc; }
};
RunOutputs outputsOf(const Control_DataBase& S, int model) {
  const int key = S.ReturnKey(model);
  return {S.control_run_output0.at(key), S.control_run_output1.at(key), S.control_run_output2.at(key)};
}

constexpr int Models = 3;

}  // namespace

class WalkthroughStoredSamplesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const Point2 ability{66, 74}, effort{86, 54}, outcome{106, 74};

  // "Model Comparison" of the three models on FIT; the rows it adds to the stored ones.
  void compareAll(Value* rows) {
    const Value before = w->store().control_result_model_comparison_row;
    command(*w, Cmd::ModelComparison);
    auto* cmp = openWindow<Model_comparison>();
    QVERIFY2(cmp, qPrintable(messagesShown()));
    cmp->models()->clearSelection();
    for (int n = 1; n <= Models; ++n) Model_comparison::itemOfModel(cmp->models(), n)->setSelected(true);
    cmp->assign();
    cmp->fitBox()->setCurrentText("FIT");
    QVERIFY(cmp->run());
    settle();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    const Value& after = w->store().control_result_model_comparison_row;
    QVERIFY(after.size() > before.size());
    *rows = Value::list();
    for (std::size_t i = before.size(); i < after.size(); ++i) rows->append(after[i]);
  }

  // Every model's exports into `folder`/<model>.
  void exportAll(const QString& folder) {
    for (int m = 0; m < Models; ++m) {
      STEP(makeCurrent(*w, m));
      const QString into = folder + "/" + QString::number(m + 1);
      QVERIFY(QDir().mkpath(into));
      STEP(exportResult(*w, into));
    }
  }
  void sameExports(const QString& before, const QString& after) {
    for (int m = 1; m <= Models; ++m) {
      const auto a = filesIn(before + "/" + QString::number(m)), b = filesIn(after + "/" + QString::number(m));
      QVERIFY(!a.isEmpty());
      QCOMPARE(b.keys(), a.keys());
      for (const QString& file : a.keys()) QVERIFY2(b.value(file) == a.value(file), qPrintable(file));
    }
  }

  // The project as it stands: comparison and exports, then save, close,
  // open, and the same again; then the second model run anew replays the
  // head's samples into the outputs it had.
  void roundTripOfTheOpenProject(const QString& folder) {
    Value rows;
    STEP(compareAll(&rows));
    STEP(exportAll(folder + "/before"));
    const RunOutputs replayed = outputsOf(w->store(), 1);
    // The head keeps its samples as their draws, from its run or, from a
    // file that held them whole, from the open; the save writes them.
    QVERIFY(w->store().control_run_draws.contains(w->store().ReturnKey(0)));
    Control_DataBase saved;
    STEP(saveCloseAndReopen(w, &saved));
    QVERIFY(w->store() == saved);
    QCOMPARE(formatOnDisk(w->record().model_name_dir), quint32(ProjectFile::DrawnSamplesFormat));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(exportAll(folder + "/after"));
    STEP(sameExports(folder + "/before", folder + "/after"));
    // Made again on the opened project: the same rows under a new date line.
    Value again;
    STEP(compareAll(&again));
    QCOMPARE(again.size(), rows.size());
    for (std::size_t i = 1; i < rows.size(); ++i)
      QVERIFY2(again[i] == rows[i], qPrintable(again[i].debugText() + "\n" + rows[i].debugText()));

    STEP(makeCurrent(*w, 1));
    STEP(runModel(*w, 1));
    QVERIFY(outputsOf(w->store(), 1) == replayed);
  }

  // A kept fixture opened from a folder of its own.
  void openFixture(const QString& fixture, const QString& name) {
    const QString folder = dir.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + name + ".qelp";
    QVERIFY(QFile::copy(fixture, path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    w.reset();
    w = startProgram();
    QVERIFY(w->Core_op->openProjectFile(path));
    settle();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QCOMPARE(w->store().control_number, Models);
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void aHeadAndTwoComparedModels() {
    STEP(freshStudyProject(w, QDir(dir.path()), "chain", chainStudyCsv()));
    STEP(drawTriangle(*w, {ability, effort, outcome}, {"Ability", "Effort", "Outcome"},
                      {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    STEP(setComparableBootstrap(*w, 20));
    STEP(runModel(*w, 0));
    // Without the direct path, then without the first path: both replay the head.
    STEP(copyCurrentModel(*w));
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    STEP(dropPath(*w, 0, 2));
    STEP(runModel(*w, 1));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(makeCurrent(*w, 0));
    STEP(copyCurrentModel(*w));
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    STEP(dropPath(*w, 0, 1));
    STEP(runModel(*w, 2));
    const Control_DataBase& S = w->store();
    for (int m = 1; m < Models; ++m)
      QCOMPARE(S.control_post_ana_flag.at(S.ReturnKey(m))[1], S.control_post_ana_flag.at(S.ReturnKey(0))[1]);
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();

    const QString makeInto = qEnvironmentVariable("VELMORA_MAKE_STORED_SAMPLE_FIXTURES");
    if (!makeInto.isEmpty()) {
      Value rows;
      STEP(compareAll(&rows));
      command(*w, Cmd::Save);
      const QString path = w->record().model_name_dir;
      QVERIFY(QDir().mkpath(makeInto));
      QFile::remove(makeInto + "/stored_samples_format2.qelp");
      QVERIFY(QFile::copy(path, makeInto + "/stored_samples_format2.qelp"));
      // Every array whole under a format-1 header, as the program wrote before the smaller form.
      QFile one(makeInto + "/stored_samples_format1.qelp");
      QVERIFY(one.open(QIODevice::WriteOnly));
      one.write(crafted::image(ProjectFile::encodePayload(w->store()), 1));
    }
    STEP(roundTripOfTheOpenProject(dir.filePath("chain")));
  }

  void aFormat2FileOfTheEarlierProgram() {
    STEP(openFixture(VELMORA_STORED_SAMPLES_FORMAT2, "format2"));
    STEP(roundTripOfTheOpenProject(dir.filePath("format2")));
  }

  void aFormat1File() {
    STEP(openFixture(VELMORA_STORED_SAMPLES_FORMAT1, "format1"));
    STEP(roundTripOfTheOpenProject(dir.filePath("format1")));
  }
};

QTEST_MAIN(WalkthroughStoredSamplesTest)
#include "test_walkthrough_stored_samples.moc"
