// The mediation window on the main window after a real run of engine_basic:
// its table in the Result tab holds the products of the reported estimates,
// its export rows are stored, and a missing library stores nothing.
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "EffectWindowFixture.h"
#include "ExportFiles.h"
#include "FakeShell.h"
#include "Main.h"
#include "MediationWindow.h"
#include "NumberText.h"
#include "ReportWindows.h"
#include "RunFixture.h"
#include "RunWindows.h"
#include "WindowHooks.h"

#include <QTextEdit>

#include <cmath>

namespace {

QString engineFolder = VELMORA_FUNC_DIR;

Rows data(int groups) {
  Rows d;
  for (int i = 0; i < 90; ++i) {
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f2 = 0.6 * f1 + 0.5 * std::cos(1.3 * i);
    const double f3 = 0.5 * f2 + 0.2 * f1 + 0.4 * std::sin(2.9 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), f3 + 0.2 * std::sin(8.3 * i), f3 + 0.2 * std::cos(7.1 * i),
                 double(1 + i % groups)});
  }
  return d;
}

// F1 -> F2 -> F3 and F1 -> F3.
Project chainModel(int groups, int firstLoadtype = 1) {
  Project p = makeProject({"a", "b", "c", "d", "e", "f", "g"}, data(groups));
  addComponent(p.R, "F1", {"a", "b"}, firstLoadtype);
  addComponent(p.R, "F2", {"c", "d"});
  addComponent(p.R, "F3", {"e", "f"});
  addPath(p.R, 0, 1);
  addPath(p.R, 1, 2);
  addPath(p.R, 0, 2);
  if (groups > 1) setGroupColumn(p.R, 6);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  return p;
}

// Column 4 (the estimate) of the table row whose labels are (first, second) in the group.
double estimate(const Value& table, int first, int second, int group = 1) {
  for (const auto& row : table.toRows())
    if (row[0] == group && row[1] == first && row[2] == second) return row[3];
  return std::nan("");
}

double number(const Value& cell) { return cell.toText().toDouble(); }

// Three paths: F1 -> F2 -> F3, a -> F1 -> F2 and F1 alone.
void choosePaths(EffectSlotsWindow& w) {
  confirmCount(w, 0, "2");
  QVERIFY(pick(w, 0, 0, "F1") && pick(w, 0, 1, "F2") && pick(w, 0, 2, "F3"));
  confirmCount(w, 1, "2");
  QVERIFY(pick(w, 1, 0, "a", 0) && pick(w, 1, 1, "F1") && pick(w, 1, 2, "F2"));
  confirmCount(w, 2, "1");
  QVERIFY(pick(w, 2, 0, "F1"));
}

}  // namespace

