// Bootstrap samples that did not converge, as the user meets them in the
// main window, offscreen: a multilevel run on groups of five rows, whose
// report says how many samples failed and what to try; a model comparison
// and a mediation analysis that say how many samples they used; then save,
// close, start anew, open and export: the same lines and figures. A run in
// which no sample converged shows no prediction error; a mediation on a run
// without samples is refused.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "ChainStudy.h"
#include "Commands.h"
#include "ComparisonWindow.h"
#include "Core.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "Preference.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

constexpr int Samples = 90;  // the multilevel run's: about 6 % of them do not settle
constexpr int ChainSamples = 20;  // the two compared models'

// 40 clusters of 5 rows: X (x1..x3) leads to Y1 (y1..y3), both to Y2
// (y4..y6), with a cluster effect on every construct. A bootstrap sample of
// such a cluster often holds only two or three distinct rows.
QString clustersCsv() {
  QString text = "x1,x2,x3,y1,y2,y3,y4,y5,y6,g\n";
  for (int i = 0; i < 200; ++i) {
    const int g = 1 + i / 5;
    const double u = 0.5 * std::sin(1.3 * g), v = 0.4 * std::cos(2.9 * g);
    const double x = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i) + u;
    const double y1 = 0.5 * x + 0.5 * std::cos(1.1 * i) + v;
    const double y2 = 0.4 * x + 0.4 * y1 + 0.4 * std::sin(1.9 * i) - u;
    const double c[3] = {x, y1, y2};
    QStringList row;
    for (int k = 0; k < 9; ++k) row << QString::number(c[k / 3] + 0.3 * std::sin((3.1 + k) * i + k), 'f', 3);
    row << QString::number(g);
    text += row.join(',') + '\n';
  }
  return text;
}

// 20 clusters of 4 rows (the fewest a multilevel run takes) in the
// clusters' model: with 3 iterations no bootstrap sample settles.
QString tinyClustersCsv() {
  const QStringList lines = clustersCsv().split('\n');
  QString text = lines[0] + '\n';
  for (int i = 0; i < 80; ++i) {
    QStringList row = lines[1 + i].split(',');
    row.last() = QString::number(1 + i / 4);
    text += row.join(',') + '\n';
  }
  return text;
}

// IniOutputs element 0 as an engine that keeps per-sample flags fills it.
Value flagsFailing(int samples, const std::vector<int>& failed) {
  Value flags = Value::list({1});
  for (int b = 1; b <= samples; ++b)
    flags.append(Value(std::find(failed.begin(), failed.end(), b) == failed.end() ? 1 : 0));
  return flags;
}

// A stored series (single precision) as doubles; the row `row` of a rows x samples matrix.
std::vector<double> seriesRow(const Value& v, std::size_t row) {
  const Value::F32& a = v.asF32();
  const std::size_t rows = a.shape.size() == 2 ? std::size_t(a.shape[0]) : 1, samples = a.data.size() / rows;
  std::vector<double> out;
  for (std::size_t k = 0; k < samples; ++k) out.push_back(a.data[row + k * rows]);
  return out;
}

double deviation(const std::vector<double>& x, int divisorLess) {
  double mean = 0, squares = 0;
  for (double v : x) mean += v;
  mean /= double(x.size());
  for (double v : x) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / double(int(x.size()) - divisorLess));
}

}  // namespace

class WalkthroughConvergenceTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  const Point2 first{68, 65}, second{86, 50}, third{104, 65};

  QString report() const { return w->Core_op->text_view->toPlainText(); }
  void command(int code) { gestures::command(*w, code); }
  int key(int model) const { return w->store().ReturnKey(model); }

  void drawThreeComponents(const QStringList& names, const std::vector<QStringList>& indicators) {
    STEP(drawTriangle(*w, {first, second, third}, names, indicators));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));
  }

  void runIt(int model) { runModel(*w, model); }

  // "Export Result" of the current model into a fresh folder: the files by choice.
  QString exported(int choice) { return exportedFile(*w, dir.filePath("export"), choice); }

  // Save, end the program, start it anew and open the project: the store as saved.
  void saveCloseAndReopen() {
    Control_DataBase saved;
    STEP(gestures::saveCloseAndReopen(w, &saved));
    QVERIFY(w->store() == saved);
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
  }

  void makeCurrent(int model) { gestures::makeCurrent(*w, model); }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  // With Main's default options (100 iterations, tolerance 0.0001) some
  // bootstrap samples of groups of five rows do not settle: the report says
  // how many, that the summaries use the others, and why and what to try.
  void multilevelRunSaysWhichSamplesDidNotConverge() {
    STEP(freshStudyProject(w, QDir(dir.path()), "clusters", clustersCsv()));
    STEP(chooseAnalysis(*w, 4, 1));
    STEP(chooseGroupingVariable("g"));
    STEP(drawThreeComponents({"X", "Y1", "Y2"}, {{"x1", "x2", "x3"}, {"y1", "y2", "y3"}, {"y4", "y5", "y6"}}));
    STEP(setBootstrap(*w, Samples));
    STEP(runIt(0));

    const Value& flags = w->store().control_run_output0.at(key(0))[0];
    if (flags.size() == 1) QSKIP("The multilevel engine keeps no flag per bootstrap sample yet.");
    QCOMPARE(int(flags.size()), 1 + Samples);
    QCOMPARE(flags[0].toInt(), 1);  // the observed sample converged
    int failed = 0;
    for (std::size_t b = 1; b < flags.size(); ++b) failed += flags[b].toInt() == 0;
    QVERIFY2(failed * 20 > Samples && failed < Samples, qPrintable(QString::number(failed)));
    const QString line = QString("%1 of %2 bootstrap samples did not converge within 100 iterations; the standard "
                                 "errors and intervals use the other %3.")
                             .arg(failed)
                             .arg(Samples)
                             .arg(Samples - failed);
    QVERIFY2(report().contains(line), qPrintable(report().left(1500)));
    QVERIFY(report().contains("The likely cause is groups too small to resample"));
    // The line and its advice are read whole without scrolling sideways: they wrap to the view.
    settle();
    QTextEdit* view = w->Core_op->text_view;
    QVERIFY(view->isVisible());
    const QTextCursor found = view->document()->find(line);
    QVERIFY(!found.isNull());
    QVERIFY(found.block().layout()->lineCount() > 1);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QVERIFY(report().contains("Raise \"Maximum Number of Iterations\" in \"Estimation Options\""));
    // The summaries over the samples that settled are numbers.
    const std::vector<double> fit = w->store().control_run_output1.at(key(0))[0].toNumbers();
    for (double x : fit) QVERIFY(std::isfinite(x));

    QVERIFY(exported(FullResultChoice).contains(line));
    STEP(saveCloseAndReopen());
    QVERIFY(report().contains(line));
    QVERIFY(exported(FullResultChoice).contains(line));
  }

  // Two models of one chain whose runs left different samples unconverged
  // (the flags as their engine stores them): the comparison pairs the
  // samples that converged in both, the mediation uses those of its model.
  void postAnalysisSaysHowManySamplesItUsed() {
    STEP(freshStudyProject(w, QDir(dir.path()), "chain", chainStudyCsv()));
    STEP(drawThreeComponents({"Ability", "Effort", "Outcome"}, {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    STEP(setComparableBootstrap(*w, ChainSamples));
    STEP(runIt(0));
    STEP(copyCurrentModel(*w));
    dropPath(*w, 0, 2);
    STEP(runIt(1));
    Control_DataBase& S = w->store();
    S.control_run_output0[key(0)][0] = flagsFailing(ChainSamples, {3, 7});
    S.control_run_output0[key(1)][0] = flagsFailing(ChainSamples, {7, 11});
    const std::vector<int> pairedFailed{3, 7, 11}, ownFailed{3, 7};
    auto kept = [](const std::vector<double>& x, const std::vector<int>& failed) {
      std::vector<double> out;
      for (std::size_t k = 0; k < x.size(); ++k)
        if (std::find(failed.begin(), failed.end(), int(k) + 1) == failed.end()) out.push_back(x[k]);
      return out;
    };

    command(Cmd::ModelComparison);
    auto* cmp = openWindow<Model_comparison>();
    QVERIFY(cmp);
    for (int n : {1, 2}) Model_comparison::itemOfModel(cmp->models(), n)->setSelected(true);
    cmp->assign();
    cmp->fitBox()->setCurrentText("FIT");
    QVERIFY(cmp->run());
    settle();
    const QString pairedLine = "The standard errors and intervals use the 17 of 20 bootstrap samples that converged "
                               "in every compared model.";
    QVERIFY2(report().contains(pairedLine), qPrintable(report().right(800)));
    // The SE of the difference is that of the paired samples' differences.
    std::vector<double> differences;
    const auto fit0 = seriesRow(S.control_run_output2.at(key(0))[0], 0);
    const auto fit1 = seriesRow(S.control_run_output2.at(key(1))[0], 0);
    for (std::size_t k = 0; k < fit0.size(); ++k) differences.push_back(fit0[k] - fit1[k]);
    const Value& comparisonRows = S.control_result_model_comparison_row;
    const QString comparisonSe = comparisonRows[comparisonRows.size() - 2][0][3].toText();
    // Written to 7 places, as the result file writes numbers.
    QVERIFY(std::abs(comparisonSe.toDouble() - deviation(kept(differences, pairedFailed), 1)) <= 0.5e-7 + 1e-15);

    STEP(makeCurrent(0));
    STEP(mediate(*w, {"Ability", "Effort", "Outcome"}));
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    const QString ownLine = "The standard errors and intervals use the 18 of 20 bootstrap samples that converged.";
    QVERIFY2(report().contains(ownLine), qPrintable(report().right(800)));
    // The SE of the indirect effect: the products of the two paths' replicates over the samples that converged.
    const Rows pathTable = S.control_run_output1.at(key(0))[10].toRows();
    std::size_t ab = 0, bc = 0;
    for (std::size_t r = 0; r < pathTable.size(); ++r) {
      if (pathTable[r][1] == 1 && pathTable[r][2] == 2) ab = r;
      if (pathTable[r][1] == 2 && pathTable[r][2] == 3) bc = r;
    }
    const auto first = seriesRow(S.control_run_output2.at(key(0))[8], ab);
    const auto then = seriesRow(S.control_run_output2.at(key(0))[8], bc);
    std::vector<double> products;
    for (std::size_t k = 0; k < first.size(); ++k) products.push_back(first[k] * then[k]);
    const Value& effectRows = S.control_result_id_effect_row;
    const QString effectSe = effectRows[effectRows.size() - 2][0][2].toText();
    QVERIFY(std::abs(effectSe.toDouble() - deviation(kept(products, ownFailed), 0)) <= 0.5e-7 + 1e-15);
    QVERIFY(std::abs(effectSe.toDouble() - deviation(products, 0)) > 1e-9);  // the left-out samples mattered

    STEP(saveCloseAndReopen());
    STEP(makeCurrent(0));
    const QString all = w->store().control_mdl_all_result.join("\n");
    QVERIFY(all.contains(pairedLine));
    QVERIFY(all.contains(ownLine));
    const QString comparisonFile = exported(ModelComparisonChoice);
    QVERIFY2(comparisonFile.contains(pairedLine + "\n"), qPrintable(comparisonFile));
    QVERIFY(comparisonFile.contains("," + comparisonSe + ","));
    const QString mediationFile = exported(IdEffectChoice);
    QVERIFY2(mediationFile.contains(ownLine + "\n"), qPrintable(mediationFile));
    QVERIFY(mediationFile.contains("," + effectSe + ","));
  }

  // A run in which no bootstrap sample converged: the engine leaves OPE,
  // OPEs and OPEm at 0, which would read as a perfect prediction. The fit
  // table and the result file show no value, nor do the standard errors and
  // intervals of the estimates, and the note says why; also after save and reopen.
  void noConvergedSampleShowsNoPredictionError() {
    STEP(freshStudyProject(w, QDir(dir.path()), "tiny", tinyClustersCsv()));
    STEP(chooseAnalysis(*w, 4, 1));
    STEP(chooseGroupingVariable("g"));
    STEP(drawThreeComponents({"X", "Y1", "Y2"}, {{"x1", "x2", "x3"}, {"y1", "y2", "y3"}, {"y4", "y5", "y6"}}));
    STEP(setIterationsAndBootstrap(*w, 3, 50));
    STEP(runIt(0));
    const Value& flags = w->store().control_run_output0.at(key(0))[0];
    if (flags.size() == 1) QSKIP("The multilevel engine keeps no flag per bootstrap sample yet.");
    for (std::size_t b = 1; b < flags.size(); ++b) QCOMPARE(flags[b].toInt(), 0);

    const QString sentence = "OPE, OPEs and OPEm need a converged bootstrap sample, so they show no value.";
    const QString intervals = "no sample is left for the standard errors and intervals, so they show no value.";
    auto fitRow = [this] { return w->record().model_result.filter("<th>OPE</th>").join(""); };
    // The SE and interval cells of a weight are empty, never 0 (its estimate too
    // while the observed sample does not converge either).
    const QRegularExpression weightRow("<tr><td>x1</td><td>[^<]*</td><td></td><td></td><td></td></tr>");
    const QRegularExpression weightLine("\nx1,[^,]*,,,,\n");
    auto checkShown = [&] {
      QVERIFY2(report().contains(sentence), qPrintable(report().left(1500)));
      QVERIFY2(report().contains(intervals), qPrintable(report().left(1500)));
      QVERIFY2(fitRow().endsWith("<td></td><td></td><td></td></tr></table>"), qPrintable(fitRow()));
      QVERIFY2(w->record().model_result.join("").contains(weightRow), qPrintable(w->record().model_result.join("")));
      const QString file = exported(FullResultChoice);
      QVERIFY(file.contains(sentence));
      QVERIFY2(file.contains("OPE,\nOPEs,\nOPEm,\n\n"), qPrintable(file.left(1500)));
      QVERIFY2(file.contains(weightLine), qPrintable(file.left(3000)));
    };
    STEP(checkShown());
    STEP(saveCloseAndReopen());
    STEP(checkShown());
  }

  // Mediation on a run without bootstrap samples, whose stored replicates are
  // one column of zeros: refused with its sentence, nothing added.
  void mediationOnARunWithoutSamplesIsRefused() {
    STEP(freshStudyProject(w, QDir(dir.path()), "nosamples", chainStudyCsv()));
    STEP(drawThreeComponents({"Ability", "Effort", "Outcome"}, {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    STEP(setBootstrap(*w, 0));
    STEP(runIt(0));
    const Value& paths = w->store().control_run_output2.at(key(0))[8];
    QCOMPARE(paths.asF32().shape.back(), std::int64_t(1));  // the shape a real run stores
    const QStringList before = w->store().control_mdl_all_result;
    STEP(mediate(*w, {"Ability", "Effort", "Outcome"}));
    QVERIFY2(messagesShown().contains("The model was run without bootstrap samples, so the effects have no standard "
                                      "errors. Please run it with bootstrap samples first."),
             qPrintable(messagesShown()));
    QCOMPARE(w->store().control_mdl_all_result, before);
    QVERIFY(w->store().control_result_id_effect_row.isEmpty());
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && t->windowTitle() == "Error") t->close();
    settle();
  }
};

QTEST_MAIN(WalkthroughConvergenceTest)
#include "test_walkthrough_convergence.moc"
