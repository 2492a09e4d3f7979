// Commands whose work is on the records alone.

#include "Commands.h"
#include "ProjectOps.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// A loaded project of one model over three columns, the last a group code.
struct Loaded {
  Model_DataBase R;
  Control_DataBase S;
  // Names, indicator keys and rows must agree on the three columns. Column g holds 3, 1, 2, one
  // row per group and out of order, which the grouped copy test relies on. AddMdlDB comes after
  // the record is filled, so that model 0 in the store matches it.
  Loaded() {
    R.model_flag = 1;
    R.model_name = "p";
    R.model_file_upper_data_all = R.model_file_upper_data = QStringList{"a", "b", "g"};
    R.model_file_lower_data_all = {{1, 2, 3}, {3, 4, 1}, {5, 6, 2}};
    R.Indicator_data = Value::map({{"a", Value::list()}, {"b", Value::list()}, {"g", Value::list()}});
    R.Basic_data[BasicSlot::Rows] = 3;
    R.model_run_output_var = {1};
    R.InitSYS(1);
    S.control_raw_data = R.model_file_lower_data_all;
    S.AddMdlDB(R, 0);
    // The same pair that NewCopyMDL gives an empty new model, as SwitchingModelsStoresAndReloads
    // checks.
    S.control_pnc[0] = {-1, -1};
  }
};

TEST(Commands, ButtonListsAndHoldPositions) {
  // Index of the Hold button in the Model tab's list, by analysis type 0 to 6. The loop looks up
  // the label at that index, so a button added to a list without moving its hold position fails
  // here.
  const int hold[7] = {8, 9, 8, 10, 8, 9, 9};
  for (int type = 0; type < 7; ++type) {
    EXPECT_EQ(holdPosition(type), hold[type]) << type;
    EXPECT_EQ(commandButtons(Tab::Model, type)[std::size_t(hold[type])].label, "Hold");
  }
  // Type 3 has Hold at 10, so its interaction penalty button at 9 stands right before it.
  EXPECT_EQ(commandButtons(Tab::Model, 3)[1].code, Cmd::AddInteraction);
  EXPECT_EQ(commandButtons(Tab::Model, 3)[9].code, Cmd::RegularizationInteraction);
  EXPECT_EQ(commandButtons(Tab::Model, 5)[8].code, Cmd::RegularizationReg);
  EXPECT_EQ(commandButtons(Tab::Data, 0).size(), 3u);
  EXPECT_EQ(commandButtons(Tab::Result, 0)[5].label, "View Model Comparison Result");
}

TEST(Commands, DiagramAndSheetZoom) {
  Model_DataBase r;
  // Indexed by zoom level. A fresh record starts at level 0, so the way in checks 90, 120 and 180,
  // and the way out checks 120, 90 and 60.
  const double widths[4] = {60, 90, 120, 180};
  for (int level = 1; level <= 3; ++level) {
    zoomDiagram(r, false);
    EXPECT_EQ(r.zoom, level);
    EXPECT_NEAR(r.mlen, widths[level], 1e-9);
  }
  EXPECT_EQ(r.mpos, (std::vector<double>{90, 60}));  // recentred on the way to level 3
  // A position that recentring would not produce, so the next call shows that zooming in at level
  // 3 changes neither the level nor the position.
  r.mpos = {1, 2};
  zoomDiagram(r, false);
  EXPECT_EQ(r.zoom, 3);
  EXPECT_EQ(r.mpos, (std::vector<double>{1, 2}));
  for (int level = 2; level >= 0; --level) {
    zoomDiagram(r, true);
    EXPECT_NEAR(r.mlen, widths[level], 1e-9);
  }
  zoomDiagram(r, true);
  EXPECT_EQ(r.zoom, 0);

  // Four calls are more than the range holds, so both ends are hit: the sheet stops at 3 and at 1,
  // whereas the diagram goes down to 0.
  for (int i = 0; i < 4; ++i) zoomSheet(r, false);
  EXPECT_EQ(r.sheet_zoom, 3);
  for (int i = 0; i < 4; ++i) zoomSheet(r, true);
  EXPECT_EQ(r.sheet_zoom, 1);
}

TEST(Commands, HoldKeepsOnlyHoldEnabled) {
  Model_DataBase r;
  r.InitSYS(1);
  r.model_analysis_flag = 3;
  toggleHold(r);
  // holdPosition(3) is 10, the last of eleven buttons, so a single 1 stays at that index. The
  // second toggle has to bring back all eleven.
  std::vector<int> expected(11, 0);
  expected[10] = 1;
  EXPECT_EQ(r.div_menu_btn[1], expected);
  toggleHold(r);
  EXPECT_EQ(r.div_menu_btn[1], std::vector<int>(11, 1));
}

