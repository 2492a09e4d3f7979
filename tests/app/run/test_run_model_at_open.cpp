// A stored run model at open: one that is not the model its outputs came from
// is damage, so that no report or export pairs the run's numbers with another
// model's labels, type or counts.
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunModelCheck.h"
#include "StoredRun.h"
#include "../QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <string>
#include <vector>

namespace {

// Two components over six rows of a, b, c and a group column g; a run of 100 samples.
Project runProject(bool grouped = false) {
  Rows data;
  for (int r = 0; r < 6; ++r) data.push_back({double(r % 4), double(r * r % 5), double(7 - r), double(1 + r % 2)});
  Project p = makeProject({"a", "b", "c", "g"}, data);
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c"});
  addPath(p.R, 0, 1);
  p.R.Estimation_data[EstimationSlot::nbt] = 100;
  if (grouped) setGroupColumn(p.R, 3);
  p.S.control_name.insert(0, "m1");
  p.S.control_flag_add["auto_save_flag"] = 0;
  storeRunWithoutEngine(p);
  return p;
}

TEST(RunModelAtOpen, ARunModelThatIsNotTheOutputsModelIsDamage) {
  using Edit = std::function<void(Value& runModel)>;
  struct Case {
    const char* what;
    Edit edit;
    bool opens;
  };
  const Case cases[] = {
      {"as the run kept it", [](Value&) {}, true},
      {"a moved component", [](Value& m) { m["Construct_data"][0][1] = 500; }, true},
      {"a component dropped",
       [](Value& m) {
         m["Construct_data"].removeAt(1);
         m["Indicator_data"]["c"] = Value::list();
         m["Path_data"] = Value::list();
       },
       false},
      {"an indicator dropped",
       [](Value& m) {
         m["Indicator_data"]["b"] = Value::list();
         m["Construct_data"][0][9] = Value::texts({"a"});
       },
       false},
      {"another analysis type", [](Value& m) { m["type"] = 5; }, false},
      {"type 9", [](Value& m) { m["type"] = 9; }, false},
      {"1000000000 bootstrap samples", [](Value& m) { m["Estimation_data"][EstimationSlot::nbt] = 1000000000; }, false},
      {"200 bootstrap samples for a run of 100", [](Value& m) { m["Estimation_data"][EstimationSlot::nbt] = 200; },
       false},
      {"NaN bootstrap samples",
       [](Value& m) { m["Estimation_data"][EstimationSlot::nbt] = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"2.5 bootstrap samples", [](Value& m) { m["Estimation_data"][EstimationSlot::nbt] = 2.5; }, false},
      {"K of 2.5", [](Value& m) { m["run_input_add2"][3] = 2.5; }, false},
      {"iterations -1", [](Value& m) { m["Estimation_data"][EstimationSlot::itmax] = -1; }, false},
      {"penalty type 7", [](Value& m) { m["run_input_add2"][4] = 7; }, false},
      {"grouped by g", [](Value& m) { m["group_column"] = 3; m["Basic_data"][BasicSlot::GroupColumn] = 3; }, false},
      {"group codes of another run", [](Value& m) { m["group_codes"] = Value::numbers({7}); }, false},
      {"4 of the 6 rows", [](Value& m) { m["Basic_data"][BasicSlot::Rows] = 4; }, false},
      {"0 rows", [](Value& m) { m["Basic_data"][BasicSlot::Rows] = 0; }, false},
      {"no component list", [](Value& m) { m.remove(Value("Construct_data")); }, false},
      {"a component list of numbers", [](Value& m) { m["Construct_data"] = Value::numbers({1, 2}); }, false},
      {"not a model", [](Value& m) { m = Value(5); }, false},
  };
  QTemporaryDir dir;
  const QString file = dir.path() + "/runs.qelp";
  for (const Case& c : cases) {
    Project p = runProject();
    c.edit(p.S.control_run_model[0]);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome out = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_EQ(out.ok, c.opens) << c.what << ": " << out.message.toStdString();
    if (!c.opens) EXPECT_EQ(out.message, damagedFileMessage()) << c.what;
    if (c.opens) EXPECT_EQ(out.store.control_run_model.at(0), p.S.control_run_model.at(0)) << c.what;
  }
}

// A run over the groups of g keeps their codes, in order.
TEST(RunModelAtOpen, AGroupedRunKeepsItsGroupCodes) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/groups.qelp";
  for (const auto& codes : {std::vector<double>{1, 2}, std::vector<double>{2, 1}, std::vector<double>{1}}) {
    Project p = runProject(true);
    ASSERT_EQ(p.S.control_run_model.at(0).at(Value("group_codes")).toNumbers(), (std::vector<double>{1, 2}));
    p.S.control_run_model[0]["group_codes"] = Value::numbers(codes);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const bool kept = codes == std::vector<double>{1, 2};
    EXPECT_EQ(openProject(file, Model_DataBase(), &runModelFitsOutputs).ok, kept) << codes.size();
  }
}

// A model edited after its run keeps its run model: the edit is no damage.
TEST(RunModelAtOpen, AnEditAfterTheRunOpens) {
  QTemporaryDir dir;
  Project p = runProject();
  addComponent(p.R, "F3", {"g"});
  p.R.Estimation_data[EstimationSlot::nbt] = 300;
  p.S.AddMdlDB(p.R, 0);
  const QString file = dir.path() + "/edited.qelp";
  ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
  EXPECT_TRUE(openProject(file, Model_DataBase(), &runModelFitsOutputs).ok);
}

// The flags of a run as its buffers hold them open at every count the
// options window allows; a run without samples holds two (the observed
// sample's and the one of the sample never drawn).
TEST(RunModelAtOpen, TheFlagsOfEveryAllowedBootstrapCountOpen) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/counts.qelp";
  for (const int samples : {0, 10, 100, 65535}) {
    SCOPED_TRACE(samples);
    Project p = runProject();
    p.R.Estimation_data[EstimationSlot::nbt] = samples;
    storeRunWithoutEngine(p);
    EXPECT_EQ(p.S.control_run_output0[0][0].size(), std::size_t(samples == 0 ? 2 : samples + 1));
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome out = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_TRUE(out.ok) << out.message.toStdString();
  }
  // Of a run without samples, three flags are damage.
  Project p = runProject();
  p.R.Estimation_data[EstimationSlot::nbt] = 0;
  storeRunWithoutEngine(p);
  p.S.control_run_output0[0][0] = Value::list({1, 0, 0});
  p.S.control_run_output0_size[0][0] = Value::list({Value(3)});
  ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
  EXPECT_EQ(openProject(file, Model_DataBase(), &runModelFitsOutputs).message, damagedFileMessage());
}

