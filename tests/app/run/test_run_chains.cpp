// Shared bootstrap chains through stand-in engines: who stores, who reuses,
// and how the samples move when the head re-runs or is deleted.
#include "DataMaker.h"
#include "OutputStore.h"
#include "RunFixture.h"
#include "RunWindows.h"
#include "SharedChains.h"

#include <gtest/gtest.h>

namespace {

const QString FakeFolder = QStringLiteral(VELMORA_FAKE_FUNC_DIR);
// The modes a head and its replay are called in: the head keeps its draws
// alone, a replay is handed them.
constexpr int StoreMode = velmora::api::store_draws_mode, ReplayMode = velmora::api::replay_draws_mode;

Rows data() {
  Rows d;
  for (int i = 0; i < 10; ++i) d.push_back({1.0 + i, 2.0 + (i * 7) % 5, 3.0 + (i * 3) % 4, 4.0 + i % 3});
  return d;
}

// Two components over a, b and c, d; the bootstrap count 10 and "Model Comparison" on.
Model_DataBase comparable(Project& p, bool reversed = false, int type = 0) {
  Model_DataBase R = p.R;
  R.Construct_data = Value::list();
  R.Additional_Construct_data = Value::list();
  for (auto& e : R.Indicator_data.asMap()) e.second = Value::list();
  R.Path_data = Value::list();
  R.model_analysis_flag = type;
  if (reversed) {
    addComponent(R, "F2", {"c", "d"});
    addComponent(R, "F1", {"a", "b"});
  } else {
    addComponent(R, "F1", {"a", "b"});
    addComponent(R, "F2", {"c", "d"});
  }
  if (type == 5) R.run_input_add2[4] = 2;
  R.Estimation_data[EstimationSlot::nbt] = 10;
  R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  return R;
}

struct Chain {
  RunBench bench{FakeFolder};
  Project p = makeProject({"a", "b", "c", "d"}, data());

  // Stores the models as the project's models 0, 1, ...
  explicit Chain(std::vector<Model_DataBase> models, Project project = makeProject({"a", "b", "c", "d"}, data()))
      : p(std::move(project)) {
    p.S.AddMdlDB(models[0], 0);
    for (std::size_t m = 1; m < models.size(); ++m) addModelCopy(p, models[m]);
  }
  RunOutcome run(int position) {
    openModel(p, position);
    return bench.run(p, position);
  }
  int mode() { return readAll(bench.timer("fake_call.txt")).section("mode ", 1).section('\n', 0, 0).toInt(); }
  // Its samples as their draws, or whole.
  bool holdsSamples(int key) {
    if (p.S.control_run_draws.contains(key)) return true;
    for (int pos : storedSamplePositions(p.S.control_analysis_flag.at(key)))
      if (storedArrayEmpty(p.S.control_run_output2.at(key)[pos])) return false;
    return true;
  }
  Value series(int key) { return p.S.control_run_output2.at(key)[0]; }
  int chainId(int key) { return p.S.control_post_ana_flag.at(key)[1].toInt(); }
};

TEST(SharedChains, SecondModelReusesTheHeadsSamples) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Model_DataBase first = comparable(base), second = comparable(base);
  addPath(second, 0, 1);  // other paths, same indicators and components
  Chain c({first, second});
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), StoreMode);
  ASSERT_EQ(c.run(1), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), ReplayMode);  // a replay of the head's ten draws
  EXPECT_EQ(c.series(0), c.series(1));
  EXPECT_TRUE(c.holdsSamples(0));
  EXPECT_FALSE(c.holdsSamples(1));
  EXPECT_EQ(c.p.S.control_pnc.at(0), (ChainLink{-1, 1}));
  EXPECT_EQ(c.p.S.control_pnc.at(1), (ChainLink{0, -1}));
  EXPECT_EQ(c.chainId(0), c.chainId(1));
  EXPECT_EQ(c.p.S.control_post_ana_flag.at(1)[0].toInt(), 1);

  // The head re-runs: it reuses and keeps its own samples.
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), ReplayMode);
  EXPECT_TRUE(c.holdsSamples(0));
  EXPECT_EQ(c.series(0), c.series(1));

  // The head re-runs with the option off: the child becomes the head with the samples.
  c.p.S.control_Estimation_data[0][EstimationSlot::ModelComparison] = 0;
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), 0);
  EXPECT_TRUE(c.holdsSamples(1));
  EXPECT_FALSE(c.holdsSamples(0));
  EXPECT_EQ(c.p.S.control_pnc.at(0), (ChainLink{-1, -1}));
  EXPECT_EQ(c.p.S.control_pnc.at(1), (ChainLink{-1, -1}));
  EXPECT_NE(c.chainId(0), c.chainId(1));
}