TEST(Commands, UndoTakesTheNewestSnapshot) {
  Model_DataBase r;
  MyStack stack(2);
  EXPECT_FALSE(undo(r, stack));
  r.zoom = 1;
  // The snapshot must be independent of the record: zoom becomes 2 after the push, yet undo brings
  // back 1 and takes the entry off the stack.
  stack.push(r);
  r.zoom = 2;
  EXPECT_TRUE(undo(r, stack));
  EXPECT_EQ(r.zoom, 1);
  EXPECT_TRUE(stack.isEmpty());
}

TEST(Commands, AnalysisSwitchClearsWhatTheTypeCannotHold) {
  Loaded p;
  Model_DataBase& r = p.R;
  r.Higher_Construct_data = Value::list({Value::list({"high1"})});
  r.Additional_Higher_Construct_data = Value::list({"new1"});
  r.Interaction_data = Value::list({Value::list({"x"})});
  // The four paths differ in their last entry: 0, 12, 13 and 41. Two must survive the switch, and
  // the path count kept in Basic_data has to follow the shortened list.
  r.Path_data = Value::list({Value::list({0, 1, 99.0, 0}), Value::list({0, 0, 99.0, 12}),
                             Value::list({0, 0, 99.0, 13}), Value::list({0, 0, 99.0, 41})});
  r.Construct_data = Value::list({Value::list({"new1", 0, 0, 1, 0, 1, 0, 2, 1})});
  r.Indicator_data["a"] = Value::list({Value::list({"a", 0, 2, 99.0, -1})});
  // Column g as the grouping variable. Mode 0 below has to reset it to -1 and give the model data
  // all three columns again.
  r.group_var_idx = 2;

  ChangeAnalysisState(r, p.S, 2, 0);  // nonlinear keeps indicator types
  EXPECT_EQ(r.model_analysis_flag, 2);
  EXPECT_EQ(p.S.control_analysis_flag.at(0), 2);
  EXPECT_EQ(r.group_var_idx, -1);
  EXPECT_EQ(r.modelData().toRows(), r.model_file_lower_data_all.toRows());
  EXPECT_TRUE(r.Higher_Construct_data.isEmpty());
  EXPECT_TRUE(r.Additional_Higher_Construct_data.isEmpty());  // its sign-fixing entries go with it
  EXPECT_TRUE(r.Interaction_data.isEmpty());
  EXPECT_EQ(r.Path_data.size(), 2u);
  EXPECT_EQ(r.Basic_data[BasicSlot::Paths].toInt(), 2);
  EXPECT_EQ(r.Construct_data[0][7].toInt(), -1);
  EXPECT_EQ(r.Indicator_data["a"][0][2].toInt(), 2);

  // Set again because the first switch cleared it; otherwise nothing would show that mode 1 leaves
  // the group column alone.
  r.group_var_idx = 2;
  ChangeAnalysisState(r, p.S, 0, 1);  // basic makes every indicator continuous; mode 1 keeps the group
  EXPECT_EQ(r.Indicator_data["a"][0][2].toInt(), 0);
  EXPECT_EQ(r.group_var_idx, 2);
}

// Which type choices ask before they drop a run model's results: none without
// results, none for the model's own single-group type; the others name the
// choice, and a group choice of a type with its own entry says which.
TEST(Commands, TypeChangeQuestionOnlyWhereResultsWouldBeDropped) {
  Loaded p;
  Model_DataBase& r = p.R;
  EXPECT_EQ(typeChangeQuestion(r, 3, 0), "");  // never run
  r.model_run_state = 1;
  // The answer depends on the model's own grouping too: type 0 with mode 0 asks nothing at group
  // column -1, but asks at column 2, since a grouped model would become single-group. Types 3 and
  // 4 are named without a group choice, even when the mode is 1.
  struct Case {
    int type, groupMode, groupColumn;
    QString named;  // empty: no question
  } cases[] = {{0, 0, -1, ""},
               {0, 1, -1, "\"Basic VORN\", multiple groups drops them"},
               {0, 0, 2, "\"Basic VORN\", single group drops them"},
               {3, 0, -1, "\"Component Interaction\" drops them"},
               {4, 1, -1, "\"Multilevel VORN\" drops them"},
               {5, 0, -1, "\"Regularized VORN\", single group drops them"}};
  for (const Case& c : cases) {
    r.group_var_idx = c.groupColumn;
    const QString q = typeChangeQuestion(r, c.type, c.groupMode);
    EXPECT_EQ(q.isEmpty(), c.named.isEmpty()) << c.type << " " << c.groupMode << ": " << q.toStdString();
    if (!c.named.isEmpty()) {
      EXPECT_TRUE(q.startsWith("Model 1 has results.")) << q.toStdString();
      EXPECT_TRUE(q.contains(c.named)) << q.toStdString();
    }
  }
}