class TestMediationRuns : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

 private slots:
  void initTestCase() {
    installRunWindows(windowHooks(), [this] { return scratchEnvironment(dir.path(), VELMORA_FUNC_DIR); });
    installReportWindows(windowHooks());
    installDefaultWindows(windowHooks());
    windowHooks().ID_Effect_new = [](AppShell& core, Model_DataBase& db, Control_DataBase& cdb) {
      auto* w = new ID_Effect_new(db, cdb, core, engineFolder);
      w->setAttribute(Qt::WA_DeleteOnClose);
      w->show();
    };
  }

  void tableOfProductsInTheResultTab() {
    Project p = chainModel(1);
    p.R.control_err_path = dir.path() + "/report.txt";
    p.S.control_flag_add["auto_save_flag"] = 0;
    Main main;
    main.record() = p.R;
    main.store() = p.S;
    main.initUI(main.record(), main.store());
    main.show();
    main.Core_op->Menu_Btn_Clicked(Cmd::Run, main.record(), main.store(), main.undoStack());
    QCOMPARE(main.store().control_run_state.value(0), 1);

    main.Core_op->Menu_Btn_Clicked(Cmd::Mediation, main.record(), main.store(), main.undoStack());
    auto* w = openWindow<ID_Effect_new>();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Mediation Analysis"));
    choosePaths(*w);
    w->run();
    QTRY_VERIFY(!openWindow<ID_Effect_new>());

    const Control_DataBase& S = main.store();
    const Value& tables = S.control_run_output1.at(0);
    const double b12 = estimate(tables[10], 1, 2), b23 = estimate(tables[10], 2, 3), wa1 = estimate(tables[8], 1, 1);
    QVERIFY(std::isfinite(b12) && std::isfinite(b23) && std::isfinite(wa1));

    // Date, title, one list of rows (one group: no group line), closing line.
    const Value& rows = S.control_result_id_effect_row;
    QCOMPARE(int(rows.size()), 4);
    QVERIFY(rows[0].toText().startsWith("Date : "));
    QCOMPARE(rows[1].toText(), QString("Mediation analysis (Model : 1)\n"));
    QCOMPARE(rows[3].toText(), QString(39, '=') + "\n");
    const Value& paths = rows[2];
    QCOMPARE(int(paths.size()), 3);
    QCOMPARE(paths[0][0].toText(), QString::fromUtf8("F1 → F2 → F3"));
    QCOMPARE(number(paths[0][1]), roundedNumber(b12 * b23, 7));
    QVERIFY(number(paths[0][2]) > 0);
    QVERIFY(number(paths[0][3]) <= number(paths[0][4]));
    QCOMPARE(paths[1][0].toText(), QString::fromUtf8("a → F1 → F2"));
    QCOMPARE(number(paths[1][1]), roundedNumber(wa1 * b12, 7));
    QCOMPARE(paths[2].toTexts(), (QStringList{"F1", "1.0", "0.0", "1.0", "1.0"}));
    QCOMPARE(S.control_result_id_effect_div.at(0), rows);

    // The model's export file lists the same rows under its header.
    const QString file = effectFileText(S.control_result_id_effect_div.at(0), false);
    QVERIFY(file.contains(QString::fromUtf8("F1,1.0,0.0,1.0,1.0,\n")));

    // The Result tab shows the project's report lines, the table with three decimals.
    QCOMPARE(main.record().menu_state, 2);
    QCOMPARE(main.record().control_all_state, 1);
    const QString shown = main.Core_op->text_view->toPlainText();
    QVERIFY(shown.contains("Mediation analysis (Model : 1)"));
    QVERIFY(shown.contains(QString::number(roundedNumber(b12 * b23, 3), 'f', 3)));
    QVERIFY(shown.contains("1.000"));
    QCOMPARE(main.record().result_id_effect, main.record().model_result_post_add);

    // Without the library: the "Error" window, and nothing more is stored.
    QTemporaryDir empty;
    engineFolder = empty.path();
    const QStringList report = S.control_mdl_all_result, ownResults = main.record().result_id_effect;
    main.Core_op->Menu_Btn_Clicked(Cmd::Mediation, main.record(), main.store(), main.undoStack());
    w = openWindow<ID_Effect_new>();
    QVERIFY(w);
    choosePaths(*w);
    w->run();
    QVERIFY(errorText().startsWith("The internal function failed to run."));
    QCOMPARE(S.control_mdl_all_result, report);
    QCOMPARE(int(S.control_result_id_effect_row.size()), 4);
    QCOMPARE(main.record().result_id_effect, ownResults);
    w->close();
    closeErrors();
    engineFolder = VELMORA_FUNC_DIR;
  }

  // Three groups: a group line and a table of every path per group.
  void everyGroupGetsItsTable() {
    RunBench bench(VELMORA_FUNC_DIR);
    Project p = chainModel(3);
    QCOMPARE(bench.run(p), RunOutcome::Stored);
    QCOMPARE(p.R.model_run_output_var.size(), std::size_t(3));
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
    choosePaths(w);
    w.run();
    QCOMPARE(shell.rebuilt, 1);
    const Value& rows = p.S.control_result_id_effect_row;
    // Date, title, then per group its line and its rows, then the closing line.
    QCOMPARE(int(rows.size()), 2 + 3 * 2 + 1);
    for (int g = 0; g < 3; ++g) {
      QCOMPARE(rows[std::size_t(2 + 2 * g)].toText(), QString("[Group %1]").arg(g + 1));
      const Value& paths = rows[std::size_t(3 + 2 * g)];
      QCOMPARE(int(paths.size()), 3);
      const Value& table = p.S.control_run_output1.at(0)[10];
      QCOMPARE(number(paths[0][1]), roundedNumber(estimate(table, 1, 2, g + 1) * estimate(table, 2, 3, g + 1), 7));
    }
    // Negative estimates are written as numbers, not guarded as formulas.
    const QString file = effectFileText(p.S.control_result_id_effect_div.at(0), false);
    QVERIFY(file.contains(",-"));
    QVERIFY(!file.contains("'"));
    const QString report = p.S.control_mdl_all_result.join("\n");
    QCOMPARE(report.count("[Group "), 3);
    QCOMPARE(report.count("<table"), 3);
  }

  // A canonical component has no loadings in the tables; the loading of c on
  // F2 is still found in its own row.
  void loadingsBesideACanonicalComponent() {
    RunBench bench(VELMORA_FUNC_DIR);
    Project p = chainModel(1, 0);
    QCOMPARE(bench.run(p), RunOutcome::Stored);
    const Value& tables = p.S.control_run_output1.at(0);
    QCOMPARE(int(tables[9].size()), 4);
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
    confirmCount(w, 0, "2");
    QVERIFY(pick(w, 0, 0, "F1") && pick(w, 0, 1, "F2") && pick(w, 0, 2, "c", 0));
    w.run();
    const Value& paths = p.S.control_result_id_effect_row[2];
    QCOMPARE(number(paths[0][1]), roundedNumber(estimate(tables[10], 1, 2) * estimate(tables[9], 2, 3), 7));
  }
};

QTEST_MAIN(TestMediationRuns)
#include "test_post_mediation_runs.moc"