// A multilevel chain hands on its head's draws, N per sample; the stand-in
// engine checks their shape.
TEST(SharedChains, MultilevelChainReplaysTheHeadsDraws) {
  Rows grouped = data();
  for (std::size_t i = 0; i < grouped.size(); ++i) grouped[i].push_back(double(1 + i % 2));
  Project base = makeProject({"a", "b", "c", "d", "g"}, grouped);
  Model_DataBase first = comparable(base, false, AnalysisType::Multilevel);
  setGroupColumn(first, 4);
  Model_DataBase second = first;
  addPath(second, 0, 1);
  Chain c({first, second}, base);
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), StoreMode);
  ASSERT_EQ(c.run(1), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), ReplayMode);
  const QString call = readAll(c.bench.timer("fake_call.txt"));
  EXPECT_FALSE(call.contains("problem")) << call.toStdString();
  EXPECT_EQ(c.series(0), c.series(1));
}

TEST(SharedChains, DeletingTheHeadHandsTheSamplesToItsChild) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Chain c({comparable(base), comparable(base), comparable(base)});
  for (int m = 0; m < 3; ++m) ASSERT_EQ(c.run(m), RunOutcome::Stored);
  EXPECT_EQ(c.p.S.control_pnc.at(2), (ChainLink{1, -1}));
  openModel(c.p, 2);
  const Value samples = c.p.S.control_run_output2.at(0)[9];
  ASSERT_TRUE(c.p.S.control_run_draws.contains(0));
  const SampleDraws draws = c.p.S.control_run_draws.at(0);
  const int current = deleteModel(c.p.R, c.p.S, 0);
  EXPECT_EQ(current, 1);  // the current model moves up one place
  EXPECT_EQ(c.p.S.control_run_output2.at(1)[9], samples);
  ASSERT_TRUE(c.p.S.control_run_draws.contains(1));
  EXPECT_EQ(c.p.S.control_run_draws.at(1), draws);
  EXPECT_EQ(c.p.S.control_pnc.at(1), (ChainLink{-1, 2}));
  EXPECT_FALSE(c.p.S.control_name.contains(0));
}

TEST(SharedChains, TheLastModelOfAProjectIsNotDeleted) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Chain c({comparable(base)});
  EXPECT_EQ(deleteModel(c.p.R, c.p.S, 0), -1);
  EXPECT_TRUE(c.p.S.control_name.contains(0));
}

TEST(SharedChains, PartnerRules) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  struct Case {
    const char* what;
    Model_DataBase second;
    bool joins;
  };
  Model_DataBase renamed = comparable(base);
  renamed.Construct_data[1][0] = Value("F3");
  Model_DataBase otherCount = comparable(base);
  otherCount.Estimation_data[EstimationSlot::nbt] = 20;
  Model_DataBase otherColumns = comparable(base);
  otherColumns.Construct_data[1][9] = Value::texts({"c"});
  otherColumns.Indicator_data["d"] = Value::list();
  const Case cases[] = {
      {"components created in the other order", comparable(base, true), true},
      {"a component with another name", renamed, false},
      {"a nonlinear model beside a basic one", comparable(base, false, 2), true},
      {"a regularized model beside a basic one", comparable(base, false, 5), false},
      {"another bootstrap count", otherCount, false},
      {"other used columns", otherColumns, false},
  };
  for (const Case& k : cases) {
    Chain c({comparable(base), k.second});
    ASSERT_EQ(c.run(0), RunOutcome::Stored) << k.what;
    ASSERT_EQ(c.run(1), RunOutcome::Stored) << k.what << c.bench.errors.join(' ').toStdString();
    EXPECT_EQ(c.mode() == ReplayMode, k.joins) << k.what;
    EXPECT_EQ(c.p.S.control_pnc.at(1)[0] == 0, k.joins) << k.what;
  }
}

