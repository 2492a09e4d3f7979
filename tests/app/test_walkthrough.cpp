// One whole analysis on the main window, offscreen, the way a user walks it:
// a CSV file imported through the "New Model" window by a typed path, a model
// of three components drawn in the editor and specified in its dialogs, a run
// with the default options, save and reopen, the estimation options, a run
// through engine_basic, the Result tab, a comparison of two models of one
// bootstrap chain, save, close and reopen, and a mediation analysis on a model
// made current from the Result tab's model column.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them. With VELMORA_SHOTS naming a folder,
// every step leaves its picture there (walk-<step>.png).

#include "ChainStudy.h"
#include "AllWindows.h"
#include "CView.h"
#include "Commands.h"
#include "ComparisonWindow.h"
#include "Core.h"
#include "DialogWindows.h"
#include "EditorBinding.h"
#include "EditorDialogs.h"
#include "EditorWindows.h"
#include "ImportWindows.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "MemberDialog.h"
#include "New_Model.h"
#include "NumberText.h"
#include "PostWindows.h"
#include "Preference.h"
#include "ReportWindows.h"
#include "ResultReport.h"
#include "RunWindows.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"
#include "WindowHooks.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

// The first number of a stored table, however deeply nested.
double firstNumber(const Value& v) {
  return v.isList() && !v.asList().empty() ? firstNumber(v.asList().front()) : v.toDouble();
}

// The comparison lists show "number name": items are picked by their model number.
void select(QListWidget* list, const std::vector<int>& numbers) {
  list->clearSelection();
  for (int n : numbers) Model_comparison::itemOfModel(list, n)->setSelected(true);
}

}  // namespace

class WalkthroughTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const QString shots = qEnvironmentVariable("VELMORA_SHOTS");

  // Component centres in the diagram's world coordinates.
  const Point2 ability{66, 74}, effort{86, 54}, outcome{106, 74};

  void command(int code) { gestures::command(*w, code); }
  void shot(QWidget* window, const QString& step) {
    if (shots.isEmpty()) return;
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(window->grab().save(QDir(shots).filePath("walk-" + step + ".png")));
  }
  QString report() const { return w->Core_op->text_view->toPlainText(); }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    // The offscreen platform's own default is 12-point; a desktop's is 9-point,
    // and the pictures should show what a desktop shows.
    if (QGuiApplication::platformName() == "offscreen") QApplication::setFont(QFont("Sans Serif", 9));
    installProgramWindows(dir.path());
    // The program's own wiring leaves no window to a stand-in.
    const WindowHooks& h = windowHooks();
    for (bool set : {bool(h.New_Model), bool(h.FileSheet), bool(h.MissingValueCheckOption), bool(h.Select_Group),
                     bool(h.CView), bool(h.MinMap), bool(h.Preference), bool(h.Model_reg), bool(h.Model_reg_B),
                     bool(h.Model_comparison), bool(h.View_Model_Comparison), bool(h.ID_Effect_new),
                     bool(h.MD_Effect_new), bool(h.Descriptive_statistics), bool(h.DataMaker), bool(h.run_data),
                     bool(h.PrintError), bool(h.DeleteModel), bool(h.ShowData), bool(h.PrintData),
                     bool(h.ViewResult), bool(h.Sel_Output), bool(h.AdjustFontSize)})
      QVERIFY(set);

    w = startProgram();
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void importTheDataFile() {
    QFile csv(dir.filePath("study.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(chainStudyCsv().toUtf8());
    csv.close();

    command(Cmd::New);
    auto* d = openWindow<New_Model>();
    QVERIFY(d);
    d->locationField()->setText(dir.path());
    d->nameField()->setText("study");
    d->fileField()->setText(csv.fileName());  // typed, as a user pastes it
    QCOMPARE(d->delimiters()->currentText(), QString("Comma"));
    QVERIFY(d->okButton()->isEnabled());
    shot(d, "1-import");
    d->okButton()->click();
    settle();

    QCOMPARE(w->record().model_name, QString("study"));
    QCOMPARE(w->record().model_file_upper_data_all, (QStringList{"x1", "x2", "m1", "m2", "y1", "y2"}));
    QCOMPARE(int(w->record().model_file_lower_data_all.rows()), 60);
    QVERIFY(!openWindow<New_Model>());
    w->Core_op->Change_Menu_State(Tab::Data, w->record(), w->store());
    auto* table = w->findChild<QTableView*>("dataTable");
    QVERIFY(table);
    QCOMPARE(table->model()->rowCount(), 60);
    // A long number in a narrow column stays on one line, cut at its right.
    QVERIFY(!table->wordWrap());
    QCOMPARE(table->textElideMode(), Qt::ElideRight);
    shot(w.get(), "2-data");
  }

  void drawAndSpecifyTheModel() {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    for (Point2 at : {ability, effort, outcome}) click(*w, at);
    QCOMPARE(w->record().Construct_data.size(), std::size_t(3));

    command(Cmd::AddPath);
    drag(*w, ability, effort);
    drag(*w, effort, outcome);
    drag(*w, ability, outcome);
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));

    command(Cmd::MoveIndividually);
    specify(*w, ability, "Ability", {"x1", "x2"});
    specify(*w, effort, "Effort", {"m1", "m2"});
    specify(*w, outcome, "Outcome", {"y1", "y2"});
    const Model_DataBase& R = w->record();
    QCOMPARE(R.Construct_data[2][0].toText(), QString("Outcome"));
    QCOMPARE(R.Indicator_data.at(Value("m2"))[0][1].toInt(), 1);
    shot(w.get(), "3-model");
  }

  // The default options keep no bootstrap samples; such a project must reopen
  // with its results, from its file and from its backup.
  void runWithTheDefaultOptionsSaveAndReopen() {
    QCOMPARE(w->record().Estimation_data[EstimationSlot::ModelComparison].toInt(), 0);
    command(Cmd::Run);
    QCOMPARE(w->store().control_run_state.value(0), 1);
    QVERIFY(report().contains("Path coefficients"));
    command(Cmd::Save);
    const QString path = w->record().model_name_dir;
    const Control_DataBase saved = w->store();
    const QStringList shown = w->record().model_result;
    for (const QString& file : {path + "_backup", path}) {
      QVERIFY2(w->Core_op->openProjectFile(file), qPrintable(file));
      settle();
      QVERIFY(!windowTitled("Error") && !windowTitled("Warning"));
      QVERIFY(w->store() == saved);
      QCOMPARE(w->record().model_result, shown);
    }
    w->record().model_name_dir = path;  // the next saves go to the project, not its backup
    QCOMPARE(w->record().Construct_data.size(), std::size_t(3));
  }

  void setTheEstimationOptions() {
    command(Cmd::Preference);
    auto* options = openWindow<Preference>();
    QVERIFY(options);
    options->nameField->setText("Basic");
    options->bootstrapField->setText("200");
    options->comparisonYes->click();  // comparable models share their bootstrap samples
    shot(options, "4-options");
    options->applyButton->click();
    settle();
    QCOMPARE(w->record().Estimation_data[EstimationSlot::ModelName].toText(), QString("Basic"));
    QCOMPARE(w->record().Estimation_data[EstimationSlot::nbt].toInt(), 200);
    QCOMPARE(w->record().Estimation_data[EstimationSlot::ModelComparison].toInt(), 1);
  }

  void runAndReadTheResult() {
    command(Cmd::Run);
    QCOMPARE(w->store().control_run_state.value(0), 1);
    QCOMPARE(w->record().menu_state, int(Tab::Result));
    QVERIFY(report().contains("Path coefficients"));
    QVERIFY(report().contains("Ability\u2192Effort"));
    QVERIFY(report().contains("Number of bootstrap samples : 200"));
    // Every line is read whole without scrolling sideways.
    QCOMPARE(w->Core_op->text_view->horizontalScrollBar()->maximum(), 0);
    shot(w.get(), "5-result");
  }

  // A second model without the direct path, run on the same bootstrap samples.
  void compareTwoChainedModels() {
    STEP(copyCurrentModel(*w));
    QCOMPARE(w->store().control_number, 2);
    QCOMPARE(w->record().control_state, 1);
    // The copy is named anew, and "Apply all" shares its options but leaves each name.
    command(Cmd::Preference);
    auto* options = openWindow<Preference>();
    QVERIFY(options);
    options->nameField->setText("Reduced");
    options->applyAllButton->click();
    settle();
    for (int position : {0, 1}) {
      const Value& E = w->store().control_Estimation_data.at(w->store().ReturnKey(position));
      QCOMPARE(E[EstimationSlot::ModelName].toText(), QString(position == 0 ? "Basic" : "Reduced"));
      QCOMPARE(E[EstimationSlot::nbt].toInt(), 200);
    }
    QCOMPARE(w->record().Estimation_data[EstimationSlot::ModelName].toText(), QString("Reduced"));

    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    dropPath(*w, 0, 2);
    command(Cmd::Run);
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(1)), 1);
    const int key0 = w->store().ReturnKey(0), key1 = w->store().ReturnKey(1);
    QCOMPARE(w->store().control_post_ana_flag.at(key1)[1], w->store().control_post_ana_flag.at(key0)[1]);

    command(Cmd::ModelComparison);
    auto* cmp = openWindow<Model_comparison>();
    QVERIFY(cmp);
    // It opens over the main window, not at the screen's corner.
    QCOMPARE(cmp->frameGeometry().center(), w->frameGeometry().center());
    // Each model by its number and its own name, not the project's.
    const QString first = "1 Basic", second = "2 Reduced";
    QCOMPARE(cmp->models()->item(0)->text(), first);
    QCOMPARE(cmp->models()->item(1)->text(), second);
    select(cmp->models(), {1, 2});
    cmp->assign();
    QCOMPARE(cmp->compared()->item(1)->text(), second);
    QVERIFY(cmp->okButton()->isEnabled());
    cmp->fitBox()->setCurrentText("FIT");
    shot(cmp, "6-comparison");
    QVERIFY(cmp->run());
    settle();
    QCOMPARE(w->record().control_all_state, 1);
    QVERIFY(report().contains("Model comparison : FIT"));
    w->Core_op->text_view->moveCursor(QTextCursor::End);
    shot(w.get(), "6b-comparison-result");
    QVERIFY(report().contains(first) && report().contains(second));
    // One row, model 1 against model 2: the difference of their FIT values.
    const Control_DataBase& S = w->store();
    const Value& rows = S.control_result_model_comparison_row[2];
    QCOMPARE(int(rows.size()), 1);
    const QStringList row = rows[0].toTexts();
    QCOMPARE(row.mid(0, 2), (QStringList{first, second}));
    const double fit0 = firstNumber(S.control_run_output1.at(key0)[0]);
    const double fit1 = firstNumber(S.control_run_output1.at(key1)[0]);
    QVERIFY(fit0 > fit1);  // the direct path explains more
    QCOMPARE(row[2].toDouble(), roundedNumber(fit0 - fit1, 7));
    // The export labels each model by its own name too.
    const QString file = exportedFile(*w, dir.filePath("exports"), ModelComparisonChoice);
    QVERIFY2(file.contains("Model,Compared with,Difference") && file.contains(first + "," + second + ","),
             qPrintable(file));
  }

  // Save, close the program, start it anew and open the project: the same
  // diagrams, results and reports.
  void saveCloseAndReopen() {
    command(Cmd::Save);
    const QString path = w->record().model_name_dir;
    const Control_DataBase saved = w->store();
    const QStringList secondReport = saved.control_mdl_result.at(saved.ReturnKey(1));
    w.reset();  // the program ends; its closing question is the main window's own test
    w = startProgram();
    QVERIFY(w->Core_op->openProjectFile(path));
    settle();
    QVERIFY(w->store() == saved);
    QCOMPARE(w->store().control_number, 2);
    QCOMPARE(w->store().control_Construct_data.at(w->store().ReturnKey(1)).size(), std::size_t(3));
    QCOMPARE(w->store().control_Path_data.at(w->store().ReturnKey(1)).size(), std::size_t(2));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(makeCurrent(*w, 1));
    QCOMPARE(w->record().model_result, secondReport);
    QVERIFY(report().contains("Model Number : 2"));
    QVERIFY(report().contains("Number of bootstrap samples : 200"));
  }

  // The indirect effect of Ability on Outcome through Effort, in the first model,
  // made current from the model column after the second model was drawn last.
  void mediation() {
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    settle();
    QCOMPARE(w->record().Path_data.size(), std::size_t(2));  // the second model's drawing
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(makeCurrent(*w, 0));
    command(Cmd::Mediation);
    auto* m = openWindow<ID_Effect_new>();
    QVERIFY(m);
    QCOMPARE(m->windowTitle(), QString("Mediation Analysis"));
    STEP(choosePath(*m, 0, {"Ability", "Effort", "Outcome"}));
    shot(m, "7-mediation");
    m->run();
    settle();
    QVERIFY(!openWindow<ID_Effect_new>());
    QVERIFY(report().contains("Mediation analysis (Model : 1)"));
    // The effect is the product of the two stored path estimates of the first model.
    const Control_DataBase& S = w->store();
    const Value& paths = S.control_run_output1.at(S.ReturnKey(0))[10];
    auto estimate = [&](int from, int to) {
      for (const auto& row : paths.toRows())
        if (row[0] == 1 && row[1] == from && row[2] == to) return row[3];
      return std::nan("");
    };
    const double product = estimate(1, 2) * estimate(2, 3);
    QVERIFY(std::isfinite(product));
    const Value& rows = S.control_result_id_effect_row;
    QCOMPARE(rows[rows.size() - 2][0][0].toText(), QString::fromUtf8("Ability → Effort → Outcome"));
    QCOMPARE(rows[rows.size() - 2][0][1].toText().toDouble(), roundedNumber(product, 7));
    // The first model's own report ends with its mediation table.
    auto* first = w->findChild<QPushButton*>("model:1");
    QVERIFY(first);
    first->click();
    settle();
    QCOMPARE(w->record().control_all_state, 0);
    QVERIFY(report().contains("Ability \u2192 Effort \u2192 Outcome"));
    w->Core_op->text_view->moveCursor(QTextCursor::End);
    shot(w.get(), "8-mediation-result");
  }
};

QTEST_MAIN(WalkthroughTest)
#include "test_walkthrough.moc"