// A run stored before its samples had convergence flags kept one flag, the
// observed sample's: it opens. A flag list of another length is damage.
TEST(RunModelAtOpen, ARunStoredBeforeTheSampleFlagsOpens) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/flags.qelp";
  for (const int flags : {1, 101, 50}) {
    Project p = runProject();
    Value& list = p.S.control_run_output0[0][0];
    Value kept = Value::list();
    for (int f = 0; f < flags; ++f) kept.append(Value(1));
    list = kept;
    p.S.control_run_output0_size[0][0] = Value::list({Value(flags)});
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    EXPECT_EQ(openProject(file, Model_DataBase(), &runModelFitsOutputs).ok, flags != 50) << flags;
  }
}

// The convergence flags of a stored run whose file is otherwise sound: the
// observed sample's and one per sample, each 0 or 1, or the observed
// sample's alone. Any other list is damage, with or without a run model (a
// file of before run models reads its stored model's count).
TEST(RunModelAtOpen, ADamagedFlagListIsDamage) {
  const auto flags = [](int n, const Value& each) {
    Value list = Value::list();
    for (int f = 0; f < n; ++f) list.append(each);
    return list;
  };
  const auto withOne = [&](int at, const Value& v) {
    Value list = flags(101, Value(1));
    list[at] = v;
    return list;
  };
  struct Case {
    const char* what;
    Value list;
    bool opens;
  };
  const Case cases[] = {
      {"a flag per sample", withOne(7, Value(0)), true},
      {"as doubles", flags(101, Value(1.0)), true},
      {"the observed sample's alone", Value::list({1}), true},
      {"the observed sample's alone, not converged", Value::list({0}), true},
      {"50 flags", flags(50, Value(1)), false},
      {"102 flags", flags(102, Value(1)), false},
      {"100 flags: the observed sample's left out", flags(100, Value(1)), false},
      {"empty", Value::list(), false},
      {"not a list", Value(1), false},
      {"a text", Value("converged"), false},
      {"a flag of text", withOne(3, Value("1")), false},
      {"a flag of 2", withOne(3, Value(2)), false},
      {"a flag of -1", withOne(3, Value(-1)), false},
      {"a flag of 0.5", withOne(3, Value(0.5)), false},
      {"an observed flag of 2 alone", Value::list({2}), false},
      {"a list in place of a flag", withOne(3, Value::list({1})), false},
  };
  QTemporaryDir dir;
  const QString file = dir.path() + "/flags.qelp";
  for (const bool runModel : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (runModel ? "" : ", no run model"));
      Project p = runProject();
      if (!runModel) p.S.control_run_model.remove(0);
      p.S.control_run_output0[0][0] = c.list;
      // A file of before the flags recorded the one flag's size so.
      if (c.list.isList() && c.list.size() == 1) p.S.control_run_output0_size[0][0] = Value::list({Value(1)});
      ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
      const OpenOutcome out = openProject(file, Model_DataBase(), &runModelFitsOutputs);
      EXPECT_EQ(out.ok, c.opens) << out.message.toStdString();
      if (!c.opens) EXPECT_EQ(out.message, damagedFileMessage());
    }
}

// A grid past any run in a stored run model is damage, found at once.
TEST(RunModelAtOpen, ARunModelOfAGridPastAnyRunIsDamage) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/grid.qelp";
  const struct {
    std::vector<double> grid;
    bool opens;
  } cases[] = {{{0, 0.5, 0.5}, true}, {{0, 0.1, 1e300}, false}, {{0, 0.00001, 1e11}, false}};
  for (const auto& [grid, opens] : cases) {
    Project p = runProject();
    p.R.model_analysis_flag = 5;
    p.R.run_input_add2 = Value::list({Value::numbers({0, 0.5, 0.5}), Value::numbers({0, 0, 0}),
                                      Value::numbers({0, 0, 0}), 2, 2});
    storeRunWithoutEngine(p);
    p.S.control_run_model[0]["run_input_add2"][0] = Value::numbers(grid);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome out = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_EQ(out.ok, opens) << grid[2] << ": " << out.message.toStdString();
    if (!opens) EXPECT_EQ(out.message, damagedFileMessage());
  }
}

}  // namespace
