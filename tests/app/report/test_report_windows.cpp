// The report view, the export window and the score tables, offscreen.
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "ExportFiles.h"
#include "Main.h"
#include "ReportWindows.h"
#include "ResultReport.h"
#include "StoredFixture.h"
#include "WindowHooks.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>

#ifdef VELMORA_FUNC_DIR
#include "RunFixture.h"
#include "RunWindows.h"
#endif

namespace {

// Collects the score windows now on screen, for tests that hold no pointer to them. A closed
// window can stay among the top-level widgets until it is deleted, and one built without show() is
// hidden, so only visible ones count.
QList<Select_Print_Score*> scoreWindows() {
  QList<Select_Print_Score*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<Select_Print_Score*>(w); s && s->isVisible()) out << s;
  return out;
}

}  // namespace

// Qt Test runs the private slots as tests, in the order they are declared. They share one
// temporary folder, which the export test and the run test write into and which goes away with
// this object.
class TestReportWindows : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

 private slots:
  // Qt Test calls this after each test function, a failed one too, so score windows left open by
  // one test cannot add to the count in another. The loop walks a list of its own, so closing a
  // window does not disturb it.
  void cleanup() {
    for (Select_Print_Score* w : scoreWindows()) w->close();
  }

  // The third argument 0 opens the window for scores: of its seven boxes only 1 to 3 are offered.
  void scoreModeOffersTheThreeScoreChoices() {
    StoredProject p = storedBasicProject();
    Sel_Output w(p.R, p.S, 0);
    QCOMPARE(w.windowTitle(), QString("View Individual Scores"));
    // The window is never shown, so isVisible() would be false for every box; isHidden() tells the
    // boxes that were hidden on purpose from the rest.
    for (int i = 0; i < 7; ++i) QCOMPARE(!w.box(i)->isHidden(), i >= 1 && i <= 3);
    w.selectAll()->setChecked(true);
    for (int i = 0; i < 7; ++i) QCOMPARE(w.box(i)->isChecked(), i >= 1 && i <= 3);
    // The score windows opened here are not handed back, so they are counted through
    // scoreWindows(): one for each of the three ticked boxes.
    w.OBTN();
    QCOMPARE(scoreWindows().size(), 3);
  }

  void scoreTableShowsThreePlaceTextsUnderTheNames() {
    StoredProject p = storedBasicProject();
    Select_Print_Score w(p.R, p.S, 2, "Indicators' imputed scores");
    QTableWidget* t = w.table();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->columnCount(), 4);
    // A comma inside an indicator's name must stay in the header as it is.
    QCOMPARE(t->horizontalHeaderItem(3)->text(), QString("y,2"));
    QCOMPARE(t->verticalHeaderItem(1)->text(), QString("2"));
    QCOMPARE(t->item(0, 0)->text(), QString("0.123"));
    // Zero is shown as "0.0", not padded to three places, and the missing value below is shown as
    // "nan", not as an empty cell.
    QCOMPARE(t->item(1, 0)->text(), QString("0.0"));
    QCOMPARE(t->item(0, 3)->text(), QString("nan"));
    QCOMPARE(t->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
  }

  void exportModeWritesTheCheckedFiles() {
    StoredProject p = storedBasicProject();
    auto* w = new Sel_Output(p.R, p.S, 1);
    QCOMPARE(w->windowTitle(), QString("Export Result"));
    QVERIFY(!w->box(ModelComparisonChoice)->isEnabled());  // no comparison results in the project
    w->selectAll()->setChecked(true);
    // "Select all" passes over a disabled box, so the export below has no comparison file to
    // write.
    QVERIFY(!w->box(ModelComparisonChoice)->isChecked());
    QVERIFY(w->box(FullResultChoice)->isChecked() && w->box(ZImpChoice)->isChecked());
    w->OBTN(dir.path());
    // The kind goes into the middle of the name: "std" gives study_model1_std_ver0.csv.
    for (const char* kind : {"full_result", "std", "unstd", "z_imp"})
      QVERIFY(QFile::exists(dir.path() + QString("/study_model1_%1_ver0.csv").arg(kind)));
    QVERIFY(!QFile::exists(dir.path() + "/study_model_comparison_ver0.csv"));
  }

  // ShowData chooses between three sources: the main lines, the full lines when model_result_flag
  // is 1, and the project's lines when control_all_state is 1. The last wins although the flag is
  // still 1.
  void viewShowsTheReportAndTheFullResultOnRequest() {
    StoredProject p = storedBasicProject();
    // One call builds both versions of the report; they are put in the record because ShowData
    // takes its text from there.
    const ReportLines lines = buildReport(readReportModel(p.R, p.S), RunRecord{});
    p.R.model_result = lines.main;
    p.R.model_result_add = lines.full;
    QTextEdit view;
    ShowData(view, p.R, p.S);
    QVERIFY(view.toPlainText().contains("Path coefficients"));
    QVERIFY(view.toPlainText().contains("Skill\u2192Q<&>"));  // escaped in the table, shown as written
    // Only the full version has this section; without this check, finding it after the flag is set
    // would prove nothing.
    QVERIFY(!view.toPlainText().contains("Fornell-Larcker"));
    p.R.model_result_flag = 1;
    ShowData(view, p.R, p.S);
    QVERIFY(view.toPlainText().contains("Fornell-Larcker"));
    p.R.control_all_state = 1;
    p.S.control_mdl_all_result = QStringList{"only the project's lines"};
    ShowData(view, p.R, p.S);
    // Comparing the whole text also shows that each call replaces what the view held before.
    QCOMPARE(view.toPlainText(), QString("only the project's lines"));

    // 0 makes the text smaller and 1 makes it larger. Size 1 is the floor: it stays 1 on the way
    // down, then goes to 2.
    p.R.text_view_font_size = 1;
    AdjustFontSize(p.R, 0);
    QCOMPARE(p.R.text_view_font_size, 1);
    AdjustFontSize(p.R, 1);
    QCOMPARE(p.R.text_view_font_size, 2);
  }

  // Prose wraps to the view, so that a long line is read without scrolling
  // sideways; a line in columns of blanks (the engine's text report of a
  // run without bootstrap samples) keeps its columns on one line.
  void viewWrapsProseAndKeepsTheColumnsOfATextReport() {
    StoredProject p = storedBasicProject();
    p.R.model_result = QStringList{"9 of 100 bootstrap samples did not converge within 100 iterations; the standard errors "
                        "and intervals use the other 91. Raise \"Maximum Number of Iterations\" in \"Estimation "
                        "Options\" and run the model again.",
                        "         x1   0.1000   0.5000   0.9000   0.1000   0.5000   0.9000   0.1000   0.5000   0.9000"};
    p.R.model_result_flag = 0;
    QTextEdit view;
    // The view must be narrower than both lines; in a wide one each could fit on one line, and the
    // line counts below would tell nothing apart.
    view.resize(300, 200);
    view.show();
    ShowData(view, p.R, p.S);
    // Wrapping stays on for the whole view; a line in columns is exempted through the format of
    // its own block.
    QCOMPARE(view.lineWrapMode(), QTextEdit::WidgetWidth);
    const QTextBlock prose = view.document()->firstBlock();
    QVERIFY(!prose.blockFormat().nonBreakableLines());
    QVERIFY(prose.layout()->lineCount() > 1);
    QVERIFY(prose.next().blockFormat().nonBreakableLines());
    QCOMPARE(prose.next().layout()->lineCount(), 1);
  }

