// Model comparison end to end: four models run through the real engine_basic,
// three of them on one shared bootstrap chain; the comparison window compares
// them with "All" and the view window exports the stored rows.
#include "ComparisonView.h"
#include "ComparisonWindow.h"

#include "FakeShell.h"
#include "NumberText.h"
#include "ResultReport.h"
#include "RunFixture.h"
#include "WindowHooks.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include <QtTest>

#include <cmath>
#include <map>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

// Three related latent variables, two indicators each.
Rows data() {
  Rows d;
  for (int i = 0; i < 80; ++i) {
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f2 = 0.6 * f1 + 0.5 * std::cos(1.3 * i);
    const double f3 = 0.4 * f1 + 0.3 * f2 + 0.6 * std::sin(2.9 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), f3 + 0.2 * std::sin(7.7 * i), f3 + 0.2 * std::cos(8.3 * i)});
  }
  return d;
}

// Components F1 {a, b}, F2 {c, d}, F3 {e, f} (or {e} only) with the given
// paths, "Model Comparison" on.
Model_DataBase model(const Model_DataBase& blank, const QString& name, const std::vector<std::pair<int, int>>& paths,
                     const QStringList& third = {"e", "f"}) {
  Model_DataBase R = blank;
  R.Estimation_data[EstimationSlot::ModelName] = name;  // the model's own name, not the project's
  addComponent(R, "F1", {"a", "b"});
  addComponent(R, "F2", {"c", "d"});
  addComponent(R, "F3", third);
  for (auto [from, to] : paths) addPath(R, from, to);
  R.Estimation_data[EstimationSlot::nbt] = 40;
  R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  return R;
}

// The td cells of every row of the HTML tables in a text.
std::vector<QStringList> tableRows(const QString& html) {
  std::vector<QStringList> rows;
  static const QRegularExpression tr("<tr>(.*?)</tr>"), td("<td>(.*?)</td>");
  for (auto r = tr.globalMatch(html); r.hasNext();) {
    QStringList cells;
    for (auto c = td.globalMatch(r.next().captured(1)); c.hasNext();) cells << c.next().captured(1);
    if (!cells.isEmpty()) rows.push_back(cells);
  }
  return rows;
}

// FIT, FITs, FITm as the model's result report shows them.
std::vector<double> reportedFits(const QStringList& report) {
  const int at = report.indexOf("\nModel fit measures");
  if (at < 0 || at + 1 >= report.size()) return {};
  const QStringList cells = tableRows(report[at + 1]).at(0);  // FIT, AFIT, FITs, FITm, ...
  return {cells[0].toDouble(), cells[2].toDouble(), cells[3].toDouble()};
}

std::vector<double> series(const Value& etc, int fit) {
  const auto& v = etc[std::size_t(fit)].asF32().data;
  return std::vector<double>(v.begin(), v.end());
}

double sd(const std::vector<double>& x) {
  double mean = 0, ss = 0;
  for (double v : x) mean += v;
  mean /= double(x.size());
  for (double v : x) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / double(x.size() - 1));
}

void chooseAndAssign(Model_comparison& w, const QStringList& numbers) {
  w.models()->clearSelection();
  for (const QString& n : numbers) Model_comparison::itemOfModel(w.models(), n.toInt())->setSelected(true);
  w.assign();
}

void chooseAndRemove(Model_comparison& w, const QStringList& numbers) {
  w.compared()->clearSelection();
  for (const QString& n : numbers) Model_comparison::itemOfModel(w.compared(), n.toInt())->setSelected(true);
  w.remove();
}

QStringList listTexts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

}  // namespace

