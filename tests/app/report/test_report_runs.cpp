// Reports of whole runs through engine_basic: one group, three groups, and
// a run without bootstrap samples, whose report is the engine's own; of
// regularized and interaction runs with cross-validation, failed or not; and
// of two-group 2nd-order and multilevel runs.
#include "Golden.h"
#include "HigherOrderModel.h"
#include "InteractionModel.h"
#include "MultilevelModel.h"
#include "RegularizedModel.h"
#include "ResultCsv.h"
#include "ReportModel.h"
#include "ReportRows.h"
#include "ResultReport.h"
#include "RunFixture.h"

#include <cmath>

namespace {

Rows data() {
  Rows d;
  for (int i = 0; i < 90; ++i) {
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f2 = 0.6 * f1 + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), double(1 + i % 3)});
  }
  return d;
}

// The timing of a run differs from run to run; the golden report is built with a fixed one.
const RunRecord FixedRun{"Tuesday, 15 December 2026 04:00:00",
                         {"Elapsed time for original sample: 0.01 sec", "(20/20)",
                          "Elapsed time for bootstrap samples: 0.5 sec",
                          "Total elapsed time:   \t    0 minute(s) 0.5 second(s) "}};

// The run's side files go to the bench's own timer folder.
void reportToTimer(RunBench& bench) {
  bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
    PRINTMDL(R, S, start, folder);
  };
}

// The project after its run, which must store results.
Project runStored(RunBench& bench, Project p) {
  reportToTimer(bench);
  EXPECT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  return p;
}

// The report of the run with the bootstrap columns (standard errors, bounds,
// out-of-bag errors) blanked to NaN: the golden files hold what the observed
// sample gives, so a change of the bootstrap draws leaves them valid.
ReportModel observedModel(const Project& p) {
  ReportModel m = readReportModel(p.R, p.S);
  m.table[6] = Value::list({std::nan(""), std::nan(""), std::nan("")});
  for (int e = 8; e < int(m.table.size()); ++e)
    for (Value& row : m.table[e].asList())
      for (int c = 4; c <= 6; ++c) row[c] = std::nan("");
  return m;
}
ReportLines observedReport(const Project& p) { return buildReport(observedModel(p), FixedRun); }
// The result file of the run, with the same columns blanked.
QString observedCsv(const Project& p) { return buildResultCsv(observedModel(p), FixedRun); }

Project runModel(RunBench& bench, int nbt, bool grouped) {
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  addComponent(p.R, "Ability & Co", {"a", "b"});
  addComponent(p.R, "<Outcome>", {"c", "d"});
  addPath(p.R, 0, 1);
  p.R.Estimation_data[EstimationSlot::nbt] = nbt;
  if (grouped) setGroupColumn(p.R, 4);
  return runStored(bench, p);
}

TEST(ReportOfRun, OneGroupBasicRun) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runModel(bench, 20, false);
  const ReportLines own = buildReport(readReportModel(p.R, p.S), FixedRun);
  // The run's own report has the same lines but for its timing.
  ASSERT_EQ(p.R.model_result.size(), own.main.size());
  EXPECT_EQ(p.R.model_result.mid(10), own.main.mid(10));
  EXPECT_EQ(p.R.model_result_add, own.full);
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_one_group.html", asHtml(lines.main, lines.full));
  EXPECT_FALSE(lines.main.join("").contains("Group"));
}

TEST(ReportOfRun, ThreeGroupBasicRun) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runModel(bench, 20, true);
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_three_groups.html", asHtml(lines.main, lines.full));
  EXPECT_TRUE(lines.main.contains("Analysis Type : Basic VORN / Multiple groups"));
  // Every section but the fit measures has its three group lines.
  EXPECT_EQ(lines.main.count("\nGroup2 (ID : 2.0)"), 4);  // weights, loadings, paths, correlations
}