// Dropped results: the model is as if never run, its drawing and options
// stay, and its runs' outputs stay for the models that share its samples.
TEST(Commands, DropResultsLeavesTheModelUnrun) {
  Loaded p;
  Model_DataBase& r = p.R;
  r.Path_data = Value::list({Value::list({0, 1, 99.0, 0})});
  r.model_run_state = 1;
  r.menu_state = Tab::Result;
  r.model_result = QStringList{"report"};
  r.model_result_add = QStringList{"full"};
  r.result_id_effect = QStringList{"mediation"};
  r.model_result_post_add = QStringList{"mediation"};
  // Stores the model with its results first, so that the checks on the store below see them
  // removed and not merely absent.
  p.S.AddMdlDB(r, 0);
  p.S.control_run_output1[0] = Value::list({1.5});
  p.S.control_result_id_effect_div[0] = Value::list({Value::list({1})});

  dropResults(r, p.S);
  EXPECT_EQ(r.model_run_state, 0);
  EXPECT_EQ(r.menu_state, Tab::Model);
  EXPECT_TRUE(r.model_result.isEmpty() && r.model_result_add.isEmpty());
  EXPECT_TRUE(r.result_id_effect.isEmpty() && r.model_result_post_add.isEmpty());
  EXPECT_EQ(p.S.control_run_state.at(0), 0);
  EXPECT_TRUE(p.S.control_mdl_result.at(0).isEmpty());
  EXPECT_TRUE(p.S.PostLines(0).isEmpty());
  EXPECT_TRUE(p.S.control_result_id_effect_div.at(0).isEmpty());
  EXPECT_EQ(p.S.control_Path_data.at(0).size(), 1u);
  // The raw run output is kept, unlike the report and the effect tables, because other models may
  // share these samples.
  EXPECT_EQ(p.S.control_run_output1.at(0), Value::list({1.5}));
}

// Run All names every model with post-analysis tables, the current one from
// its record, the others from the store; none, no question.
TEST(Commands, RunAllQuestionNamesTheModelsWithTables) {
  Loaded p;
  // Two additions make three models and leave the third, index 2, current. Its tables are set in
  // the record below, while those of model 1 are set in the store.
  ASSERT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "");
  ASSERT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "");
  EXPECT_EQ(runAllQuestion(p.R, p.S), "");
  p.S.control_result_md_effect[0] = QStringList{"conditional"};
  p.S.control_result_post_add[0] = QStringList{"conditional"};
  p.R.result_id_effect = QStringList{"mediation"};  // the current model 3, not stored yet
  p.R.model_result_post_add = QStringList{"mediation"};
  // Model 2 has no tables yet, so it is left out of the list. Numbers in the text are one-based:
  // store index 0 is Model 1.
  EXPECT_EQ(runAllQuestion(p.R, p.S),
            "Run All runs every model again, and every model it runs loses its post-analysis tables:\n"
            "Model 1: conditional process analysis\nModel 3: mediation analysis\n\nRun every model?");
  // A comparison's lines alone are named as such, and a named model by its name.
  p.S.control_result_post_add[1] = QStringList{"comparison"};
  p.S.control_Estimation_data[1][EstimationSlot::ModelName] = QString("Reduced");
  EXPECT_TRUE(runAllQuestion(p.R, p.S).contains("\nModel 2 (Reduced): model comparison\n"))
      << runAllQuestion(p.R, p.S).toStdString();
}

TEST(Commands, SwitchingModelsStoresAndReloads) {
  Loaded p;
  // Changed in the record after Loaded stored the model, so finding it at index 0 later proves
  // that NewCopyMDL stores the current model before it loads the new one.
  p.R.Construct_data = Value::list({Value::list({"new1"})});
  ASSERT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "");  // an empty second model
  EXPECT_EQ(p.S.control_number, 2);
  EXPECT_EQ(p.R.control_state, 1);
  EXPECT_TRUE(p.R.Construct_data.isEmpty());
  EXPECT_EQ(p.S.control_Construct_data.at(0).size(), 1u);
  EXPECT_EQ(p.S.control_pnc.at(1), (ChainLink{-1, -1}));

  p.R.menu_state = Tab::Result;
  p.R.control_all_state = 1;
  // Exists in the record alone until the switch. If ClickRightRun loaded model 1 without storing
  // first, this path would be lost.
  p.R.Path_data.append(Value::list({0, 0, 99.0, 0}));
  ASSERT_TRUE(ClickRightRun(p.R, p.S, 1, 0));
  EXPECT_EQ(p.R.control_state, 0);
  EXPECT_EQ(p.R.menu_state, Tab::Result);  // the tab stays
  EXPECT_EQ(p.R.control_all_state, 0);
  EXPECT_EQ(p.R.Construct_data.size(), 1u);
  EXPECT_EQ(p.S.control_Path_data.at(1).size(), 1u);  // the edit of model 2 was stored
}