class TestComparisonRuns : public QObject {
  Q_OBJECT
 private slots:
  void comparesChainedRunsAndExportsTheRows() {
    RunBench bench(EngineFolder);
    bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
      PRINTMDL(R, S, start, folder);
    };
    Project p = makeProject({"a", "b", "c", "d", "e", "f"}, data());
    // Models 1-3 differ in their paths only and share one chain; model 4
    // leaves out an indicator, so it draws samples of its own.
    const Model_DataBase blank = p.R;
    p.R = model(blank, "M1", {{0, 1}, {1, 2}});
    p.S.AddMdlDB(p.R, 0);
    addModelCopy(p, model(blank, "M2", {{0, 1}, {0, 2}, {1, 2}}));
    addModelCopy(p, model(blank, "M3", {{0, 2}, {1, 2}}));
    addModelCopy(p, model(blank, "M4", {{0, 1}, {1, 2}}, {"e"}));
    std::map<int, std::vector<double>> reported;  // model number -> FIT, FITs, FITm of its report
    for (int pos = 0; pos < 4; ++pos) {
      if (pos > 0) openModel(p, pos);
      QCOMPARE(bench.run(p, pos), RunOutcome::Stored);
      reported[pos + 1] = reportedFits(p.R.model_result);
      QCOMPARE(int(reported[pos + 1].size()), 3);
    }
    auto keyOf = [&](int number) { return p.S.ReturnKey(number - 1); };
    QVERIFY(reported[1][0] != reported[2][0]);  // the models really differ

    FakeShell shell;
    shell.r = &p.R;
    shell.s = &p.S;
    Model_comparison w(p.R, p.S, shell, EngineFolder);
    QCOMPARE(listTexts(w.models()), (QStringList{"1 M1", "2 M2", "3 M3", "4 M4"}));
    QCOMPARE(listTexts(w.comparability()), (QStringList{"a", "a", "a", "b"}));
    {
      // The option turned off after the runs, without a run: the runs still share their chain.
      Control_DataBase edited = p.S;
      Value options = edited.control_Estimation_data.at(keyOf(1));
      options[EstimationSlot::ModelComparison] = 0;
      edited.control_Estimation_data.insert(keyOf(1), options);
      Model_comparison later(p.R, edited, shell, EngineFolder);
      QCOMPARE(listTexts(later.comparability()), (QStringList{"a", "a", "a", "b"}));
    }
    chooseAndAssign(w, {"1", "2", "4"});
    QVERIFY(!w.okButton()->isEnabled());  // chains a, a, b
    chooseAndRemove(w, {"1", "4"});
    QVERIFY(!w.okButton()->isEnabled());  // one model
    chooseAndAssign(w, {"3"});
    QVERIFY(w.okButton()->isEnabled());
    chooseAndAssign(w, {"1"});  // re-added: goes to the end
    QCOMPARE(listTexts(w.compared()), (QStringList{"2 M2", "3 M3", "1 M1"}));
    QVERIFY(w.okButton()->isEnabled());

    const int reportLines = p.S.control_mdl_all_result.size();
    w.fitBox()->setCurrentText("All");
    QVERIFY(w.run());
    QCOMPARE(shell.rebuilt, 1);