TEST(ReportOfRun, WithoutBootstrapSamplesTheEngineReportIsShown) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runModel(bench, 0, false);
  QStringList expected = readAll(bench.timer("Result_initial_M01.txt")).split('\n');
  if (!expected.isEmpty() && expected.last().isEmpty()) expected.removeLast();
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(p.R.model_result, expected);
  EXPECT_TRUE(p.R.model_result_add.isEmpty());
}

TEST(ReportOfRun, SecondOrderRunWithoutBootstrapSamplesShowsTheEngineReport) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  p.R.model_analysis_flag = AnalysisType::SecondOrder;
  addComponent(p.R, "F1", {"a"});
  addComponent(p.R, "F2", {"b"});
  addComponent(p.R, "F3", {"c", "d"});
  addHigher(p.R, "high1", {"F1", "F2"});
  addPath(p.R, 0, 0, 99, PathType::HigherToComponent);
  addPath(p.R, 0, 1, 99, PathType::HigherToComponent);
  addPath(p.R, 0, 2, 99, PathType::HigherToComponent);
  p.R.Estimation_data[EstimationSlot::nbt] = 0;
  reportToTimer(bench);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  QStringList expected = readAll(bench.timer("Result_initial_M01.txt")).split('\n');
  if (!expected.isEmpty() && expected.last().isEmpty()) expected.removeLast();
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_TRUE(expected.join('\n').contains("W2 (Weights for the 2nd order components)"));
  EXPECT_EQ(p.R.model_result, expected);
  EXPECT_TRUE(p.R.model_result_add.isEmpty());
}

// The 2nd-order model in two groups with 20 bootstrap samples.
Project runHigher(RunBench& bench, int loadtype, bool outside) {
  Project p = makeProject(HigherOrderColumns, higherOrderData());
  makeHigherOrder(p.R, loadtype, outside);
  setGroupColumn(p.R, 6);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  return runStored(bench, p);
}

TEST(ReportOfRun, TwoGroupSecondOrderRun) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runHigher(bench, 1, true);
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_higher_order.html", asHtml(lines.main, lines.full));
  expectGolden("result_run_higher_order.csv", observedCsv(p));
  const QString text = lines.main.join("");
  EXPECT_TRUE(text.contains("Analysis Type : " + AnalysisStatusLabel[AnalysisType::SecondOrder] + " / Multiple groups"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("H\u2192F3"))) << text.toStdString();
}

// A canonical H formed from F1 and F2 whose only paths lead to them has no
// criterion that defines its weights: the run is refused before any engine,
// with its own sentence, and nothing is stored.
TEST(ReportOfRun, CanonicalSecondOrderWithOnlyItsMemberPathsIsRefused) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = makeProject(HigherOrderColumns, higherOrderData());
  makeHigherOrder(p.R, 0, false);
  setGroupColumn(p.R, 6);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  EXPECT_TRUE(bench.errors.join(' ').contains("canonical second-order component \"H\" has no path besides"))
      << bench.errors.join(' ').toStdString();
  EXPECT_FALSE(p.S.control_run_output1.contains(0));
}

// A regularized run of three groups with cross-validation over lambda_W and lambda_B.
Project runRegularized(RunBench& bench) {
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  makeRegularized(p, 4, 20);
  return runStored(bench, p);
}

TEST(ReportOfRun, ThreeGroupRegularizedRun) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runRegularized(bench);
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_regularized.html", asHtml(lines.main, lines.full));
  expectGolden("result_run_regularized.csv", observedCsv(p));
  const QString text = lines.main.join("");
  EXPECT_TRUE(text.contains("Lambda_path: ")) << text.toStdString();
  EXPECT_FALSE(text.contains("Cross-validation failed"));
}

