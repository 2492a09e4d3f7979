// The comparison window offscreen: three stored models of chains a, a, b; OK
// only for one chain, and the rows stored after the call of test_dif.
#include "ComparisonWindow.h"
#include "FakeShell.h"

#include "AppShell.h"
#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "Value.h"
#include "WindowHooks.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

Value f32(const std::vector<float>& x) {
  Value::F32 a;
  a.shape = {std::int64_t(x.size())};
  a.data = x;
  return Value(std::move(a));
}

// A run model with the option on, its chain and its FIT series and estimate.
void addModel(Control_DataBase& cdb, int key, int chain, const std::vector<float>& fit, double estimate) {
  cdb.control_name.insert(key, QString("m%1").arg(key));
  Value est = Model_DataBase::defaultEstimationData();
  est[std::size_t(EstimationSlot::ModelComparison)] = Value(1);
  cdb.control_Estimation_data.insert(key, est);
  cdb.control_run_state.insert(key, 1);
  cdb.control_post_ana_flag.insert(key, Value::list({1, chain}));
  cdb.control_run_output1.insert(key, Value::list({Value::list({estimate}), Value(0.0), Value(0.0)}));
  cdb.control_run_output0.insert(key, Value::list({Value::list({1})}));  // the observed flag alone
  cdb.control_run_output2.insert(key, Value::list({f32(fit), f32(fit), f32(fit)}));
}

// Items show "number name"; they are picked by their model number.
void select(QListWidget* list, const QStringList& numbers) {
  list->clearSelection();
  for (const QString& n : numbers) Model_comparison::itemOfModel(list, n.toInt())->setSelected(true);
}

}  // namespace

