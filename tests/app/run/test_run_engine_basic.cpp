// The whole run through the real engine_basic: a model built in code runs,
// its results are stored, the side files and the activity log hold what a
// run leaves, and chained models share their bootstrap samples.
#include "DataMaker.h"
#include "OutputStore.h"
#include "RunFixture.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"
#include "TwoPairRows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

Rows data() { return twoIndicatorPairs(); }

Model_DataBase model(Project& p, int nbt, bool comparison) {
  Model_DataBase R = p.R;
  addComponent(R, "F1", {"a", "b"});
  addComponent(R, "F2", {"c", "d"});
  addPath(R, 0, 1);
  R.Estimation_data[EstimationSlot::nbt] = nbt;
  R.Estimation_data[EstimationSlot::ModelComparison] = comparison ? 1 : 0;
  return R;
}

TEST(EngineBasicRun, ModelRunsAndItsResultsAreStored) {
  RunBench bench(EngineFolder);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  p.R = model(p, 20, false);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 1);                     // converged
  EXPECT_LE(ini[1][0].toDouble(), 100.0);              // iterations within the maximum
  EXPECT_TRUE(std::isfinite(table[0][0].toDouble()));  // FIT estimate
  EXPECT_EQ(table[8].size(), 4u);                      // four weights
  const Value& etc = p.S.control_run_output2.at(0);
  EXPECT_EQ(etc[0].asF32().data.size(), 20u);          // one FIT value per sample
  EXPECT_TRUE(etc[9].isEmpty());                       // no stored samples with the option off

  // Tables hold at most 7 decimals; the score matrices are kept as delivered.
  const double w = table[8][0][0].toDouble();
  EXPECT_EQ(w, roundDecimals(w, 7));

  EXPECT_EQ(activityCodes(bench.log()), (QStringList{"500", "-501", "501", "-502", "502", "-503"}));
  EXPECT_EQ(readAll(bench.timer("Interrupt.txt")), "1");
  EXPECT_TRUE(QFile::exists(bench.timer("Result_ini.txt")));
  EXPECT_TRUE(readAll(bench.timer("Timer.txt")).contains("Elapsed time for original sample"));
  EXPECT_TRUE(QFile::exists(bench.timer("Result_initial_M01.csv")));
  EXPECT_FALSE(readAll(bench.dir.path() + "/err_in_c.txt").isEmpty());
  EXPECT_EQ(p.R.model_run_state, 1);
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1}));
}

// Rows without a group and without their indicators, as a survey's blank
// lines leave them: listwise deletion drops them before the groups are
// formed, so the run has the two real groups, as the engine has.
TEST(EngineBasicRun, ListwiseDeletionDropsRowsWithoutAGroup) {
  RunBench bench(EngineFolder);
  Rows rows = data();
  for (int i = 0; i < 5; ++i) rows.push_back({-9999, -9999, -9999, -9999, -9999});
  Project p = makeProject({"a", "b", "c", "d", "g"}, rows);
  p.R = model(p, 20, false);
  setGroupColumn(p.R, 4);
  p.R.Estimation_data[EstimationSlot::moption] = 1;
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.errors.join(' ').toStdString();
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1, 2}));
  EXPECT_EQ(p.S.control_run_output0.at(0)[0][0].toInt(), 1);  // converged
  EXPECT_EQ(p.S.control_run_output1.at(0)[8].size(), 8u);    // four weights in each of two groups
}

TEST(EngineBasicRun, ComparedModelsGetIdenticalBootstrapSeries) {
  RunBench bench(EngineFolder);
  Project p = makeProject({"a", "b", "c", "d", "g"}, data());
  const Model_DataBase first = model(p, 15, true);
  p.R = first;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, first);
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored);
  openModel(p, 1);
  ASSERT_EQ(bench.run(p, 1), RunOutcome::Stored);

  const Value& a = p.S.control_run_output2.at(0);
  const Value& b = p.S.control_run_output2.at(1);
  for (int e = 0; e <= 8; ++e) EXPECT_EQ(a[e], b[e]) << "EtcOutputs " << e;
  // The head keeps the drawn samples as their draws, in place of its arrays; the other member keeps none.
  EXPECT_TRUE(p.S.control_run_draws.contains(0));
  EXPECT_TRUE(storedArrayEmpty(a[9]));
  EXPECT_FALSE(p.S.control_run_draws.contains(1));
  for (int pos : storedSamplePositions(0)) EXPECT_TRUE(storedArrayEmpty(b[pos]));

  // A model outside the chain draws samples of its own: another series.
  Project q = makeProject({"a", "b", "c", "d", "g"}, data());
  q.R = model(q, 15, false);
  ASSERT_EQ(bench.run(q), RunOutcome::Stored);
  EXPECT_NE(q.S.control_run_output2.at(0)[0], a[0]);
}

// Two models over one data file grouped by different columns with as many
// groups: the second draws its own samples; a third grouped as the first
// shares the first's samples and repeats its results bit for bit.
TEST(EngineBasicRun, OnlyTheSameGroupingSharesTheSamples) {
  RunBench bench(EngineFolder);
  Rows rows = data();
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].push_back(double(1 + i / 30));
  Project p = makeProject({"a", "b", "c", "d", "g", "h"}, rows);
  Model_DataBase byG = model(p, 15, true), byH = byG;
  setGroupColumn(byG, 4);
  setGroupColumn(byH, 5);
  p.R = byG;
  p.S.AddMdlDB(byG, 0);
  addModelCopy(p, byH);
  addModelCopy(p, byG);
  for (int m = 0; m < 3; ++m) {
    openModel(p, m);
    ASSERT_EQ(bench.run(p, m), RunOutcome::Stored) << m << bench.failures.join(' ').toStdString();
  }
  const Value& g = p.S.control_run_output2.at(0);
  const Value& h = p.S.control_run_output2.at(1);
  const Value& again = p.S.control_run_output2.at(2);
  EXPECT_NE(h[0], g[0]);
  ASSERT_TRUE(p.S.control_run_draws.contains(1));  // h heads a chain of its own
  EXPECT_EQ(p.S.control_pnc.at(1), (ChainLink{-1, -1}));
  EXPECT_NE(p.S.control_run_draws.at(1), p.S.control_run_draws.at(0));
  EXPECT_FALSE(p.S.control_run_draws.contains(2));
  for (int e = 0; e <= 8; ++e) EXPECT_EQ(again[e], g[e]) << "EtcOutputs " << e;
  EXPECT_EQ(p.S.control_run_output1.at(2), p.S.control_run_output1.at(0));  // standard errors included
  EXPECT_EQ(p.S.control_pnc.at(2), (ChainLink{0, -1}));
}

}  // namespace