// The stored run with every prediction error NaN, as a cross-validation
// that failed at every grid point leaves it: the header says so in the
// report and in the result file, which keeps Lambda_path.
TEST(ReportOfRun, FailedCrossValidationShowsInTheHeaderAndTheCsv) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runRegularized(bench);
  ReportModel m = readReportModel(p.R, p.S);
  const double nan = std::nan("");
  for (Value& row : m.ini[23].asList()) {
    for (int c = 0; c < 3; ++c) row[c] = 0.0;
    row[3] = nan;
    row[4] = nan;
  }
  for (Value& row : m.ini[24].asList()) row[3] = nan;
  const QString line = "Cross-validation failed: every prediction error is NaN; the penalties are set to 0";
  const QString header = reportHeader(m, FixedRun).join("\n");
  EXPECT_TRUE(header.contains("Lambda_path: 0.0\n" + line)) << header.toStdString();
  const QString csv = buildResultCsv(m, FixedRun);
  EXPECT_TRUE(csv.contains("Lambda_weight: 0.0\nLambda_loading: 0.0\nLambda_path: 0.0\n" + line + "\n"))
      << csv.toStdString();
  // No NaN error is marked as the least one.
  EXPECT_FALSE(csv.contains("nan,v")) << csv.toStdString();
}

// An interaction run with one Loadtype-1 component and a ridge path penalty
// chosen over three values.
Project runInteraction(RunBench& bench, int nbt) {
  Project p = interactionProject();
  makeInteraction(p, nbt);
  return runStored(bench, p);
}

TEST(ReportOfRun, InteractionRunWithCrossValidatedPenalty) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runInteraction(bench, 20);
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_interaction.html", asHtml(lines.main, lines.full));
  expectGolden("result_run_interaction.csv", observedCsv(p));
  const QString text = lines.main.join("");
  EXPECT_TRUE(text.contains("Lambda_path: ")) << text.toStdString();
  EXPECT_FALSE(text.contains("Lambda_weight"));
}

TEST(ReportOfRun, InteractionRunWithoutBootstrapSamplesShowsTheEngineReport) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runInteraction(bench, 0);
  QStringList expected = readAll(bench.timer("Result_initial_M01.txt")).split('\n');
  if (!expected.isEmpty() && expected.last().isEmpty()) expected.removeLast();
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_TRUE(expected.join('\n').contains(" lambda_B = ")) << expected.join('\n').toStdString();
  EXPECT_EQ(p.R.model_result, expected);
  EXPECT_TRUE(p.R.model_result_add.isEmpty());
}

// An interaction run whose every prediction error is NaN: the header says so
// under the same condition as a regularized run's; a grid of one value, which
// is not cross-validated, does not.
TEST(ReportOfRun, FailedInteractionCrossValidationShowsInTheHeader) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = runInteraction(bench, 20);
  ReportModel m = readReportModel(p.R, p.S);
  const double nan = std::nan("");
  for (Value& row : m.ini[23].asList()) {
    row[2] = 0.0;
    row[3] = nan;
    row[4] = nan;
  }
  for (Value& row : m.ini[24].asList()) row[3] = nan;
  const QString line = "Cross-validation failed: every prediction error is NaN; the penalties are set to 0";
  const QString header = reportHeader(m, FixedRun).join("\n");
  EXPECT_TRUE(header.contains("Lambda_path: 0.0\n" + line)) << header.toStdString();
  EXPECT_TRUE(buildResultCsv(m, FixedRun).contains("Lambda_path: 0.0\n" + line + "\n"));

  m.ini[24] = Value::list({m.ini[24][0]});
  EXPECT_FALSE(reportHeader(m, FixedRun).join("\n").contains(line));
}

// A two-group multilevel run: its averages, group-wise and between-group
// sections, each loading row named by its own indicator.
TEST(ReportOfRun, TwoGroupMultilevelRun) {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = multilevelProject();
  p.R = multilevelModel(p, 20);
  reportToTimer(bench);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  const ReportLines lines = observedReport(p);
  expectGolden("report_run_multilevel.html", asHtml(lines.main, lines.full));
  expectGolden("result_run_multilevel.csv", observedCsv(p));
  EXPECT_TRUE(lines.main.join("").contains("x5")) << lines.main.join("\n").toStdString();
}

}  // namespace
