// The whole run through the real engine_regularized: a two-group model with
// cross-validation runs through Main's run path, its results are stored and
// its report shows the penalties the cross-validation chose.
#include "DataMaker.h"
#include "IndirectEffects.h"
#include "ReportModel.h"
#include "ReportRows.h"
#include "OutputStore.h"
#include "RegularizedModel.h"
#include "ResultReport.h"
#include "RunFixture.h"
#include "SavedProject.h"
#include "TwoPairRows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

Rows data() { return twoIndicatorPairs(); }

// A run whose observed sample stops at its iteration limit is stored with
// the estimates it reached (SE and bounds 0, as no sample was drawn); the
// report says it failed and shows none of them, for they are no solution.
TEST(EngineRegularizedRun, NonConvergedRunKeepsItsEstimatesBesideTheFailure) {
  RunBench bench(EngineFolder);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  makeRegularized(p, 4, 10);
  p.R.Estimation_data[EstimationSlot::itmax] = 1;
  bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
    PRINTMDL(R, S, start, folder);
  };
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 0);  // not converged
  for (int e = 0; e < 6; ++e) {
    EXPECT_TRUE(std::isfinite(table[e][0].toDouble()) && table[e][0].toDouble() != 0) << "fit row " << e;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(table[e][k].toDouble(), 0.0) << "fit row " << e << " " << k;
  }
  for (int e : {8, 9, 10}) {
    ASSERT_GT(table[e].size(), 0u) << e;
    for (size_t r = 0; r < table[e].size(); ++r) {
      EXPECT_GE(table[e][r][0].toDouble(), 1.0) << e << " " << r;  // group
      EXPECT_NE(table[e][r][3].toDouble(), 0.0) << e << " " << r;  // estimate
      for (int k = 4; k < 7; ++k) EXPECT_EQ(table[e][r][k].toDouble(), 0.0) << e << " " << r << " " << k;
    }
  }
  const QString report = p.R.model_result.join('\n');
  EXPECT_TRUE(report.contains("The ALS algorithm failed to converge")) << report.toStdString();
  EXPECT_TRUE(report.contains("The observed sample did not converge")) << report.toStdString();
  // The weights section keeps its rows, without the first weight's estimate.
  const int weights = report.indexOf("\nWeights");
  ASSERT_GE(weights, 0) << report.toStdString();
  EXPECT_EQ(report.indexOf("<td>" + t3(table[8][0][3].toDouble()) + "</td>", weights), -1) << report.toStdString();
}

TEST(EngineRegularizedRun, TwoGroupModelWithCrossValidationRunsAndIsStored) {
  RunBench bench(EngineFolder);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  makeRegularized(p, 4, 20);
  bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
    PRINTMDL(R, S, start, folder);
  };
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 1);  // converged
  EXPECT_TRUE(std::isfinite(table[0][0].toDouble()));
  EXPECT_EQ(table[8].size(), 8u);   // four weights in each of two groups
  EXPECT_EQ(ini[24].size(), 6u);    // 3 x 1 x 2 grid points
  const double row = ini[23][0][4].toDouble();
  EXPECT_GE(row, 1);
  EXPECT_LE(row, 6);
  EXPECT_EQ(p.S.control_run_output2.at(0)[6].size(), 8u * 20);  // MatW: eight weights by 20 samples
  EXPECT_TRUE(QFile::exists(bench.timer("Result_initial_M01.csv")));
  EXPECT_TRUE(readAll(bench.timer("Timer.txt")).contains("Bootstrap sample #: (   20/   20)"));

  const QString report = p.R.model_result.join('\n');
  EXPECT_TRUE(report.contains("Analysis Type : Regularized VORN / Multiple groups")) << report.toStdString();
  EXPECT_TRUE(report.contains("Lambda_weight: ")) << report.toStdString();
  EXPECT_TRUE(report.contains("The ALS algorithm converged"));
  EXPECT_FALSE(report.contains("Cross-validation failed"));
  EXPECT_EQ(p.R.model_run_state, 1);

  // Saved and opened again, the project holds the same results.
  const auto store = savedAndReopened(bench, p, "regularized.qelp");
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE(*store == p.S);
  EXPECT_EQ(store->control_run_output0.at(0)[23], ini[23]);
}

// One indicator on two components and the paths F2 -> F1 and F1 -> F3: the
// report files every loading under its own component, every path in its
// direction, and the indirect effect of the stored run is the product of
// its two path estimates.
TEST(EngineRegularizedRun, LoadingsAndPathsKeepTheirLabels) {
  RunBench bench(EngineFolder);
  Rows d = data();
  for (auto& row : d) row.insert(row.begin() + 4, 0.5 * row[0] + 0.5 * row[3]);  // e
  Project p = makeProject({"a", "b", "c", "d", "e", "g"}, d);
  p.R.model_analysis_flag = AnalysisType::Regularized;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"b", "c"});
  addComponent(p.R, "F3", {"d", "e"});
  addPath(p.R, 1, 0);
  addPath(p.R, 0, 2);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  p.R.run_input_add2[3] = 3;
  p.R.run_input_add2[4] = 2;
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const ReportModel m = readReportModel(p.R, p.S);
  const QStringList indicators{"a", "b", "c", "d", "e"};
  QString component;
  int loadings = 0;
  for (const LabelledRow& r : constructBlock(m, storedRows(m.table, 9), 1, true)) {
    if (r.title) {
      component = r.label;
      continue;
    }
    // The row's own indicator and component numbers agree with its place.
    EXPECT_EQ(int(r.row[2]), indicators.indexOf(r.label) + 1) << component.toStdString() << " " << r.label.toStdString();
    EXPECT_EQ(m.components[int(r.row[1]) - 1], component);
    ++loadings;
  }
  EXPECT_EQ(loadings, 6);
  QStringList paths;
  double product = 1;
  for (const LabelledRow& r : pathBlock(m, storedRows(m.table, 10), "->")) {
    paths << r.label;
    product *= r.row[3];
  }
  EXPECT_EQ(paths, (QStringList{"F2->F1", "F1->F3"}));

  const auto rows = indirectEffects(EngineFolder, p, {{{1, 1}, {1, 0}, {1, 2}}}, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0][0].estimate, product, 1e-6);
}

}  // namespace