TEST(Commands, CopyOfAGroupedModelSeesItsGroups) {
  Loaded p;
  p.R.group_var_idx = 2;
  p.R.model_run_state = 1;
  p.S.AddMdlDB(p.R, 0);
  ASSERT_EQ(NewCopyMDL(p.R, p.S, 1, 0), "");
  EXPECT_EQ(p.R.model_run_state, 0);
  // The grouping column g is left out of the data while the rows keep their order, so {1, 2, 3}
  // becomes {1, 2}. The group codes 3, 1, 2 give the outputs 1, 2, 3.
  EXPECT_EQ(p.R.modelData().toRows(), (Rows{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1, 2, 3}));

  ASSERT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "");  // a new model is single-group with every column
  EXPECT_EQ(p.R.group_var_idx, -1);
  EXPECT_EQ(p.R.modelData().rows(), 3);
  EXPECT_EQ(p.R.modelData().cols(), 3);
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1}));

  while (p.S.control_number < 13) ASSERT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "");
  // Thirteen models is the limit; the refused call returns a message in place of the empty string
  // and leaves the count as it was.
  EXPECT_EQ(NewCopyMDL(p.R, p.S, 0, 0), "Too many models.");
  EXPECT_EQ(p.S.control_number, 13);
}

TEST(Commands, PagingAndResultButtons) {
  Loaded p;
  // Direction 1 pages forward and 0 back. With one model there is nowhere to go, and the second
  // step back further down must stay at page 0.
  ChangeState(p.R, p.S, 1);
  EXPECT_EQ(p.R.control_pos, 0);
  p.S.control_number = 13;
  ChangeState(p.R, p.S, 1);
  EXPECT_EQ(p.R.control_pos, 1);  // an empty second page
  ChangeState(p.R, p.S, 0);
  ChangeState(p.R, p.S, 0);
  EXPECT_EQ(p.R.control_pos, 0);

  p.S.control_number = 1;
  p.R.menu_state = Tab::Result;
  p.S.control_run_state[0] = 1;
  EXPECT_TRUE(commandButtonEnabled(p.R, p.S, 0, true));
  // With this state set, button 2 is disabled and button 3 stays enabled until nbt is 0, so the
  // two conditions on button 3 are checked apart.
  p.R.control_all_state = 1;
  EXPECT_FALSE(commandButtonEnabled(p.R, p.S, 2, true));
  EXPECT_TRUE(commandButtonEnabled(p.R, p.S, 3, true));
  p.R.Estimation_data[EstimationSlot::nbt] = 0;
  EXPECT_FALSE(commandButtonEnabled(p.R, p.S, 3, true));

  p.R.menu_state = Tab::Model;
  EXPECT_FALSE(commandButtonEnabled(p.R, p.S, 4, true));  // Undo follows the stack
  // The last argument tells whether the undo stack is empty: true disables Undo above, false
  // enables it here.
  EXPECT_TRUE(commandButtonEnabled(p.R, p.S, 4, false));
}

TEST(Commands, CaptureNamesSkipExistingFiles) {
  QTemporaryDir dir;
  for (const char* n : {"/img1.png", "/img3.png"}) {
    QFile f(dir.path() + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The gap between 1 and 3 is filled: the first free number is taken, not the one after the
  // highest, which would give img4.png.
  EXPECT_EQ(nextCaptureFile(dir.path()), dir.path() + "/img2.png");
}

TEST(Commands, StatusTexts) {
  Model_DataBase r;
  r.model_name = "proj";
  r.model_analysis_flag = 1;
  EXPECT_EQ(statusTexts(r), (QStringList{"Project Name : proj", "Analysis Type : 2nd-order components",
                                         "Group Type : Single group"}));
  // Column 0 is a valid grouping column, so the text must test for -1 and not for zero.
  r.group_var_idx = 0;
  EXPECT_EQ(statusTexts(r)[2], "Group Type : Multiple groups");
}

}  // namespace