// Samples drawn over one grouping of the rows are never reused over another.
TEST(SharedChains, OnlyTheSameRowsAndGroupsShareSamples) {
  Rows rows = data();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double g = double(1 + i % 2);
    rows[i].insert(rows[i].end(), {g, double(1 + i / 5), 10 * g});  // g; h: other halves; k: g's halves, other codes
  }
  const Project base = makeProject({"a", "b", "c", "d", "g", "h", "k"}, rows);
  auto grouped = [&](int column) {
    Project p = base;
    Model_DataBase R = comparable(p);
    if (column >= 0) setGroupColumn(R, column);
    return R;
  };
  struct Case {
    const char* what;
    Model_DataBase head, second;
    bool joins;
  };
  const Case cases[] = {
      {"both grouped by g", grouped(4), grouped(4), true},
      {"both without groups", grouped(-1), grouped(-1), true},
      {"grouped by g, then by h with as many groups", grouped(4), grouped(5), false},
      {"grouped by g, then by k: the same rows together under other codes", grouped(4), grouped(6), false},
      {"grouped by g, then without groups", grouped(4), grouped(-1), false},
  };
  for (const Case& k : cases) {
    Chain c({k.head, k.second}, base);
    ASSERT_EQ(c.run(0), RunOutcome::Stored) << k.what << c.bench.errors.join(' ').toStdString();
    ASSERT_EQ(c.run(1), RunOutcome::Stored) << k.what << c.bench.errors.join(' ').toStdString();
    EXPECT_EQ(c.mode() == ReplayMode, k.joins) << k.what;
    EXPECT_EQ(c.chainId(0) == c.chainId(1), k.joins) << k.what;
    EXPECT_EQ(c.holdsSamples(1), !k.joins) << k.what;  // a model that does not join keeps its own draws
  }
}

// A head stored before runs kept their sampling frame cannot show that its
// rows and groups are the same: the next model draws its own samples.
TEST(SharedChains, AHeadWithoutItsSamplingFrameIsNotReused) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Chain c({comparable(base), comparable(base)});
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  Value& flags = c.p.S.control_post_ana_flag[0];
  ASSERT_EQ(flags.size(), 8u);
  flags.asList().pop_back();  // the seven slots an earlier version kept
  ASSERT_EQ(c.run(1), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), StoreMode);
  EXPECT_EQ(c.p.S.control_pnc.at(1), (ChainLink{-1, -1}));
  EXPECT_TRUE(c.holdsSamples(0));
  EXPECT_TRUE(c.holdsSamples(1));
}

TEST(SharedChains, NoPartnerWithoutStoredSamples) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Model_DataBase head = comparable(base);
  head.Estimation_data[EstimationSlot::ModelComparison] = 0;
  Chain c({head, comparable(base)});
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  ASSERT_EQ(c.run(1), RunOutcome::Stored);
  EXPECT_EQ(c.mode(), StoreMode);  // nobody to share with: this run stores

  Model_DataBase imputing = comparable(base);
  imputing.Estimation_data[EstimationSlot::moption] = 3;
  Chain d({comparable(base), imputing});
  ASSERT_EQ(d.run(0), RunOutcome::Stored);
  ASSERT_EQ(d.run(1), RunOutcome::Stored);
  EXPECT_EQ(d.p.S.control_pnc.at(1), (ChainLink{-1, -1}));
}

// An engine that knows the Parts' modes alone reads a head's and a replay's
// modes as neither: it keeps no draw, or estimates no sample. The run says
// so, and the previous results and the chain stay as they were.
TEST(SharedChains, AnEngineThatKnowsNoDrawsIsRefusedRatherThanMisread) {
  Project base = makeProject({"a", "b", "c", "d"}, data());
  Chain c({comparable(base), comparable(base)});
  ASSERT_EQ(c.run(0), RunOutcome::Stored);
  const Value replayBefore = c.p.S.control_run_output1.value(1);
  const KeyMap<ChainLink> links = c.p.S.control_pnc;
  c.p.S.control_Estimation_data[1][EstimationSlot::ModelName] = "parts only";
  EXPECT_EQ(c.run(1), RunOutcome::CallFailed);
  EXPECT_EQ(c.mode(), ReplayMode);
  ASSERT_EQ(c.bench.messages.size(), 1);
  EXPECT_TRUE(c.bench.messages[0].contains("did not replay the bootstrap samples of its chain"))
      << c.bench.messages[0].toStdString();
  EXPECT_EQ(c.p.S.control_run_output1.value(1), replayBefore);
  EXPECT_EQ(c.p.S.control_pnc, links);

  const SampleDraws draws = c.p.S.control_run_draws.at(0);
  const Value headBefore = c.p.S.control_run_output1.at(0);
  c.p.S.control_Estimation_data[0][EstimationSlot::ModelName] = "parts only";
  c.bench.messages.clear();
  EXPECT_EQ(c.run(0), RunOutcome::CallFailed);
  ASSERT_EQ(c.bench.messages.size(), 1);
  EXPECT_TRUE(c.bench.messages[0].contains("did not keep the draws of its bootstrap samples"))
      << c.bench.messages[0].toStdString();
  EXPECT_EQ(c.p.S.control_run_output1.at(0), headBefore);
  EXPECT_EQ(c.p.S.control_run_draws.at(0), draws);
}

}  // namespace
