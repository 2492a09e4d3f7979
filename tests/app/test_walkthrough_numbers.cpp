// Numbers the user reads, through the main window offscreen: Descriptive
// Statistics over the cells that hold data, a run whose observed sample did
// not converge (empty cells and a sentence, no table of zeros, in the report
// and the exports), and a penalty chosen at an end of its grid.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "Commands.h"
#include "Core.h"
#include "DescriptiveWindow.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "RegularizationDialogs.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

// The grades of two schools of 12 pupils; -9999 is the missing code.
const double Grades[24] = {7.5, 8, -9999, 6.25, 9,     7,   -9999, 10, 5.5,   8,     7.5, 6,
                           4,   9.5, -9999, 8.25, 7, 6.5, -9999, -9999, 9, 5, 7.75, 8};

// x and y, two indicators each, beside the grade and the school.
QString gradesCsv() {
  QString text = "x1,x2,y1,y2,grade,school\n";
  for (int i = 0; i < 24; ++i) {
    const double x = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i), y = 0.6 * x + 0.5 * std::cos(1.3 * i);
    const double v[4] = {x + 0.3 * std::sin(2.3 * i), x + 0.3 * std::cos(5.9 * i), y + 0.3 * std::sin(7.7 * i),
                         y + 0.3 * std::cos(4.9 * i)};
    QStringList row;
    for (double c : v) row << QString::number(c, 'f', 3);
    row << QString::number(Grades[i]) << QString::number(1 + i / 12);
    text += row.join(',') + '\n';
  }
  return text;
}

}  // namespace

class WalkthroughNumbersTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  const Point2 left{68, 65}, right{104, 65};

  QString report() const { return w->Core_op->text_view->toPlainText(); }
  QString reportHtml() const { return w->record().model_result.join(""); }
  void command(int code) { gestures::command(*w, code); }

  void freshProject(const QString& name) {
    STEP(freshStudyProject(w, QDir(dir.path()), name, gradesCsv()));
    QCOMPARE(int(w->record().model_file_lower_data_all.rows()), 24);
  }

  // X (x1, x2) leads to Y (y1, y2).
  void drawTwoComponents() {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    STEP(click(*w, left));
    STEP(click(*w, right));
    command(Cmd::AddPath);
    STEP(drag(*w, left, right));
    command(Cmd::MoveIndividually);
    STEP(specify(*w, left, "X", {"x1", "x2"}));
    STEP(specify(*w, right, "Y", {"y1", "y2"}));
  }

  QString exported(int choice) { return exportedFile(*w, dir.filePath("export"), choice); }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  // "Pre-Analysis › Descriptive Statistics" of the grade split by school:
  // every statistic is numpy's over the non-missing cells, on the screen and
  // in the export.
  void descriptiveStatisticsLeaveMissingCellsOut() {
    STEP(freshProject("grades"));
    QVERIFY(w->pre_ana_menu[0]->isEnabled());
    w->pre_ana_menu[0]->trigger();
    settle();
    auto* d = openWindow<Descriptive_statistics>();
    QVERIFY(d);
    QCOMPARE(d->missingField()->text(), QString("-9999"));
    QVERIFY(!d->missingField()->isEnabled());
    d->leftList()->findItems("school", Qt::MatchExactly).first()->setSelected(true);
    d->addSplit();
    d->leftList()->clearSelection();
    d->leftList()->findItems("grade", Qt::MatchExactly).first()->setSelected(true);
    d->addVariables();
    for (int c = 0; c < kDescriptiveCodes; ++c) d->statisticBox(c)->setChecked(true);
    QVERIFY(d->missingField()->isEnabled());

    // numpy over each school's non-missing grades (computed once): mean,
    // median, std (ddof 0), the counts, min, max, mean(z**3), mean(z**4) - 3.
    // The counts are whole numbers.
    const QStringList school1{"7.475", "7.5", "1.306", "10", "2", "5.5", "10.0", "0.318", "-0.647", "12"};
    const QStringList school2{"7.222", "7.75", "1.706", "9", "3", "4.0", "9.5", "-0.575", "-0.756", "12"};
    QTableWidget* t = d->table();
    QCOMPARE(t->rowCount(), 2 * (kDescriptiveCodes + 1));
    QCOMPARE(t->verticalHeaderItem(0)->text(), QString("[Group1(ID : 1.0)]"));
    for (int s = 0; s < 2; ++s)
      for (int c = 0; c < kDescriptiveCodes; ++c) {
        const int row = s * (kDescriptiveCodes + 1) + 1 + c;
        QCOMPARE(t->verticalHeaderItem(row)->text(), descriptiveLabel(c));
        QCOMPARE(t->item(row, 0)->text(), (s == 0 ? school1 : school2)[c]);
      }

    const QString path = dir.filePath("grades.csv");
    QVERIFY(d->exportTo(path));
    const QStringList lines = fileText(path).split('\n');
    QCOMPARE(lines.value(2), QString("Mean,7.475,"));
    QCOMPARE(lines.value(13), QString("Mean,7.222,"));
    d->close();
  }

  // One iteration is too few for the observed sample: the report says so
  // once, its fit measures, weights, loadings and paths show empty cells,
  // and neither the result file nor the score files hold a zero for a value.
  void observedSampleNotConvergedShowsNoTableOfZeros() {
    STEP(freshProject("observed"));
    STEP(drawTwoComponents());
    STEP(setIterationsAndBootstrap(*w, 1, 10));
    command(Cmd::Run);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    const QString sentence = "The observed sample did not converge, so no estimate, fit measure or score is shown: "
                             "the tables are left empty.";
    QVERIFY2(report().contains("The ALS algorithm failed to converge"), qPrintable(report().left(800)));
    QVERIFY2(report().contains(sentence), qPrintable(report().left(1500)));
    QVERIFY2(reportHtml().contains("<tr><td>FIT</td>") || reportHtml().contains("<th>FIT</th>"),
             qPrintable(reportHtml().left(1500)));
    // Every body cell of every table is empty: no digit between <td> and </td> but in a label.
    const QRegularExpression numberCell("<td>-?[0-9][^<]*</td>");
    QRegularExpressionMatchIterator it = numberCell.globalMatch(reportHtml());
    QStringList numbers;
    while (it.hasNext()) numbers << it.next().captured(0);
    QVERIFY2(numbers.isEmpty(), qPrintable(numbers.mid(0, 10).join(" ")));

    const QString file = exported(FullResultChoice);
    QVERIFY(file.contains(sentence));
    QVERIFY2(file.contains("\nFIT,,\n"), qPrintable(file.left(1500)));
    QVERIFY2(file.contains("\nx1,,,,,\n"), qPrintable(file));
    QVERIFY2(file.contains("\nX->Y,,,,,\n"), qPrintable(file));
    for (int choice : {StdChoice, UnstdChoice}) {
      const QStringList scores = exported(choice).split('\n');
      QVERIFY(scores.size() > 3);
      QCOMPARE(scores[2], QString("[1],,,"));  // the first row, no score of X or Y
    }
  }

  // Lasso over a weight grid of 0.2 and 0.4: either choice is an end of the
  // grid above 0, and the report and the result file say which; the single
  // loading penalty and the path grid from 0 get no such note at 0.
  void penaltyAtAnEndOfItsGridIsSaid() {
    STEP(freshProject("edge"));
    STEP(chooseAnalysis(*w, 5, 0));
    STEP(drawTwoComponents());
    command(Cmd::RegularizationReg);
    auto* reg = openWindow<Model_reg>();
    QVERIFY(reg);
    reg->lassoBox->click();
    const char* grid[9] = {"0.2", "0.2", "0.4", "0", "0", "0", "0", "0.1", "0.1"};
    for (int i = 0; i < 9; ++i) reg->gridFields[std::size_t(i)]->setText(grid[i]);
    reg->kField->setText("3");
    reg->okButton->click();
    settle();
    STEP(setIterationsAndBootstrap(*w, 100, 10));
    STEP(runModel(*w, 0));

    const QString text = report();
    const int at = text.indexOf("Lambda_weight: ");
    QVERIFY2(at >= 0, qPrintable(text.left(1500)));
    const QString line = text.mid(at, text.indexOf('\n', at) - at);
    const QString largest = "the chosen penalty is the largest in its grid; a wider grid may choose differently";
    const QString smallest =
        "the chosen penalty is the smallest in its grid; a grid reaching closer to 0 may choose differently";
    QVERIFY2(line == "Lambda_weight: 0.4 (" + largest + ")" || line == "Lambda_weight: 0.2 (" + smallest + ")",
             qPrintable(line));
    QVERIFY2(text.contains("Lambda_loading: 0.0\n"), qPrintable(text.left(1500)));
    const int path = text.indexOf("Lambda_path: ");
    const QString pathLine = text.mid(path, text.indexOf('\n', path) - path);
    QVERIFY2(pathLine == "Lambda_path: 0.0" || pathLine == "Lambda_path: 0.1 (" + largest + ")",
             qPrintable(pathLine));
    QVERIFY(exported(FullResultChoice).contains(line + "\n"));
  }
};

QTEST_MAIN(WalkthroughNumbersTest)
#include "test_walkthrough_numbers.moc"