#ifdef VELMORA_FUNC_DIR
  // A run on the main window ends on the Result tab with its report.
  void resultTabAfterARun() {
    // The lambda reads the temporary folder through this, so the test object has to outlive the
    // installed hook.
    installRunWindows(windowHooks(), [this] {
      RunEnvironment env = scratchEnvironment(dir.path(), VELMORA_FUNC_DIR);
      env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
        PRINTMDL(R, S, start, folder);
      };
      return env;
    });
    installReportWindows(windowHooks());
    installDefaultWindows(windowHooks());

    // Sines and cosines in place of random numbers give the same data in every run. Row 0 has f =
    // 0.4, so x1 = 0.4, x2 = 0.5 and y1 = y2 = 0.2 + 1 = 1.2.
    Rows data;
    for (int i = 0; i < 60; ++i) {
      const double f = std::sin(0.9 * i) + 0.4 * std::cos(1.7 * i);
      data.push_back({f + 0.1 * std::sin(3.1 * i), f + 0.1 * std::cos(4.3 * i), 0.5 * f + std::cos(1.1 * i),
                      0.5 * f + std::cos(1.1 * i) + 0.1 * std::sin(7.7 * i)});
    }
    Project p = makeProject({"x1", "x2", "y1", "y2"}, data);
    addComponent(p.R, "Ability", {"x1", "x2"});
    addComponent(p.R, "Outcome", {"y1", "y2"});
    // Components are numbered in the order they were added, so 0 to 1 is the Ability to Outcome
    // path looked for at the end.
    addPath(p.R, 0, 1);
    p.R.Estimation_data[EstimationSlot::nbt] = 100;
    p.R.control_err_path = dir.path() + "/report.txt";
    p.S.control_flag_add["auto_save_flag"] = 0;
    Main w;
    // The window works on its own record and store. The fixture is copied in before initUI, and
    // the results are read from w, not from p.
    w.record() = p.R;
    w.store() = p.S;
    w.initUI(w.record(), w.store());
    w.resize(1280, 800);
    w.show();
    // The checks follow with no waiting, so they rely on the run being finished when this call
    // returns.
    w.Core_op->Menu_Btn_Clicked(Cmd::Run, w.record(), w.store(), w.undoStack());
    QCOMPARE(w.record().menu_state, 2);
    QVERIFY(w.record().model_result.join("").contains("Path coefficients"));
    QVERIFY(w.Core_op->text_view->toPlainText().contains("Ability\u2192Outcome"));
  }
#endif
};

// Widgets need a QApplication, which this macro creates. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReportWindows)
#include "test_report_windows.moc"
