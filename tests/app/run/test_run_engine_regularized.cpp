// The whole run through the real engine_regularized: a two-group model with
// cross-validation runs through Main's run path, its results are stored and
// its report shows the penalties the cross-validation chose.
#include "DataMaker.h"
#include "OutputStore.h"
#include "ResultReport.h"
#include "RunFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

Rows data() {
  Rows d;
  for (int i = 0; i < 60; ++i) {
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f2 = 0.6 * f1 + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), double(1 + i % 2)});
  }
  return d;
}

TEST(EngineRegularizedRun, TwoGroupModelWithCrossValidationRunsAndIsStored) {
  RunBench bench(EngineFolder);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  p.R.model_analysis_flag = AnalysisType::Regularized;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c", "d"});
  addPath(p.R, 0, 1);
  setGroupColumn(p.R, 4);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  p.R.run_input_add2[0] = Value::numbers({0, 0.5, 1});  // lambda_W 0, 0.5, 1
  p.R.run_input_add2[1] = Value::numbers({0, 0, 0});     // lambda_C 0
  p.R.run_input_add2[2] = Value::numbers({0, 0.1, 0.1});  // lambda_B 0, 0.1
  p.R.run_input_add2[3] = 3;                             // folds
  p.R.run_input_add2[4] = 2;                             // ridge
  bench.env.PRINTMDL = [&bench](Model_DataBase& R, Control_DataBase& S, const QDateTime& start) {
    PRINTMDL(R, S, start, bench.dir.path() + "/timer");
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
}

}  // namespace