    // The report lines: the closing line, then per fit measure its title, table and an empty line.
    const QStringList added = p.S.control_mdl_all_result.mid(reportLines);
    QCOMPARE(added.size(), 10);
    QCOMPARE(added[0], QString(48, '=') + "\n");
    const QStringList names{"FIT", "FITs", "FITm"};
    // Pairs by position in the compared list 2, 3, 1.
    const std::vector<std::pair<int, int>> pairs{{2, 3}, {2, 1}, {3, 1}};
    for (int f = 0; f < 3; ++f) {
      QCOMPARE(added[3 * f + 1], "Model comparison : " + names[f] + "\n");
      QCOMPARE(added[3 * f + 3], QString());
      const std::vector<QStringList> rows = tableRows(added[3 * f + 2]);
      QCOMPARE(int(rows.size()), 3);
      for (int j = 0; j < 3; ++j) {
        const auto [a, b] = pairs[std::size_t(j)];
        const QStringList& r = rows[std::size_t(j)];
        QCOMPARE(r.mid(0, 2), (QStringList{QString("%1 M%1").arg(a), QString("%1 M%1").arg(b)}));
        const double stored = p.S.control_run_output1.at(keyOf(a))[f][0].toDouble() -
                              p.S.control_run_output1.at(keyOf(b))[f][0].toDouble();
        // A difference that rounds to zero shows as 0.000, without a sign.
        const QString three = QString::number(stored, 'f', 3);
        QCOMPARE(r[2], three == "-0.000" ? QString("0.000") : three);
        // Reported estimates carry three decimals: their difference is off by at most one unit.
        QVERIFY2(std::abs(r[2].toDouble() - (reported[a][f] - reported[b][f])) <= 0.001 + 1e-9,
                 qPrintable(r.join(' ')));
        // The standard error is that of the paired difference of the shared series.
        std::vector<double> d = series(p.S.control_run_output2.at(keyOf(a)), f);
        const std::vector<double> sb = series(p.S.control_run_output2.at(keyOf(b)), f);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] -= sb[i];
        QCOMPARE(r[3], QString::number(sd(d), 'f', 3));
        QVERIFY(r[4].toDouble() <= r[5].toDouble());
        for (const QString& cell : r.mid(2)) QVERIFY(cell.contains(QRegularExpression("^-?\\d+\\.\\d{3}$")));
      }
    }
    QCOMPARE(p.S.control_result_model_comparison.size(), 11);  // date, three titled tables, closing line
    QCOMPARE(p.S.control_result_model_comparison.mid(1, 9), added.mid(1));
    QCOMPARE(p.R.result_model_comparison, p.S.control_result_model_comparison);
    // The tables show on the pages of the compared models 2, 3 and 1, not on
    // that of model 4, the current one, which is not compared.
    for (int number : {1, 2, 3}) QCOMPARE(p.S.PostLines(keyOf(number)), added);
    QVERIFY(p.R.model_result_post_add.isEmpty());
    Model_DataBase first = p.R;
    QCOMPARE(first.CallCDB(p.S, keyOf(1)), 1);
    QCOMPARE(first.model_result_post_add, added);

    // The export of the stored rows.
    View_Model_Comparison view(p.S, "proj", bench.dir.path());
    const QString path = bench.dir.filePath("proj_model_comp.csv");
    QVERIFY(view.exportTo(path));
    const QStringList lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 1 + 1 + 3 * 6 + 1 + 1);  // date, its empty line, tables, closing line, end
    QCOMPARE(lines[0] + "\n", p.S.control_result_model_comparison[0]);
    QCOMPARE(lines[1], QString());
    for (int f = 0; f < 3; ++f) {
      const int at = 2 + 6 * f;
      QCOMPARE(lines[at], "Model comparison : " + names[f]);
      QCOMPARE(lines[at + 1], QString());
      QCOMPARE(lines[at + 2], QString("Model,Compared with,Difference,SE,95%CI(L),95%CI(U)"));
      for (int j = 0; j < 3; ++j) {
        const auto [a, b] = pairs[std::size_t(j)];
        const QStringList cells = lines[at + 3 + j].split(',');
        QCOMPARE(cells.size(), 7);  // every value followed by ","
        QCOMPARE(cells.mid(0, 2), (QStringList{QString("%1 M%1").arg(a), QString("%1 M%1").arg(b)}));
        QCOMPARE(cells[6], QString());
        // The difference of the stored estimates to 7 places, as the result file writes numbers.
        QCOMPARE(cells[2].toDouble(), roundedNumber(p.S.control_run_output1.at(keyOf(a))[f][0].toDouble() -
                                                        p.S.control_run_output1.at(keyOf(b))[f][0].toDouble(),
                                                    7));
        QCOMPARE(QString::number(cells[3].toDouble(), 'f', 3), tableRows(added[3 * f + 2])[std::size_t(j)][3]);
      }
    }
    QCOMPARE(lines[20], QString(48, '='));
    QCOMPARE(lines[21], QString());
  }
};

QTEST_MAIN(TestComparisonRuns)
#include "test_post_comparison_runs.moc"