class TestComparisonWindow : public QObject {
  Q_OBJECT
 private slots:
  void comparesOneChainAndStoresTheRows() {
    Model_DataBase db;
    Control_DataBase cdb;
    addModel(cdb, 0, 1, {1, 2, 3, 4}, 0.75);
    addModel(cdb, 1, 1, {0, 0, 0, 0}, 0.5);
    addModel(cdb, 2, 2, {5, 5, 5, 5}, 0.1);
    FakeShell shell;
    Model_comparison w(db, cdb, shell, ENGINE_FOLDER);
    QCOMPARE(w.windowTitle(), QString("Model Comparison"));
    QVERIFY(!w.okButton()->isEnabled());

    select(w.models(), {"1", "2", "3"});
    w.assign();
    QCOMPARE(w.compared()->count(), 3);
    QVERIFY(!w.okButton()->isEnabled());  // chains a, a, b
    select(w.compared(), {"3"});
    w.remove();
    QVERIFY(w.okButton()->isEnabled());

    w.fitBox()->setCurrentText("FIT");
    QVERIFY(w.run());
    QCOMPARE(shell.rebuilt, 1);
    QCOMPARE(db.menu_state, 2);
    QCOMPARE(db.control_all_state, 1);

    const Value& out = cdb.control_result_model_comparison_row;
    QCOMPARE(int(out.size()), 4);  // date, title, rows, closing line
    QVERIFY(out[std::size_t(0)].toText().startsWith("Date : "));
    QCOMPARE(out[std::size_t(1)].toText(), QString("Model comparison : FIT\n"));
    QCOMPARE(out[std::size_t(3)].toText(), QString(48, '='));
    const Value& rows = out[std::size_t(2)];
    QCOMPARE(int(rows.size()), 1);
    const QStringList row = rows[std::size_t(0)].toTexts();
    QCOMPARE(row.mid(0, 3), (QStringList{"1", "2", "0.25"}));
    QVERIFY(qAbs(row[3].toDouble() - 1.2909944487) < 1e-6);  // SD of 1, 2, 3, 4

    // The closing line, then the title, the table and an empty line, each an entry.
    QCOMPARE(cdb.control_mdl_all_result.size(), 4);
    QCOMPARE(cdb.control_mdl_all_result[1], QString("Model comparison : FIT\n"));
    QVERIFY(cdb.control_mdl_all_result[2].startsWith("<style>"));
    QCOMPARE(cdb.control_mdl_all_result[3], QString());
    QCOMPARE(cdb.control_result_model_comparison.size(), 5);
    QCOMPARE(db.result_model_comparison, cdb.control_result_model_comparison);
  }
  // One usable sample gives an SD over one value: the rows keep the
  // difference, with no standard error or interval, and a line says why.
  void fewerThanTwoSamplesGiveNoStandardError_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("flagged");
    QTest::newRow("one sample converged in both") << 4 << true;
    QTest::newRow("a series of one sample") << 1 << false;
  }
  void fewerThanTwoSamplesGiveNoStandardError() {
    QFETCH(int, samples);
    QFETCH(bool, flagged);
    Model_DataBase db;
    Control_DataBase cdb;
    addModel(cdb, 0, 1, std::vector<float>(std::size_t(samples), 1.f), 0.75);
    addModel(cdb, 1, 1, std::vector<float>(std::size_t(samples), 0.f), 0.5);
    for (int key : {0, 1}) cdb.control_Estimation_data[key][std::size_t(EstimationSlot::nbt)] = Value(samples);
    if (flagged) {
      cdb.control_run_output0.insert(0, Value::list({Value::list({1, 0, 1, 1, 0})}));
      cdb.control_run_output0.insert(1, Value::list({Value::list({1, 1, 1, 0, 0})}));
    }
    FakeShell shell;
    Model_comparison w(db, cdb, shell, ENGINE_FOLDER);
    select(w.models(), {"1", "2"});
    w.assign();
    w.fitBox()->setCurrentText("FIT");
    QVERIFY(w.run());
    const QString note = "The comparison cannot give a standard error or an interval: it needs at least 2 bootstrap "
                         "samples that converged in every compared model, and has 1.";
    const Value& out = cdb.control_result_model_comparison_row;
    QCOMPARE(int(out.size()), 5);  // date, title, note, rows, closing line
    QCOMPARE(out[std::size_t(2)].toText(), note);
    QCOMPARE(out[std::size_t(3)][std::size_t(0)].toTexts(), (QStringList{"1", "2", "0.25", "", "", ""}));
    QVERIFY(cdb.control_mdl_all_result.contains(note));
    const QString report = cdb.control_mdl_all_result.join("");
    QVERIFY(report.contains("<td>0.250</td><td></td><td></td><td></td>"));
    QVERIFY2(!report.contains("nan"), qPrintable(report));
    QVERIFY(!report.contains("samples that converged in every compared model."));
  }
  // Neither a missing library nor series of different lengths stores anything;
  // each gets its own message.
  void refusesWithItsMessageAndStoresNothing_data() {
    QTest::addColumn<bool>("unequal");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::newRow("unequal series") << true << QString(ENGINE_FOLDER)
        << QString("The chosen models have bootstrap series of different lengths and cannot be compared.");
    QTest::newRow("missing library") << false << QString("/nonexistent-engine-folder")
        << QString("The internal function failed to run.");
  }
  void refusesWithItsMessageAndStoresNothing() {
    QFETCH(bool, unequal);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    Model_DataBase db;
    Control_DataBase cdb;
    addModel(cdb, 0, 1, {1, 2, 3, 4}, 0.75);
    addModel(cdb, 1, 1, unequal ? std::vector<float>{0, 0, 0} : std::vector<float>{0, 0, 0, 0}, 0.5);
    QStringList shownErrors;
    auto saved = windowHooks().PrintError;
    windowHooks().PrintError = [&](AppShell&, const QStringList& e) { shownErrors << e; };
    FakeShell shell;
    Model_comparison w(db, cdb, shell, folder);
    select(w.models(), {"1", "2"});
    w.assign();
    QVERIFY(w.okButton()->isEnabled());
    w.fitBox()->setCurrentText("FIT");
    const bool ran = w.run();
    windowHooks().PrintError = saved;
    QVERIFY(!ran);
    QCOMPARE(shownErrors, QStringList{message});
    QCOMPARE(shell.rebuilt, 0);
    QCOMPARE(cdb.control_mdl_all_result.size(), 0);
    QCOMPARE(cdb.control_result_model_comparison.size(), 0);
  }
};

QTEST_MAIN(TestComparisonWindow)
#include "test_post_comparison_window.moc"
