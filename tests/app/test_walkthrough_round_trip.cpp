// Every run the options window allows saves a project that opens again: for
// each analysis type, at 0, 10 and 100 bootstrap samples and with Model
// Comparison No and Yes, through the main window offscreen with the real
// engines: draw, run, export, save, close, start anew, open, export again,
// and the two exports byte for byte the same. The table of the cases is
// printed at the end.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "AppConstants.h"
#include "DataMaker.h"
#include "FolderFiles.h"
#include "WalkSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

// 60 respondents in three groups of 20 (column g). B carries A, W and their product; C follows B.
QString smallStudyCsv() {
  QString text = "a1,a2,w1,w2,b1,b2,g\n";
  for (int i = 0; i < 60; ++i) {
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i), w = 0.6 * a + 0.5 * std::cos(1.1 * i);
    const double b = 0.5 * a + 0.3 * w + 0.2 * a * w + 0.3 * std::sin(1.9 * i);
    const double x[6] = {a + 0.2 * std::sin(2.3 * i), a + 0.2 * std::cos(5.9 * i), w + 0.2 * std::sin(7.7 * i),
                         w + 0.2 * std::cos(4.9 * i), b + 0.2 * std::sin(5.1 * i), b + 0.2 * std::cos(3.7 * i)};
    QStringList row;
    for (double v : x) row << QString::number(v, 'f', 3);
    row << QString::number(1 + i / 20);
    text += row.join(',') + '\n';
  }
  return text;
}

// The diagram's middle item: a 2nd-order component or an interaction term of the first two.
enum class Middle { None, HigherComponent, Interaction };

struct Outcome {
  QString row;
  bool opens = false, identical = false;
};

}  // namespace

class WalkthroughRoundTripTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  std::vector<Outcome> table;
  const Point2 leftTop{68, 52}, leftBottom{68, 78}, middle{86, 65}, right{104, 65};

  void draw(Middle item) {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(*w, Cmd::AddComponent);
    for (Point2 p : {leftTop, leftBottom, right}) STEP(click(*w, p));
    if (item != Middle::None) {
      command(*w, item == Middle::HigherComponent ? Cmd::AddHigherComponent : Cmd::AddInteraction);
      STEP(click(*w, middle));
    }
    command(*w, Cmd::MoveIndividually);
    STEP(specify(*w, leftTop, "Ability", {"a1", "a2"}));
    STEP(specify(*w, leftBottom, "Will", {"w1", "w2"}));
    STEP(specify(*w, right, "Outcome", {"b1", "b2"}));
    if (item == Middle::HigherComponent) STEP(specifyHigher(*w, middle, "Drive", {"Ability", "Will"}));
    if (item == Middle::Interaction) STEP(specifyTerm(*w, middle, {"Ability", "Will"}));
    command(*w, Cmd::AddPath);
    if (item == Middle::HigherComponent) {
      STEP(drag(*w, middle, right));
    } else {
      STEP(drag(*w, leftTop, right));
      STEP(drag(*w, leftBottom, right));
      if (item == Middle::Interaction) STEP(drag(*w, middle, right));
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() {
    qInfo().noquote() << "\ntype                  samples  MC   opens  exports identical";
    for (const Outcome& o : table)
      qInfo().noquote() << o.row + QString(o.opens ? "yes    " : "NO     ") + (o.identical ? "yes" : "NO");
    closeEveryWindow(w);
  }

  void roundTrip_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("groupMode");
    QTest::addColumn<int>("middleItem");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("comparison");
    const struct {
      int type, groupMode;
      Middle item;
    } types[] = {{AnalysisType::Basic, 0, Middle::None},
                 {AnalysisType::Nonlinear, 0, Middle::None},
                 {AnalysisType::SecondOrder, 0, Middle::HigherComponent},
                 {AnalysisType::Regularized, 0, Middle::None},
                 {AnalysisType::Interaction, 0, Middle::Interaction},
                 {AnalysisType::Multilevel, 1, Middle::None}};
    for (const auto& t : types)
      for (int samples : {0, 10, 100})
        for (bool comparison : {false, true})
          QTest::newRow(qPrintable(QString("%1, %2 samples, MC %3")
                                       .arg(AnalysisMenuLabel[t.type])
                                       .arg(samples)
                                       .arg(comparison ? "Yes" : "No")))
              << t.type << t.groupMode << int(t.item) << samples << comparison;
  }

  void roundTrip() {
    QFETCH(int, type);
    QFETCH(int, groupMode);
    QFETCH(int, middleItem);
    QFETCH(int, samples);
    QFETCH(bool, comparison);
    Outcome outcome;
    outcome.row = QString("%1%2%3").arg(AnalysisMenuLabel[type], -22).arg(samples, -9).arg(comparison ? "Yes  " : "No   ");
    table.push_back(outcome);

    const QString name = QString("p%1_%2_%3").arg(type).arg(samples).arg(int(comparison));
    STEP(freshStudyProject(w, QDir(dir.path()), name, smallStudyCsv()));
    STEP(chooseAnalysis(*w, type, groupMode));
    if (groupMode == 1) STEP(chooseGroupingVariable("g"));
    STEP(draw(Middle(middleItem)));
    if (type == AnalysisType::Regularized) STEP(chooseRidgePenalties(*w));
    STEP(setBootstrap(*w, samples, comparison));
    STEP(runModel(*w, 0));

    const QString folder = QFileInfo(w->record().model_name_dir).absolutePath();
    QVERIFY(QDir().mkpath(folder + "/before"));
    STEP(exportResult(*w, folder + "/before"));
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    Control_DataBase saved;
    STEP(saveCloseAndReopen(w, &saved));
    QVERIFY(w->store() == saved);
    table.back().opens = true;

    QVERIFY(QDir().mkpath(folder + "/after"));
    STEP(exportResult(*w, folder + "/after"));
    const QMap<QString, QByteArray> before = filesIn(folder + "/before"), after = filesIn(folder + "/after");
    QVERIFY(!before.isEmpty());
    QCOMPARE(after.keys(), before.keys());
    for (const QString& file : before.keys()) QVERIFY2(after.value(file) == before.value(file), qPrintable(file));
    table.back().identical = true;
  }
};

QTEST_MAIN(WalkthroughRoundTripTest)
#include "test_walkthrough_round_trip.moc"
