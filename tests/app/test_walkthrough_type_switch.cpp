// A copied model switched to another analysis type, through the main window
// offscreen: the copy, with what the switch emptied drawn again, runs to the
// same results as the same model drawn fresh, for every switch between the
// types the Analysis menu offers (the RAVOD engine is not shipped). The runs
// draw no bootstrap sample: the engines' random streams run on from run to
// run, so two runs of one model draw different samples.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "Commands.h"
#include "Core.h"
#include "Main.h"
#include "MainGestures.h"
#include "ModelAddSub.h"
#include "RegularizationDialogs.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QPushButton>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

// 200 respondents in 20 groups of 10 (column g): enough groups for a
// multilevel run, rows enough per group for a groupwise one. A and W lead
// to B, B to C; two indicators each.
QString studyCsv() {
  QString text = "a1,a2,w1,w2,b1,b2,c1,c2,g\n";
  for (int i = 0; i < 200; ++i) {
    const int g = 1 + i / 10;
    const double shift = 0.4 * std::sin(1.7 * g);
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i) + shift;
    const double w = 0.5 * a + 0.6 * std::cos(1.1 * i) + 0.2 * std::sin(3.3 * i);
    const double b = 0.5 * a + 0.3 * w + 0.4 * std::sin(1.9 * i) - shift;
    const double c = 0.6 * b + 0.5 * std::cos(2.7 * i);
    const double x[8] = {a + 0.3 * std::sin(2.3 * i), a + 0.3 * std::cos(5.9 * i),
                         w + 0.3 * std::sin(7.7 * i), w + 0.3 * std::cos(4.9 * i),
                         b + 0.3 * std::sin(5.1 * i), b + 0.3 * std::cos(3.7 * i),
                         c + 0.3 * std::sin(4.3 * i), c + 0.3 * std::cos(6.9 * i)};
    QStringList row;
    for (double v : x) row << QString::number(v, 'f', 3);
    row << QString::number(g);
    text += row.join(',') + '\n';
  }
  return text;
}

// An entry of the Analysis menu: the type and, for a type with group
// choices, single (0) or multiple (1) groups.
struct Analysis {
  int type, groupMode;
};

const Analysis Choices[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {5, 1}};

QString choiceName(Analysis a) {
  return AnalysisMenuLabel[a.type] + (a.type == 3 || a.type == 4 ? QString() : a.groupMode ? " / multiple" : " / single");
}

}  // namespace

class WalkthroughTypeSwitchTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  const Point2 a{68, 50}, wl{68, 80}, b{104, 65}, c{130, 65}, middle{86, 65};

  void command(int code) { gestures::command(*w, code); }

  void choose(Analysis x) {
    STEP(chooseAnalysis(*w, x.type, x.groupMode));
    if (x.groupMode == 1) STEP(chooseGroupingVariable("g"));
    QCOMPARE(w->record().model_analysis_flag, x.type);
    QCOMPARE(w->record().group_var_idx == -1, x.groupMode == 0);
  }

  // A, W, B and C with their indicators and the paths A→B, W→B and B→C:
  // what every type keeps.
  void drawBase() {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    for (Point2 p : {a, wl, b, c}) STEP(click(*w, p));
    command(Cmd::AddPath);
    STEP(drag(*w, a, b));
    STEP(drag(*w, wl, b));
    STEP(drag(*w, b, c));
    command(Cmd::MoveIndividually);
    STEP(specify(*w, a, "A", {"a1", "a2"}));
    STEP(specify(*w, wl, "W", {"w1", "w2"}));
    STEP(specify(*w, b, "B", {"b1", "b2"}));
    STEP(specify(*w, c, "C", {"c1", "c2"}));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));
  }

  // What a switch of type empties or a type needs, drawn for the type: a
  // 2nd-order component of A and W leading to C, the term A x W leading to
  // B, or the penalties.
  void drawTypeItems(int type) {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    if (type == 1) {
      command(Cmd::AddHigherComponent);
      STEP(click(*w, middle));
      command(Cmd::MoveIndividually);
      STEP(specifyHigher(*w, middle, "H", {"A", "W"}));
      command(Cmd::AddPath);
      STEP(drag(*w, middle, c));
      QCOMPARE(w->record().Higher_Construct_data.size(), std::size_t(1));
    } else if (type == 5) {
      // One value per penalty: no cross-validation, whose folds are drawn.
      command(Cmd::RegularizationReg);
      auto* reg = openWindow<Model_reg>();
      QVERIFY(reg);
      if (!reg->ridgeBox->isChecked()) reg->ridgeBox->click();  // a copy keeps its source's penalty
      const char* grid[9] = {"0.5", "0.1", "0.5", "0", "0", "0", "0.2", "0.1", "0.2"};
      for (int i = 0; i < 9; ++i) reg->gridFields[std::size_t(i)]->setText(grid[i]);
      reg->kField->setText("3");
      QVERIFY(reg->okButton->isEnabled());
      reg->okButton->click();
      settle();
      QCOMPARE(w->record().run_input_add2[4].toInt(), 2);
    } else if (type == 3) {
      command(Cmd::AddInteraction);
      STEP(click(*w, middle));
      command(Cmd::MoveIndividually);
      STEP(specifyTerm(*w, middle, {"A", "W"}));
      command(Cmd::AddPath);
      STEP(drag(*w, middle, b));
      QCOMPARE(w->record().Interaction_data.size(), std::size_t(1));
    }
  }

  void runCurrent() { STEP(runModel(*w, w->record().control_state)); }

  // The stored outputs of the model `model` (0-based).
  QList<Value> outputsOf(int model) const {
    const Control_DataBase& S = w->store();
    const int key = S.ReturnKey(model);
    return {S.control_run_output0.value(key), S.control_run_output1.value(key), S.control_run_output2.value(key)};
  }

  // "new model" in the model column: an empty model of the project, made current.
  void newEmptyModel() {
    w->Core_op->AddModel(w->record(), w->store());
    auto* list = openWindow<ModelAddSub>();
    QVERIFY(list);
    list->mainButton->click();
    settle();
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void copySwitchedLikeFresh_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (int f = 0; f < int(std::size(Choices)); ++f)
      for (int t = 0; t < int(std::size(Choices)); ++t)
        if (f != t) QTest::newRow(qPrintable(choiceName(Choices[f]) + " -> " + choiceName(Choices[t]))) << f << t;
  }

  // Model 1 of the source type, run; model 2 its copy switched to the target
  // type, its emptied items drawn again, run; model 3 the target drawn fresh, run.
  void copySwitchedLikeFresh() {
    QFETCH(int, from);
    QFETCH(int, to);
    const Analysis source = Choices[from], target = Choices[to];
    STEP(freshStudyProject(w, QDir(dir.path()), QString("switch%1_%2").arg(from).arg(to), studyCsv()));
    STEP(choose(source));
    STEP(drawBase());
    STEP(drawTypeItems(source.type));
    STEP(setBootstrap(*w, 0));
    STEP(runCurrent());

    STEP(copyCurrentModel(*w));
    QCOMPARE(w->record().control_state, 1);
    STEP(choose(target));
    STEP(drawTypeItems(target.type));
    STEP(runCurrent());

    STEP(newEmptyModel());
    QCOMPARE(w->record().control_state, 2);
    STEP(choose(target));
    STEP(drawBase());
    STEP(drawTypeItems(target.type));
    STEP(setBootstrap(*w, 0));
    STEP(runCurrent());
    QVERIFY2(!w->Core_op->text_view->toPlainText().contains("failed to converge"),
             qPrintable(w->Core_op->text_view->toPlainText().left(600)));

    const QList<Value> copied = outputsOf(1), fresh = outputsOf(2);
    for (int e = 0; e < 3; ++e)
      for (std::size_t k = 0; k < std::max(copied[e].size(), fresh[e].size()); ++k)
        QVERIFY2(k < copied[e].size() && k < fresh[e].size() && copied[e][k] == fresh[e][k],
                 qPrintable(QString("output list %1, element %2").arg(e).arg(k)));
  }
};

QTEST_MAIN(WalkthroughTypeSwitchTest)
#include "test_walkthrough_type_switch.moc"
