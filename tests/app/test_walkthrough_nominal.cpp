// A nominal indicator as a researcher meets it in the main window,
// offscreen: age bands coded 10, 20 and 30 in a nonlinear analysis. Taken
// first as nominal by mistake, a continuous score is named with its first
// code before anything runs; the bands then run as categories, and the
// report, a save, a close, an open and the exports agree.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "Commands.h"
#include "Core.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "MemberDialog.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

using namespace gestures;

namespace {

constexpr int Samples = 60;

// X (x1..x3) leads to F1 (y1, y2 and the age band) and both to F2
// (z1..z3); the older pupils score lower on F1, so the bands' codes run
// against it.
QString bandsCsv() {
  std::mt19937 random(20261218);
  std::normal_distribution<double> normal;
  QString text = "x1,x2,x3,y1,y2,band,z1,z2,z3\n";
  for (int r = 0; r < 150; ++r) {
    const double x = normal(random), f1 = 0.5 * x + normal(random), f2 = 0.3 * x + 0.4 * f1 + normal(random);
    const double age = -0.8 * f1 + normal(random);
    QStringList row;
    for (double c : {x, x, x, f1, f1}) row << QString::number(c + 0.6 * normal(random), 'f', 3);
    row << QString::number(age < -0.5 ? 10 : age < 0.5 ? 20 : 30);
    for (int k = 0; k < 3; ++k) row << QString::number(f2 + 0.6 * normal(random), 'f', 3);
    text += row.join(',') + '\n';
  }
  return text;
}

}  // namespace

class WalkthroughNominalTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  const Point2 first{68, 65}, second{86, 50}, third{104, 65};

  QString exported(int choice, const QString& sub) { return exportedFile(*w, dir.filePath(sub), choice); }

  // In the component's window at `at`: the member's indicator type, by a
  // click on the member, the type's radio and its OK, then the window's OK.
  void setType(Point2 at, const QString& member, int type) {
    doubleClick(*w, at);
    auto* d = openWindow<Admin_Const>();
    QVERIFY(d);
    const QList<QListWidgetItem*> items = d->memberList->findItems(member, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    QTest::mouseClick(d->memberList->viewport(), Qt::LeftButton, {}, d->memberList->visualItemRect(items[0]).center());
    QVERIFY(d->typeRadios[type] && d->typeRadios[type]->isEnabled());
    d->typeRadios[type]->click();
    d->typeOk->click();
    d->okButton->click();
    settle();
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void bandsRunAsCategoriesAndAScoreIsNamed() {
    STEP(freshStudyProject(w, QDir(dir.path()), "bands", bandsCsv()));
    STEP(chooseAnalysis(*w, AnalysisType::Nonlinear, 0));
    STEP(drawTriangle(*w, {first, second, third}, {"X", "F1", "F2"},
                      {{"x1", "x2", "x3"}, {"y1", "y2", "band"}, {"z1", "z2", "z3"}}));
    STEP(setBootstrap(*w, Samples));

    // y2 taken as nominal: its first code, row 1's, is no whole number.
    STEP(setType(second, "y2", 1));
    command(*w, Cmd::Run);
    const QString refusal = messagesShown();
    QVERIFY2(refusal.contains("The nominal indicator \"y2\" holds the code"), qPrintable(refusal));
    QVERIFY2(refusal.contains("which is not a whole number"), qPrintable(refusal));
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && t->windowTitle() == "Error") {
        QVERIFY(t->isModal());
        if (auto* ok = t->findChild<QPushButton*>("ok")) ok->click();
      }
    settle();
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(0)), 0);

    STEP(setType(second, "y2", 0));
    STEP(setType(second, "band", 1));
    STEP(runModel(*w, 0));
    // Weights: [group, indicator, component, estimate, SE, 2.5 %, 97.5 %];
    // the bands' weight inside its own interval.
    const Rows weights = w->store().control_run_output1.at(w->store().ReturnKey(0))[8].toRows();
    bool seen = false;
    for (const auto& r : weights)
      if (r.size() >= 7 && r[1] == 6) {
        seen = true;
        QVERIFY2(r[5] <= r[3] && r[3] <= r[6], qPrintable(QString("%1 outside %2 .. %3").arg(r[3]).arg(r[5]).arg(r[6])));
      }
    QVERIFY(seen);
    QVERIFY(w->record().model_result.join("\n").contains("band"));

    const QString before = exported(FullResultChoice, "before");
    QVERIFY(before.contains("band"));
    STEP(saveCloseAndReopen(w));
    QCOMPARE(exported(FullResultChoice, "after"), before);
  }
};

QTEST_MAIN(WalkthroughNominalTest)
#include "test_walkthrough_nominal.moc"
