// A chain head's stored samples survive a save and an open: a model of the
// chain run after the open (a copy of the head, so that every output can be
// held to the head's) replays the samples into the head's series and
// bootstrap summaries bit for bit, for every analysis type that stores
// samples, in one group and in several, through the real engines. The head
// keeps its samples as the draws its engine wrote, repeated rows too (the
// replay then forms the arrays from the draws).
#include "DataMaker.h"
#include "HigherOrderModel.h"
#include "InteractionModel.h"
#include "MultilevelModel.h"
#include "RegularizedModel.h"
#include "RunFixture.h"
#include "SavedProject.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"
#include "TwoPairRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

// Every number of the two values with the same bits (a -0 is not a 0, and
// every NaN is the one NaN).
bool sameBits(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Double: {
      const double x = a.toDouble(), y = b.toDouble();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::Kind::List:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
      return true;
    case Value::Kind::Float32Array:
      return a.asF32().shape == b.asF32().shape &&
             std::memcmp(a.asF32().data.data(), b.asF32().data.data(), a.asF32().data.size() * sizeof(float)) == 0;
    case Value::Kind::Float64Array:
      return a.asF64().shape == b.asF64().shape &&
             std::memcmp(a.asF64().data.data(), b.asF64().data.data(), a.asF64().data.size() * sizeof(double)) == 0;
    default: return a == b;
  }
}

// Nominal indicators for the nonlinear type: five categories each.
Rows categories() {
  Rows d = twoIndicatorPairs();
  for (auto& r : d)
    for (int j = 0; j < 4; ++j) r[std::size_t(j)] = std::round(2 * r[std::size_t(j)]) + 3;
  return d;
}

// Every row twice, the copy of each group's row in the same group: a read of
// the drawn rows could not tell which copy was drawn.
Rows everyRowTwice() {
  Rows d = twoIndicatorPairs();
  const Rows once = d;
  d.insert(d.end(), once.begin(), once.end());
  return d;
}

struct Case {
  const char* name;
  std::function<Project()> make;  // the project with its one model in p.R, bootstrap count set
};

constexpr int Samples = 12;

Project basicLike(int type, int groupColumn, Rows rows) {
  Project p = makeProject({"a", "b", "c", "d", "g"}, std::move(rows));
  p.R.model_analysis_flag = type;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c", "d"});
  addPath(p.R, 0, 1);
  if (groupColumn >= 0) setGroupColumn(p.R, groupColumn);
  p.R.Estimation_data[EstimationSlot::nbt] = Samples;
  return p;
}

const Case Cases[] = {
    {"basic, one group", [] { return basicLike(AnalysisType::Basic, -1, twoIndicatorPairs()); }},
    {"basic, two groups", [] { return basicLike(AnalysisType::Basic, 4, twoIndicatorPairs()); }},
    {"basic, every row twice, two groups", [] { return basicLike(AnalysisType::Basic, 4, everyRowTwice()); }},
    // Five categories in four columns repeat rows.
    {"nonlinear, one group", [] { return basicLike(AnalysisType::Nonlinear, -1, categories()); }},
    {"nonlinear, two groups", [] { return basicLike(AnalysisType::Nonlinear, 4, categories()); }},
    {"2nd order, one group",
     [] {
       Project p = makeProject(HigherOrderColumns, higherOrderData());
       makeHigherOrder(p.R);
       p.R.Estimation_data[EstimationSlot::nbt] = Samples;
       return p;
     }},
    {"2nd order, two groups",
     [] {
       Project p = makeProject(HigherOrderColumns, higherOrderData());
       makeHigherOrder(p.R);
       setGroupColumn(p.R, 6);
       p.R.Estimation_data[EstimationSlot::nbt] = Samples;
       return p;
     }},
    {"regularized, one group",
     [] {
       Project p = makeProject({"a", "b", "c", "d", "g"}, twoIndicatorPairs());
       makeRegularized(p, -1, Samples);
       return p;
     }},
    {"regularized, two groups",
     [] {
       Project p = makeProject({"a", "b", "c", "d", "g"}, twoIndicatorPairs());
       makeRegularized(p, 4, Samples);
       return p;
     }},
    {"interaction, one group",
     [] {
       Project p = interactionProject();
       makeInteraction(p, Samples);
       return p;
     }},
    {"multilevel, two groups",
     [] {
       Project p = multilevelProject();
       p.R = multilevelModel(p, Samples);
       return p;
     }},
    // A page of J columns that the groups' count does not divide.
    {"multilevel, five indicators in two groups",
     [] {
       Project p = multilevelProject();
       p.R = multilevelModel(p, Samples, false, {"x2", "x4"});
       return p;
     }},
};

