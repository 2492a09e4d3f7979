// The model a run keeps beside its outputs: what counts as a change of the
// model after its run, what a run's reader gets, and how it reaches the
// project file and back.
#include "ModelFixture.h"
#include "ProjectFile.h"
#include "RunSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A -> B of two components, run (its model kept) at key 0.
Project runProject() {
  Project p = makeProject({"a1", "a2", "b1", "b2", "g"}, Rows(6, std::vector<double>{1, 2, 3, 4, 1}));
  addComponent(p.R, "A", {"a1", "a2"});
  addComponent(p.R, "B", {"b1", "b2"});
  addPath(p.R, 0, 1);
  p.R.model_run_output_var = {1};
  p.R.model_run_state = 1;
  p.S.AddMdlDB(p.R, 0);
  keepRunModel(p.S, 0, p.R);
  return p;
}

TEST(RunModel, WhatCountsAsAChangeSinceTheRun) {
  const std::pair<const char*, std::function<void(Model_DataBase&)>> edits[] = {
      {"nothing", [](Model_DataBase&) {}},
      {"an item moved", [](Model_DataBase& R) {
         R.Construct_data[0][1] = 55;
         R.Construct_data[0][2] = 77;
       }},
      {"the run mark", [](Model_DataBase& R) { R.Basic_data[BasicSlot::RunDone] = 0; }},
  };
  for (const auto& [what, edit] : edits) {
    Project p = runProject();
    edit(p.R);
    EXPECT_FALSE(changedSinceRun(p.R, p.S)) << what;
  }
  const std::pair<const char*, std::function<void(Model_DataBase&)>> changes[] = {
      {"a path deleted", [](Model_DataBase& R) { R.Path_data.removeAt(0); }},
      {"a component renamed", [](Model_DataBase& R) { R.Construct_data[1][0] = Value("Outcome"); }},
      {"a loading type", [](Model_DataBase& R) { R.Construct_data[0][3] = 0; }},
      {"an indicator's assignment", [](Model_DataBase& R) { R.Indicator_data["a2"] = Value::list(); }},
      {"the bootstrap count", [](Model_DataBase& R) { R.Estimation_data[EstimationSlot::nbt] = 500; }},
      {"the analysis type", [](Model_DataBase& R) { R.model_analysis_flag = 5; }},
      {"a group column", [](Model_DataBase& R) { setGroupColumn(R, 4); }},
      {"a penalty", [](Model_DataBase& R) { R.run_input_add2[4] = 2; }},
  };
  for (const auto& [what, change] : changes) {
    Project p = runProject();
    change(p.R);
    EXPECT_TRUE(changedSinceRun(p.R, p.S)) << what;
  }
  // A model never run, or run before runs kept their model, has nothing to differ from.
  Project fresh = makeProject({"a"}, Rows(3, std::vector<double>{1}));
  fresh.R.Estimation_data[EstimationSlot::nbt] = 7;
  EXPECT_FALSE(changedSinceRun(fresh.R, fresh.S));
}

TEST(RunModel, ARunIsReadWithItsOwnModel) {
  Project p = runProject();
  Model_DataBase edited = p.R;
  edited.Construct_data[1][0] = Value("Outcome");
  edited.Path_data = Value::list();
  edited.Estimation_data[EstimationSlot::nbt] = 500;
  edited.model_result << "kept";
  const Model_DataBase run = asRun(edited, p.S);
  EXPECT_EQ(run.Construct_data, p.R.Construct_data);
  EXPECT_EQ(run.Path_data, p.R.Path_data);
  EXPECT_EQ(run.Estimation_data, p.R.Estimation_data);
  // What is no part of the model stays the record's.
  EXPECT_EQ(run.model_result, edited.model_result);
  EXPECT_EQ(run.model_file_lower_data_all, edited.model_file_lower_data_all);
}

TEST(RunModel, TheProjectFileKeepsItAndDerivesItForOlderFiles) {
  Project p = runProject();
  Model_DataBase edited = p.R;
  edited.Path_data = Value::list();
  p.S.AddMdlDB(edited, 0);  // saved after an edit: the run model is still the run's
  const ProjectFile::ReadResult back = ProjectFile::decodeFile(ProjectFile::encodeFile(p.S));
  ASSERT_EQ(back.status, ProjectFile::ReadStatus::Ok);
  EXPECT_EQ(back.store, p.S);
  EXPECT_TRUE(changedSinceRun(edited, back.store));

  // Derived from the stored model when the file had none; a model never run gets none.
  Control_DataBase older = p.S;
  older.control_run_model.clear();
  const int unrun = older.NextKey();
  Model_DataBase never = edited;
  never.model_run_state = 0;
  older.AddMdlDB(never, unrun);
  deriveRunModels(older);
  EXPECT_EQ(asRun(p.R, older, 0).Path_data, Value::list());
  EXPECT_FALSE(older.control_run_model.contains(unrun));
}

}  // namespace
