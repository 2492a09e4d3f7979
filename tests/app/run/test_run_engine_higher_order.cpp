// The whole run of a "2nd-order Components" model through the real
// engine_higher_order: its results are stored with the bootstrap summaries,
// and compared models share their bootstrap samples and series.
#include "DataMaker.h"
#include "ModelFixture.h"
#include "OutputStore.h"
#include "RunFixture.h"
#include "SharedChains.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

Rows data() {
  Rows d;
  for (int i = 0; i < 80; ++i) {
    const double h = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f1 = 0.8 * h + 0.4 * std::sin(1.9 * i), f2 = 0.8 * h + 0.4 * std::cos(2.9 * i);
    const double f3 = 0.6 * h + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), f3 + 0.2 * std::sin(7.7 * i), f3 + 0.2 * std::cos(8.3 * i),
                 double(1 + i % 2)});
  }
  return d;
}

Model_DataBase model(Project& p, int nbt, bool comparison) {
  Model_DataBase R = p.R;
  R.model_analysis_flag = AnalysisType::SecondOrder;
  addComponent(R, "F1", {"a", "b"});
  addComponent(R, "F2", {"c", "d"});
  addComponent(R, "F3", {"e", "f"});
  addHigher(R, "H", {"F1", "F2"});
  addPath(R, 0, 0, 99, PathType::HigherToComponent);
  addPath(R, 0, 1, 99, PathType::HigherToComponent);
  addPath(R, 0, 2, 99, PathType::HigherToComponent);
  R.Estimation_data[EstimationSlot::nbt] = nbt;
  R.Estimation_data[EstimationSlot::ModelComparison] = comparison ? 1 : 0;
  return R;
}

const QStringList kColumns{"a", "b", "c", "d", "e", "f", "g"};

TEST(EngineHigherOrderRun, ModelRunsAndItsBootstrapResultsAreStored) {
  RunBench bench(EngineFolder);
  Project p = makeProject(kColumns, data());
  p.R = model(p, 20, false);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 1);
  EXPECT_TRUE(std::isfinite(table[0][0].toDouble()));
  EXPECT_GT(table[0][1].toDouble(), 0);  // the FIT standard error of the bootstrap
  EXPECT_EQ(table[8].size(), 6u);        // six first-order weights
  EXPECT_EQ(table[12].size(), 2u);       // two second-order weights
  EXPECT_TRUE(std::isfinite(table[6][0].toDouble()));  // the mean out-of-bag error
  EXPECT_EQ(p.R.model_run_state, 1);
}

TEST(EngineHigherOrderRun, ComparedModelsGetIdenticalBootstrapSeries) {
  RunBench bench(EngineFolder);
  Project p = makeProject(kColumns, data());
  const Model_DataBase first = model(p, 15, true);
  p.R = first;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, first);
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  openModel(p, 1);
  ASSERT_EQ(bench.run(p, 1), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  const Value& a = p.S.control_run_output2.at(0);
  const Value& b = p.S.control_run_output2.at(1);
  for (int e = 0; e <= 9; ++e) EXPECT_EQ(a[e], b[e]) << "EtcOutputs " << e;
  EXPECT_FALSE(storedArrayEmpty(a[10]));  // the head keeps the drawn samples
}

}  // namespace