TEST(ReplayAfterOpen, AModelOfTheChainReplaysItsHeadBitForBit) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    RunBench bench(EngineFolder);
    Project p = c.make();
    p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
    p.S.AddMdlDB(p.R, 0);
    addModelCopy(p, p.R);
    openModel(p, 0);
    ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
    // The head keeps its samples as their draws, its seven places empty,
    // and its list as a saved list holds it: the engine's draws are not in it.
    const int headKey = p.S.ReturnKey(0);
    ASSERT_TRUE(p.S.control_run_draws.contains(headKey));
    EXPECT_EQ(p.S.control_run_draws.at(headKey).samples, Samples);
    const int headType = p.S.control_analysis_flag.at(headKey);
    const int first = StoredSampleForm::firstPlace(headType);
    for (int e = first; e < first + 7; ++e) EXPECT_EQ(p.S.control_run_output2.at(headKey)[e].size(), 0u) << e;
    EXPECT_EQ(int(p.S.control_run_output2.at(headKey).size()), StoredSampleForm::drawsPlace(headType));
    EXPECT_EQ(int(p.S.control_run_output2_size.at(headKey).size()), StoredSampleForm::drawsPlace(headType));

    const std::optional<Control_DataBase> opened = savedAndReopened(bench, p, "chain.qelp");
    ASSERT_TRUE(opened.has_value());
    p.S = *opened;
    // The replay's engine forms every sample from its draw in its worker, on
    // one thread and on eight.
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(threads);
      qputenv("VELMORA_ENGINE_THREADS", threads);
      openModel(p, 1);
      const RunOutcome outcome = bench.run(p, 1);
      qunsetenv("VELMORA_ENGINE_THREADS");
      ASSERT_EQ(outcome, RunOutcome::Stored) << bench.failures.join(' ').toStdString();

      const int type = p.S.control_analysis_flag.at(0);
      const Value& head = p.S.control_run_output2.at(p.S.ReturnKey(0));
      const Value& replay = p.S.control_run_output2.at(p.S.ReturnKey(1));
      ASSERT_EQ(first, StoredSampleForm::firstPlace(type));
      ASSERT_GE(int(head.size()), first);
      for (int e = 0; e < first; ++e) EXPECT_TRUE(sameBits(head[e], replay[e])) << "series " << e;
      EXPECT_TRUE(sameBits(p.S.control_run_output1.at(p.S.ReturnKey(0)), p.S.control_run_output1.at(p.S.ReturnKey(1))))
          << "bootstrap summaries";
      EXPECT_TRUE(sameBits(p.S.control_run_output0.at(p.S.ReturnKey(0))[0], p.S.control_run_output0.at(p.S.ReturnKey(1))[0]))
          << "convergence flags";
    }
  }
}

// A replay hands its engine the head's draws, N per sample, and never the
// samples' arrays: what it takes is the draws' bytes, whatever the rows'
// width; the outside engine, which takes arrays alone, gets them formed.
TEST(ReplayAfterOpen, AReplayIsHandedTheDrawsAlone) {
  RunBench bench(EngineFolder);
  Project p = basicLike(AnalysisType::Basic, 4, twoIndicatorPairs());
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, p.R);
  openModel(p, 0);
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  openModel(p, 1);
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  ChainPlan plan = prepareChain(p.R, p.S, p.S.ReturnKey(1), in);
  ASSERT_TRUE(plan.reusing);
  EXPECT_FALSE(plan.storeSamples || plan.storeDraws);
  EXPECT_EQ(chainSampleBytes(plan, p.S, in), replayDrawsBytes(in.counts));
  formChainSamples(plan, p.S, in);
  EXPECT_TRUE(plan.sb.replaysDraws);
  EXPECT_EQ(plan.sb.arrays[0].size, (std::vector<std::int32_t>{0, 0, velmora::api::replay_draws_mode}));
  const SampleDraws& draws = p.S.control_run_draws.at(p.S.ReturnKey(0));
  EXPECT_EQ(plan.sb.arrays[1].size, (std::vector<std::int32_t>{std::int32_t(in.counts.Nrow), Samples, 1}));
  EXPECT_EQ(plan.sb.arrays[1].data, std::vector<double>(draws.rows.begin(), draws.rows.end()));
  for (int k : {2, 3, 4}) EXPECT_EQ(plan.sb.arrays[std::size_t(k)].data.size(), 1u) << k;
}

}  // namespace
