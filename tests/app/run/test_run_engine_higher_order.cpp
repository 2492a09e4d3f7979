// The whole run of a "2nd-order Components" model through the real
// engine_higher_order: its results are stored with the bootstrap summaries,
// and compared models share their bootstrap samples and series.
#include "DataMaker.h"
#include "HigherOrderModel.h"
#include "IndirectEffects.h"
#include "OutputStore.h"
#include "ReportModel.h"
#include "ResultReport.h"
#include "RunFixture.h"
#include "SavedProject.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

Model_DataBase model(Project& p, int nbt, bool comparison, bool grouped = false) {
  Model_DataBase R = p.R;
  makeHigherOrder(R);
  R.Estimation_data[EstimationSlot::nbt] = nbt;
  R.Estimation_data[EstimationSlot::ModelComparison] = comparison ? 1 : 0;
  if (grouped) setGroupColumn(R, 6);
  return R;
}

const QStringList& kColumns = HigherOrderColumns;

TEST(EngineHigherOrderRun, ModelRunsAndItsBootstrapResultsAreStored) {
  RunBench bench(EngineFolder);
  Project p = makeProject(kColumns, higherOrderData());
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
  Project p = makeProject(kColumns, higherOrderData());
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
  // The head keeps the drawn samples as their draws, in place of its arrays.
  EXPECT_TRUE(p.S.control_run_draws.contains(0));
  EXPECT_TRUE(storedArrayEmpty(a[10]));
  EXPECT_FALSE(p.S.control_run_draws.contains(1));
}

// Saved and opened again, a two-group project holds the same results and
// its report reads the same.
TEST(EngineHigherOrderRun, TwoGroupResultsReadTheSameAfterSavingAndOpening) {
  RunBench bench(EngineFolder);
  Project p = makeProject(kColumns, higherOrderData());
  p.R = model(p, 20, false, true);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  const auto store = savedAndReopened(bench, p, "higher.qelp");
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE(*store == p.S);
  for (int e = 0; e <= 12; ++e)
    EXPECT_EQ(store->control_run_output1.at(0)[e], p.S.control_run_output1.at(0)[e]) << "TableOutputs " << e;
  const RunRecord run{"Tuesday, 15 December 2026 04:00:00", {}};
  const ReportLines before = buildReport(readReportModel(p.R, p.S), run);
  const ReportLines after = buildReport(readReportModel(p.R, *store), run);
  EXPECT_EQ(after.main, before.main);
  EXPECT_EQ(after.full, before.full);
}

// The effect engines' standard error of a bootstrap series: the deviation
// with divisor R, where the tables divide by R - 1.
double populationDeviation(const std::vector<double>& x) {
  const double n = double(x.size()), mean = std::accumulate(x.begin(), x.end(), 0.0) / n;
  auto square = [mean](double sum, double v) { return sum + (v - mean) * (v - mean); };
  return std::sqrt(std::accumulate(x.begin(), x.end(), 0.0, square) / n);
}

// The one-edge path H -> F3 through the indirect effect engine: in each
// group its estimate is the path table's and its standard error that of the
// path's row of the stored replicates MatB.
TEST(EngineHigherOrderRun, MediationOfThePathFromTheSecondOrderComponent) {
  RunBench bench(EngineFolder);
  Project p = makeProject(kColumns, higherOrderData());
  p.R = model(p, 20, false, true);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  // Components F1, F2, F3, then H.
  const auto rows = indirectEffects(EngineFolder, p, {{{1, 3}, {1, 2}}}, 2);
  ASSERT_EQ(rows.size(), 2u);

  const Rows paths = p.S.control_run_output1.at(0)[10].toRows();
  const Value& matB = p.S.control_run_output2.at(0)[9];
  ASSERT_EQ(matB.kind(), Value::Kind::Float32Array);
  const std::int64_t k = matB.asF32().shape[0], R = matB.asF32().shape[1];
  ASSERT_EQ(k, std::int64_t(paths.size()));
  ASSERT_EQ(R, 20);
  for (int g = 1; g <= 2; ++g) {
    std::int64_t row = -1;
    for (std::size_t r = 0; r < paths.size(); ++r)
      if (paths[r][0] == g && paths[r][1] == 4 && paths[r][2] == 3) row = std::int64_t(r);
    ASSERT_GE(row, 0) << "group " << g;
    std::vector<double> series;
    for (std::int64_t b = 0; b < R; ++b) series.push_back(matB.asF32().data[std::size_t(b * k + row)]);
    ASSERT_EQ(rows[std::size_t(g - 1)].size(), 1u);
    const EffectRow& e = rows[std::size_t(g - 1)][0];
    EXPECT_EQ(e.estimate, paths[std::size_t(row)][3]) << "group " << g;
    EXPECT_NEAR(e.se, populationDeviation(series), 1e-12) << "group " << g;
    EXPECT_GT(e.se, 0);
  }
}

}  // namespace
