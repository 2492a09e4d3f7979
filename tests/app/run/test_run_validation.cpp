// Validation codes and their messages.
#include "DataMaker.h"
#include "ModelFixture.h"
#include "RunInputs.h"
#include "../QtPrinters.h"
#include "Validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// The four rows give g the codes 1, 2, 1, 2, so rows 1 and 3, counted from 0, form group 2 once a
// test calls setGroupColumn with column 3. The project starts without components; each test adds
// its own. The type also sets the thousands of a refusal code, (type + 1) * 1000: type 0 gives
// 1001 and type 5 gives 6001 for the same cause.
Project basic(int type) {
  Project p = makeProject({"a", "b", "c", "g"}, {{1, 2, 3, 1}, {4, 5, 6, 2}, {7, 8, 9, 1}, {2, 3, 4, 2}});
  p.R.model_analysis_flag = type;
  return p;
}

// 40000 rows x 3 columns x 65535 samples: the stored samples pass 2^31 elements.
void arraysTooLarge(Model_DataBase& R) {
  // One column would already do: 40000 * 65535 = 2,621,400,000, above 2,147,483,647. The three
  // columns together make 7,864,200,000.
  addComponent(R, "F1", {"a", "b", "c"});
  R.Estimation_data[EstimationSlot::nbt] = 65535;
  R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  Rows rows = R.model_file_lower_data_all.toRows();
  // Keeps the four rows that basic() made and pads with copies of one row up to 40000. The padding
  // row has four cells to match the columns a, b, c, g, so this builder needs a project with that
  // layout.
  rows.resize(40000, {1, 2, 3, 1});
  R.model_file_lower_data_all = *DataMatrix::fromRows(rows);
  // The row count is stored beside the matrix, so it is set to the new length by hand.
  R.Basic_data[BasicSlot::Rows] = 40000;
}

// One refusal to provoke. The build function edits a fresh basic(type) database, code is the
// expected result of ErrorPrinter, and sentence is compared in full, including any trailing space,
// unlike the Cause table further down, which matches a fragment.
struct Case {
  const char* what;
  int type;
  std::function<void(Model_DataBase&)> build;
  int code;
  const char* sentence;
};

// Each row of the table breaks one rule and leaves the model otherwise far enough along to reach
// that rule. Where a check for another cause would answer first, the builder fills in what that
// check wants, so a new case has to do the same.
TEST(ErrorPrinter, EveryCodeWithItsSentence) {
  const Case cases[] = {
      {"no component", 0, [](Model_DataBase&) {}, 1001, "No components are specified."},
      {"no component, type 5", 5, [](Model_DataBase&) {}, 6001, "No components are specified."},
      {"component without indicators", 0,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // Appended by hand with nine values, the row ends at index 8 and carries no member list,
         // which is how F2 comes to have no indicators. F1 is complete, so one faulty component
         // among sound ones is enough for the refusal.
         R.Construct_data.append(Value::list({"F2", 0, 0, 1, 0, 1, 0, -1, 2}));
       },
       1002, "One or more components are not linked to indicators "},
      {"a component whose member list was emptied", 1,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // Here the member list exists but is empty, unlike the hand-made rows that have none.
         // Both forms must end in the same sentence.
         addComponent(R, "F2", {});
         addHigher(R, "H1", {"F1", "F2"});
       },
       2002, "One or more components are not linked to indicators "},
      {"factor without members, type 6", 6,
       [](Model_DataBase& R) { R.Construct_data.append(Value::list({"F2", 0, 0, 1, 0, 1, 0, -1, 2})); }, 7002,
       "One or more components are not linked to indicators "},
      {"no 2nd-order component", 1, [](Model_DataBase& R) { addComponent(R, "F1", {"a"}); }, 2003,
       "No second-order component is specified."},
      {"no interaction term", 3, [](Model_DataBase& R) { addComponent(R, "F1", {"a"}); }, 4003,
       "No interaction term is specified."},
      {"no common factor", 6, [](Model_DataBase& R) { addComponent(R, "F1", {"a"}); }, 7003,
       "No common factor is specified."},
      {"2nd-order without members", 1,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // A second-order row without a member list gets 2004. One built by addHigher over an
         // empty list gets 2018 instead, as a later test shows.
         R.Higher_Construct_data.append(Value::list({"high1", 0, 0, 1, 0, 1, 0, -1, 0}));
       },
       2004, "One or more second-order components are not linked to first-order components."},
      {"interaction with one member", 3,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         addComponent(R, "F2", {"b"});
         // Members of an interaction are component numbers counted from 0, so {0} names F1 alone.
         // F2 is there so that the model does have a second component to join.
         addInteraction(R, {0});
       },
       4004, "One or more interaction terms are not properly defined."},
      {"factor without indicators", 6,
       [](Model_DataBase& R) { R.Factor_data.append(Value::list({"fac1", 0, 0, 1, 0, 1, 0, -1, 1})); }, 7004,
       "One or more common factors are not linked to indicators."},
      {"no penalty type", 5, [](Model_DataBase& R) { addComponent(R, "F1", {"a"}); }, 6005,
       "Regularization option must be specified. "},
      {"factors outside RAVOD", 0,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // Type 0 refuses a factor that type 6 accepts; the RunnableModels test runs the accepting
         // side.
         addFactor(R, "fac1", {"b"});
       },
       1006, "Common factors can only be specified in the RAVOD analysis."},
      {"model name with a slash", 2,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // This case uses type 2 and the next one type 0: the name rule holds in both, and only
         // the thousands of the code differ.
         R.Estimation_data[EstimationSlot::ModelName] = "../m";
       },
       3007, "The model name must not contain \"/\", \"\\\" or control characters."},
      {"model name with a control character", 0,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         R.Estimation_data[EstimationSlot::ModelName] = "m\n1";
       },
       1007, "The model name must not contain \"/\", \"\\\" or control characters."},
      {"negative grid interval", 5,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a"});
         // Slot 4 holds the penalty type. Without it the model would stop at 6005, as in the case
         // with no penalty type, before its grids were judged.
         R.run_input_add2[4] = 1;
         // A grid is written as start, interval, end. The fault is placed in the second of the
         // three grids, so checking the first alone would miss it.
         R.run_input_add2[1] = Value::numbers({0, -0.2, 1});
       },
       6008, "A penalty grid must not have negative values, a negative interval, nor an interval below 0.00001 other than 0."},
      {"a group without an observed cell", 0,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a", "b"});
         setGroupColumn(R, 3);
         // Group 1 still observes b in rows 0 and 2, so the column as a whole has values; the
         // refusal comes from looking at each group separately.
         R.model_file_lower_data_all.set(1, 1, -9999);  // b in group 2
         R.model_file_lower_data_all.set(3, 1, -9999);
       },
       1010, "One or more groups have no observed value of an indicator."},
      {"listwise deletion without a complete row in a group", 0,
       [](Model_DataBase& R) {
         addComponent(R, "F1", {"a", "b"});
         setGroupColumn(R, 3);
         R.Estimation_data[EstimationSlot::moption] = 1;
         // The two missing cells lie in different columns, so a and b each keep one observed value
         // in group 2 and 1010 does not apply. Still, neither row is complete, and with moption 1
         // both are dropped, leaving the group empty.
         R.model_file_lower_data_all.set(1, 0, -9999);  // group 2: rows 1 and 3
         R.model_file_lower_data_all.set(3, 1, -9999);
       },
       1011, "The listwise deletion leaves no complete data row in one or more groups."},
      {"mean substitution run as listwise deletion for an ordinal 2nd-order model", 1,
       [](Model_DataBase& R) {
         // The last argument, 2, marks the indicators as ordinal. That is what turns the mean
         // substitution asked for below into a listwise deletion for this second-order model.
         addComponent(R, "F1", {"a", "b"}, 1, 99.0, 2);
         addComponent(R, "F2", {"c"});
         addHigher(R, "H1", {"F1", "F2"});
         setGroupColumn(R, 3);
         R.Estimation_data[EstimationSlot::moption] = 2;
         // The missing cells belong to different components, a of F1 and c of F2, so a row must be
         // complete over the whole model to be kept. Neither row of group 2 is.
         R.model_file_lower_data_all.set(1, 0, -9999);  // group 2: rows 1 and 3
         R.model_file_lower_data_all.set(3, 2, -9999);
       },
       2011, "The listwise deletion leaves no complete data row in one or more groups."},
      {"arrays too large", 0, arraysTooLarge, 1012,
       "The model is too large: an engine array would pass 2147483647 elements."},
  };
  // DataMaker has to run after the model is edited and before it is checked, an order that the
  // tests of this file keep. The code and its sentence are checked separately, and the case name
  // in each message tells which row failed.
  for (const Case& c : cases) {
    Project p = basic(c.type);
    c.build(p.R);
    DataMaker(p.R);
    const int code = ErrorPrinter(p.R);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(validationSentence(code), c.sentence) << c.what;
  }
}

// A group without an observed value of an indicator is named with the
// indicator, as is an indicator without any observed value in ungrouped data.
TEST(ErrorPrinter, AGroupWithoutObservationsNamesTheGroupAndTheIndicator) {
  // One code, 1010, has two wordings, and which one appears depends on whether a grouping column
  // is set. The generic text from validationSentence names no indicator, while validateModel
  // returns the specific one.
  Project grouped = basic(0);
  addComponent(grouped.R, "F1", {"a", "b"});
  setGroupColumn(grouped.R, 3);
  grouped.R.model_file_lower_data_all.set(1, 1, -9999);  // b in group 2 (rows 1 and 3)
  grouped.R.model_file_lower_data_all.set(3, 1, -9999);
  DataMaker(grouped.R);
  const Refusal g = validateModel(grouped.R);
  EXPECT_EQ(g.code, 1010);
  // The group is named first by its position, counted from 1, and then by its code in the grouping
  // column. Here both are 2; the case with sixty groups below shows them apart, as "group 1 (g =
  // 0)".
  EXPECT_EQ(g.sentence, "The indicator \"b\" has no observed value in group 2 (g = 2): each of its cells there "
                        "holds the missing code.");

  Project single = basic(0);
  addComponent(single.R, "F1", {"a", "c"});
  // Column 2 is c. With no grouping column, each of its four cells has to be missing before the
  // indicator counts as unobserved.
  for (std::int64_t r = 0; r < single.R.model_file_lower_data_all.rows(); ++r) single.R.model_file_lower_data_all.set(r, 2, -9999);
  DataMaker(single.R);
  const Refusal s = validateModel(single.R);
  EXPECT_EQ(s.code, 1010);
  EXPECT_EQ(s.sentence, "The indicator \"c\" has no observed value: each of its cells holds the missing code.");
}

// Tests both sides of the limit: 100 groups are refused and 99 are accepted.
TEST(ErrorPrinter, HundredGroupsAreRefused) {
  Rows data;
  // One row per group, with the codes 0 to 99, makes exactly 100 groups.
  for (int g = 0; g < 100; ++g) data.push_back({double(g), double(g)});
  Project p = makeProject({"a", "g"}, data);
  addComponent(p.R, "F1", {"a"});
  setGroupColumn(p.R, 1);
  DataMaker(p.R);
  EXPECT_EQ(ErrorPrinter(p.R), 1009);
  EXPECT_EQ(validationSentence(1009), "The grouping variable must have fewer than 100 groups.");
  // Dropping the last row removes the code 99 and with it one group, which leaves 99. DataMaker
  // must run again because the data changed after its first run.
  p.R.model_file_lower_data_all = p.R.model_file_lower_data_all.firstRows(p.R.model_file_lower_data_all.rows() - 1);
  DataMaker(p.R);
  EXPECT_EQ(ErrorPrinter(p.R), 1);
}

// A constant indicator would get the weight 0 and an interval of zeros in any
// analysis, and a multilevel analysis cannot standardise it: the run is
// refused with the indicator's name.
TEST(ErrorPrinter, EveryAnalysisRefusesAConstantIndicatorByName) {
  // The listed rows get value in column b after the whole column has been set to 5; an empty list
  // leaves b as generated. The code serves only to tell accepted, 1, from refused: the expected
  // number is worked out again for each type.
  struct Constant { int moption; std::vector<int> rows; double value; int code; };
  // Column b is made constant where the engine standardises it; two groups of four rows.
  const Constant cases[] = {
      {0, {}, 0, 1},              // b varies
      {0, {0}, 5, 5014},          // b = 5 in every row
      {2, {0}, -9999, 5014},      // the observed cells of b hold one value
      {0, {0, 1}, -9999, 1},      // as a value, the code makes b vary (in both groups)
  };
  for (const Constant& c : cases) {
    // Types 4 and 0 share the table. A refusal is expected as 5014 for type 4 and 1014 for type 0.
    for (int type : {4, 0}) {
      Rows data;
      // The groups alternate row by row, so rows 0 and 1 fall into different groups, and b runs 0,
      // 1, 4, 2, 2, 4, 1, 0. Column c is constant, but it belongs to no component and must not
      // cause a refusal.
      for (int r = 0; r < 8; ++r) data.push_back({double(r % 5), double(r * r % 7), 1, double(1 + r % 2)});
      Project p = makeProject({"a", "b", "c", "g"}, data);
      p.R.model_analysis_flag = type;
      addComponent(p.R, "F1", {"a", "b"});
      setGroupColumn(p.R, 3);
      p.R.Estimation_data[EstimationSlot::moption] = c.moption;
      if (!c.rows.empty()) {
        for (std::int64_t r = 0; r < p.R.model_file_lower_data_all.rows(); ++r) p.R.model_file_lower_data_all.set(r, 1, 5);
        // With -9999 in row 0 and moption 2, the remaining cells are all 5 and b is constant. With
        // moption 0 the code counts as a number, and placing it in rows 0 and 1 makes b vary in
        // each group, which the multilevel type needs.
        for (int r : c.rows) p.R.model_file_lower_data_all.set(size_t(r), 1, c.value);
      }
      DataMaker(p.R);
      const Refusal r = validateModel(p.R);
      EXPECT_EQ(r.code, c.code == 1 ? 1 : (type + 1) * 1000 + 14) << c.moption << " " << c.value << " type " << type;
      if (r.code != 1) EXPECT_TRUE(r.sentence.startsWith("The indicator \"b\" has one value")) << r.sentence.toStdString();
    }
  }
}

// The accepted side: ErrorPrinter returns 1 for a model that can run. Each model here is close to
// a minimum for its type, so a check that became too strict would show up.
TEST(ErrorPrinter, RunnableModels) {
  Project basicModel = basic(0);
  addComponent(basicModel.R, "F1", {"a", "b"});
  DataMaker(basicModel.R);
  EXPECT_EQ(ErrorPrinter(basicModel.R), 1);

  // Type 6 runs on common factors alone; no component is needed when there are factors.
  Project factorsOnly = basic(6);
  addFactor(factorsOnly.R, "fac1", {"a"});
  addFactor(factorsOnly.R, "fac2", {"b", "c"});
  DataMaker(factorsOnly.R);
  EXPECT_EQ(ErrorPrinter(factorsOnly.R), 1);

  Project reg = basic(5);
  addComponent(reg.R, "F1", {"a"});
  // Chooses a penalty type, without which type 5 is refused with 6005.
  reg.R.run_input_add2[4] = 2;
  // An interval of 0 gives each grid the single value 0.1. Nothing is left to choose between, so
  // the rule of two rows per fold does not apply to these four rows.
  for (int g = 0; g < 3; ++g) reg.R.run_input_add2[g] = Value::numbers({0.1, 0, 0.1});  // no cross-validation
  DataMaker(reg.R);
  EXPECT_EQ(ErrorPrinter(reg.R), 1);

  // Grids that walk to their first value: interval 0, whatever the end.
  Project interaction = basic(3);
  addComponent(interaction.R, "F1", {"a"});
  addComponent(interaction.R, "F2", {"b"});
  addInteraction(interaction.R, {0, 1});
  // For type 3 both grids hold just their start, even when the end lies below it. Type 5 is
  // stricter and refuses [0.3, 0, 0.1] with 6024, as the PenaltyGridTable test shows. The project
  // is reused, and only its grid slot changes between rounds.
  for (const auto& grid : {std::vector<double>{0.3, 0, 0.1}, std::vector<double>{0.1, 0, 0.3}}) {
    interaction.R.run_input_add1_reg[0] = Value::numbers(grid);
    DataMaker(interaction.R);
    EXPECT_EQ(ErrorPrinter(interaction.R), 1);
  }
}

// Type 3, K = 5 folds on one group of ten rows: the path grid and its penalty.
TEST(ErrorPrinter, InteractionGridsAndFolds) {
  // The grid is start, interval, end. A penalty of 0 means none, and then the grid is not
  // searched.
  struct GridCase {
    const char* what;
    std::vector<double> grid;
    int penalty;
    bool dropRow;  // a missing cell in row 2, listwise deletion on: 9 rows kept
    int code;
  };
  // Five folds need 2 * 5 = 10 rows, so 9 are refused and 10 accepted, but only when a penalty is
  // set and the grid has several values. The last rows test the longest grid a run forms:
  // 167.77215 / 0.00001 + 1 = 16,777,216 values pass, while 200 / 0.00001 + 1 = 20,000,001 do not.
  const GridCase cases[] = {
      {"negative start", {-0.1, 0.1, 0.1}, 1, false, 4008},
      {"ridge, two values, 9 rows", {0, 0.5, 0.5}, 1, true, 4013},
      {"ridge, two values, 10 rows", {0, 0.5, 0.5}, 1, false, 1},
      {"no penalty, 9 rows", {0, 0.5, 0.5}, 0, true, 1},
      {"a single-value grid, 9 rows", {0.3, 0, 0.1}, 1, true, 1},
      // Without a penalty the grid is sent but not searched: past what a run forms it is refused at once.
      {"no penalty, a grid past any run", {0, 0.1, 1e300}, 0, false, 4030},
      {"no penalty, 20,000,001 values", {0, 0.00001, 200}, 0, false, 4030},
      {"no penalty, 16,777,216 values", {0, 0.00001, 167.77215}, 0, false, 1},
  };
  for (const GridCase& c : cases) {
    Rows data;
    for (int r = 0; r < 10; ++r) data.push_back({double(r % 3), double(r * r % 7)});
    if (c.dropRow) data[1][1] = -9999;
    Project p = makeProject({"a", "b"}, data);
    p.R.model_analysis_flag = 3;
    addComponent(p.R, "F1", {"a"});
    addComponent(p.R, "F2", {"b"});
    addInteraction(p.R, {0, 1});
    // Listwise deletion is on in every case, so the missing cell alone decides whether 9 or 10
    // rows remain.
    p.R.Estimation_data[EstimationSlot::moption] = 1;
    // Slot 0 takes the path grid, slot 1 the number of folds and slot 2 the penalty type.
    p.R.run_input_add1_reg[0] = Value::numbers(c.grid);
    p.R.run_input_add1_reg[1] = 5;
    p.R.run_input_add1_reg[2] = c.penalty;
    DataMaker(p.R);
    EXPECT_EQ(ErrorPrinter(p.R), c.code) << c.what;
  }
}

// A grid too long to form is named by its own sentence, never by the array
// count that it would pass.
TEST(ValidationRefusals, GridTooLongSaysSoBeforeTheArrays) {
  Rows data;
  for (int r = 0; r < 10; ++r) data.push_back({double(r % 3), double(r * r % 7)});
  Project p = makeProject({"a", "b"}, data);
  p.R.model_analysis_flag = 3;
  addComponent(p.R, "F1", {"a"});
  addComponent(p.R, "F2", {"b"});
  addInteraction(p.R, {0, 1});
  // The third entry, 0, means no penalty, and that leads to 4030. With a penalty type set, a grid
  // this long is refused for its number of fits instead, with 4025 for type 3.
  p.R.run_input_add1_reg = Value::list({Value::numbers({0, 0.1, 1e300}), 5, 0});
  DataMaker(p.R);
  const Refusal r = validateModel(p.R);
  EXPECT_EQ(r.code, 4030);
  EXPECT_EQ(r.sentence.toStdString(),
            "The path penalty grid [0, 0.1, 1e+300] holds more than 1,000,000,000,000,000 values; a run forms at "
            "most 16,777,216. Use a larger interval or a smaller end.");
}

// Type 5, K = 2 folds: two groups of four rows each (rows 0-3 group 1).
TEST(ErrorPrinter, RegularizedGridsAndFolds) {
  // As in the interaction test, but the rule of two rows per fold is applied to each group and the
  // number of folds is fixed at 2.
  struct GridCase {
    const char* what;
    std::vector<double> grid_W;
    int moption;
    bool dropRow;  // a missing cell in a group-1 row
    int code;
  };
  // Each group has 4 = 2 * 2 rows, just enough. One deleted row leaves group 1 with 3 and gives
  // 6013, unless the deletion is off, so the row stays, or the grid has one value, so no folds are
  // needed.
  const GridCase cases[] = {
      {"negative start", {-0.1, 0.1, 0.1}, 0, false, 6008},
      {"2K - 1 rows after listwise deletion", {0, 0.5, 0.5}, 1, true, 6013},
      {"2K rows", {0, 0.5, 0.5}, 1, false, 1},
      {"2K rows kept without listwise deletion", {0, 0.5, 0.5}, 0, true, 1},
      {"single-value grids with 2K - 1 rows", {0.3, 0, 0.3}, 1, true, 1},
  };
  for (const GridCase& c : cases) {
    Rows data;
    for (int r = 0; r < 8; ++r) data.push_back({double(r % 3), double(r * r % 5), r < 4 ? 1.0 : 2.0});
    if (c.dropRow) data[1][1] = -9999;
    Project p = makeProject({"a", "b", "g"}, data);
    p.R.model_analysis_flag = 5;
    addComponent(p.R, "F1", {"a", "b"});
    setGroupColumn(p.R, 2);
    p.R.Estimation_data[EstimationSlot::moption] = c.moption;
    p.R.run_input_add2[0] = Value::numbers(c.grid_W);
    // The grids in slots 1 and 2 are held at the single value 0, so the outcome depends on the
    // grid in slot 0 alone.
    p.R.run_input_add2[1] = Value::numbers({0, 0, 0});
    p.R.run_input_add2[2] = Value::numbers({0, 0, 0});
    // Slot 3 holds the number of folds and slot 4 the penalty type.
    p.R.run_input_add2[3] = 2;
    p.R.run_input_add2[4] = 2;
    DataMaker(p.R);
    EXPECT_EQ(ErrorPrinter(p.R), c.code) << c.what;
  }
  // The fold count is passed in so that the sentence can state the real numbers: 2 folds need 2 *
  // 2 = 4 rows, and 7 folds below need 14.
  EXPECT_EQ(validationSentence(6013, 2), "Cross-validation with 2 folds needs at least 4 rows in every group.");
  Project p = basic(5);
  // Only the fold count is set. SetErrCode formats the code it is given, so the model need not be
  // complete or validated here.
  p.R.run_input_add2[3] = 7;
  EXPECT_EQ(SetErrCode(1, 6013, crossValidationFolds(p.R)),
            "Model 1 is not properly specified.\n"
            "Cross-validation with 7 folds needs at least 14 rows in every group.\n");
}

// Multilevel layouts that an engine would report as converged with a negative
// FIT: each is refused with its own sentence, naming the group or the column.
TEST(ValidationRefusals, MultilevelNeedsGroupsThatCanBeEstimated) {
  // Two schools of eight pupils; a and b vary in both.
  auto schools = [] {
    Rows data;
    // The integer division r / 8 puts rows 0 to 7 in school 1 and rows 8 to 15 in school 2.
    for (int r = 0; r < 16; ++r) data.push_back({double(r % 5), double(r * r % 7), double(r % 3), double(1 + r / 8)});
    return data;
  };
  // The edit function changes the rows before the project is built from them. Every fragment in
  // says must occur in the sentence, so one case can check the group and the reason separately.
  struct Layout {
    const char* what;
    std::function<void(Rows&)> edit;
    bool grouped;
    int code;
    std::vector<const char*> says;
  };
  // Three causes are told apart: 5015 when the column does not give at least two groups of real
  // codes, 5016 when a group keeps fewer than 3 rows, and 5017 when an indicator has one value
  // within a group. Two missing group codes are enough for 5015, although both schools remain.
  const Layout cases[] = {
      {"no grouping variable", [](Rows&) {}, false, 5015, {"needs a grouping variable"}},
      {"a text column read as missing", [](Rows& d) { for (auto& r : d) r[3] = -9999; }, true, 5015,
       {"\"g\" gives only one group", "missing code -9999 in every row"}},
      {"one school", [](Rows& d) { for (auto& r : d) r[3] = 1; }, true, 5015, {"\"g\" gives only one group"}},
      {"two schools and pupils without one", [](Rows& d) { d[2][3] = d[11][3] = -9999; }, true, 5015,
       {"\"g\" holds the missing code -9999 in 2 of 16 rows", "real codes only"}},
      {"one pupil in a group of its own", [](Rows& d) { d[15][3] = 3; }, true, 5016,
       {"group 3 (g = 3)", "keeps 1 row;", "at least 3 rows"}},
      {"a group of two rows", [](Rows& d) { d[14][3] = d[15][3] = 3; }, true, 5016,
       {"group 3 (g = 3)", "keeps 2 rows"}},
      {"sixty one-row groups",
       [](Rows& d) {
         // Sixty groups stay under the limit of 100, which has its own refusal. All of them are
         // too small, and the sentence names the first, whose code is 0.
         d.clear();
         for (int r = 0; r < 60; ++r) d.push_back({double(r % 5), double(r * r % 7), 1, double(r)});
       },
       true, 5016, {"group 1 (g = 0)", "keeps 1 row"}},
      {"a component constant within one school",
       [](Rows& d) {
         // Only school 2 is flattened. Both indicators still vary over the whole data and within
         // school 1, so a check over all rows would miss this.
         for (auto& r : d)
           if (r[3] == 2) r[0] = r[1] = 4;
       },
       true, 5017, {"\"a\" has one value in every row of group 2 (g = 2)"}},
      {"two sound schools", [](Rows&) {}, true, 1, {}},
  };
  for (const Layout& c : cases) {
    Rows data = schools();
    c.edit(data);
    Project p = makeProject({"a", "b", "c", "g"}, data);
    p.R.model_analysis_flag = 4;
    addComponent(p.R, "F1", {"a", "b"});
    if (c.grouped) setGroupColumn(p.R, 3);
    DataMaker(p.R);
    const Refusal r = validateModel(p.R);
    EXPECT_EQ(r.code, c.code) << c.what;
    for (const char* part : c.says) EXPECT_TRUE(r.sentence.contains(part)) << c.what << ": " << r.sentence.toStdString();
  }
}

// A model built on basic() and the refusal it gets: its code and a part of its sentence.
struct Cause {
  // Here build receives the whole Project, and says is a fragment of the sentence. For a model
  // expected to run, the code is 1 and says is empty, which any sentence contains.
  const char* what;
  int type;
  std::function<void(Project&)> build;
  int code;
  const char* says;
};

// Causes that would otherwise surface as "failed to converge".
TEST(ValidationRefusals, KnownCausesOfAFailedRunHaveTheirOwnSentence) {
  // F1 over a becomes component 0 and F2 over b component 1; the interactions and paths below
  // refer to them by these numbers.
  auto twoComponents = [](Project& p) {
    addComponent(p.R, "F1", {"a"});
    addComponent(p.R, "F2", {"b"});
  };
  const Cause cases[] = {
      {"2nd-order over one component", 1,
       [&](Project& p) { twoComponents(p); addHigher(p.R, "H1", {"F1"}); }, 2018,
       "\"H1\" is formed from one component only (F1); a second-order component needs at least two"},
      {"2nd-order over itself", 1,
       [&](Project& p) { twoComponents(p); addHigher(p.R, "H1", {"F1", "H1"}); }, 2018,
       "\"H1\" is formed from itself"},
      {"2nd-order over a missing component", 1,
       [&](Project& p) { twoComponents(p); addHigher(p.R, "H1", {"F1", "F9"}); }, 2018,
       "formed from \"F9\", which is not a component of the model"},
      {"canonical 2nd-order with its member paths only", 1,
       [&](Project& p) {
         twoComponents(p);
         // The final argument 0 makes H1 canonical. Second-order components added without it are
         // accepted with no path at all, as the case sharing one member shows in a later test.
         addHigher(p.R, "H1", {"F1", "F2"}, 0);
         // Both paths lead to H1's own members, components 0 and 1. They are not counted as a link
         // to the rest of the model, so the component is refused as if it had no path.
         addPath(p.R, 0, 0, 99.0, 21);
         addPath(p.R, 0, 1, 99.0, 21);
       },
       2019, "canonical second-order component \"H1\" has no path besides those to its own components"},
      {"2nd-order model on 3 rows", 1,
       [&](Project& p) {
         twoComponents(p);
         addHigher(p.R, "H1", {"F1", "F2"});
         // Takes the last of the four rows away, one below the minimum of 4. The stored row count
         // is set to match, since the sentence reports how many rows the analysis has.
         p.R.model_file_lower_data_all = p.R.model_file_lower_data_all.firstRows(p.R.model_file_lower_data_all.rows() - 1);
         p.R.Basic_data[BasicSlot::Rows] = 3;
       },
       2020, "needs at least 4 data rows; the analysis has 3"},
      {"interaction model with a group column", 3,
       [&](Project& p) { twoComponents(p); addInteraction(p.R, {0, 1}); setGroupColumn(p.R, 3); }, 4021,
       "\"g\" gives 2 groups; an interaction model is estimated on one group"},
      {"interaction over three components", 3,
       [&](Project& p) {
         twoComponents(p);
         addComponent(p.R, "F3", {"c"});
         addInteraction(p.R, {0, 1});
         // Index 9 of an interaction row is its member list. The third member is appended there
         // directly, after addInteraction has made a valid pair, to form a term over F1, F2 and
         // F3.
         p.R.Interaction_data[0][9].append(2);
       },
       4022, "joins 3 components; an interaction term joins exactly two"},
      {"interaction over an out-of-range number", 3,
       [&](Project& p) { twoComponents(p); addInteraction(p.R, {0, 1}); p.R.Interaction_data[0][9][1] = 7; },
       4022, "refers to a component that the model does not have"},
      {"an infinite data cell", 0,
       [&](Project& p) { twoComponents(p); p.R.model_file_lower_data_all.set(2, 1, HUGE_VAL); }, 1023,
       "not a finite number (row 3, column \"b\")"},
      {"an ordinal code that is not whole, in the second group", 0,
       [&](Project& p) {
         addComponent(p.R, "F1", {"a"});
         addComponent(p.R, "F2", {"b"}, 1, 99.0, 2);  // ordinal
         setGroupColumn(p.R, 3);
         // Fills b with the whole codes 0, 1, 2, 3, so that the one change that follows is the
         // sole fault.
         for (std::int64_t r = 0; r < p.R.model_file_lower_data_all.rows(); ++r)
           p.R.model_file_lower_data_all.set(r, 1, double(r % 4));
         // The last row belongs to group 2. Group 1 holds the valid codes 0 and 2, so the check
         // has to go past the first group to find -0.25.
         p.R.model_file_lower_data_all.set(p.R.model_file_lower_data_all.rows() - 1, 1, -0.25);
       },
       1031, "The ordinal indicator \"b\" holds the code -0.25 in group 2 (g = 2), which is not a whole number"},
      {"a NaN data cell beside the code -9999", 0,
       [&](Project& p) { twoComponents(p); p.R.model_file_lower_data_all.set(0, 0, std::nan("")); }, 1023,
       "not a finite number (row 1, column \"a\")"},
  };
  for (const Cause& c : cases) {
    Project p = basic(c.type);
    c.build(p);
    DataMaker(p.R);
    const Refusal r = validateModel(p.R);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_TRUE(r.sentence.contains(c.says)) << c.what << ": " << r.sentence.toStdString();
    // This overload takes the Refusal itself, so the user's message carries the specific sentence
    // and not the generic one for the code.
    EXPECT_EQ(SetErrCode(1, r), "Model 1 is not properly specified.\n" + r.sentence + "\n");
  }
}

// With listwise deletion the groups are those of the rows the run keeps:
// rows that carry the missing group code and are dropped form no group.
TEST(ValidationRefusals, ListwiseDeletionFormsGroupsOfTheKeptRows) {
  // Rows to drop and rows without a group code are listed separately, so that a case can combine
  // them. The expected groups are compared only when the model is accepted.
  struct Layout {
    const char* what;
    int moption;
    std::vector<int> dropped;         // rows r given a missing cell in column r % 2
    std::vector<int> withoutGroup;    // rows given the missing group code
    int code;
    std::vector<double> groups;       // the groups of a runnable model's run
  };
  // In the first case rows 6 and 7 are deleted before groups are formed, so their code -9999 makes
  // no group and rows 4 and 5 still carry group 2. In the second, row 7 survives and forms a group
  // -9999, which sorts first. In the last, group 2 loses every row and is refused, not silently
  // left out.
  const Layout cases[] = {
      {"rows without a group, all dropped", 1, {6, 7}, {6, 7}, 1, {1, 2}},
      {"rows without a group, one kept", 1, {6}, {6, 7}, 1, {-9999, 1, 2}},
      {"rows without a group, none dropped", 0, {6, 7}, {6, 7}, 1, {-9999, 1, 2}},
      {"a real group whose rows are all dropped", 1, {4, 5, 6, 7}, {}, 1011, {}},
  };
  for (const Layout& c : cases) {
    Rows data;  // rows 0-3 group 1, rows 4-7 group 2
    for (int r = 0; r < 8; ++r) data.push_back({double(r % 3), double(r * r % 5), r < 4 ? 1.0 : 2.0});
    // Alternating the column, a for even rows and b for odd ones, keeps either indicator from
    // being missing throughout a group in the first three cases.
    for (int r : c.dropped) data[std::size_t(r)][std::size_t(r % 2)] = -9999;
    for (int r : c.withoutGroup) data[std::size_t(r)][2] = -9999;
    Project p = makeProject({"a", "b", "g"}, data);
    addComponent(p.R, "F1", {"a", "b"});
    setGroupColumn(p.R, 2);
    p.R.Estimation_data[EstimationSlot::moption] = c.moption;
    DataMaker(p.R);
    EXPECT_EQ(validateModel(p.R).code, c.code) << c.what << ": " << validateModel(p.R).sentence.toStdString();
    // The run inputs are built only for an accepted model; they show which groups the run would
    // really use, and C must equal their number.
    if (c.code == 1) {
      const RunInputs in = buildRunInputs(p.R);
      EXPECT_EQ(in.groups, c.groups) << c.what;
      EXPECT_EQ(in.counts.C, std::int64_t(c.groups.size())) << c.what;
    }
  }
}

// Three layouts that an engine ends as "not converged" are refused first,
// each with the sentence that names its cause.
TEST(ValidationRefusals, CausesOfANonConvergedRunAreNamed) {
  // F1 over a, F2 over b, F3 over c, and a 2nd-order component H1, H2, ... over each member list.
  auto overMembers = [](Project& p, const std::vector<QStringList>& lists) {
    addComponent(p.R, "F1", {"a"});
    addComponent(p.R, "F2", {"b"});
    addComponent(p.R, "F3", {"c"});
    // Names count from H1 while the lists count from 0. An empty inner list gives a second-order
    // component without members.
    for (std::size_t h = 0; h < lists.size(); ++h) addHigher(p.R, QString("H%1").arg(h + 1), lists[h]);
  };
  auto constant = [](Project& p, int column, double v) {
    for (std::int64_t r = 0; r < p.R.model_file_lower_data_all.rows(); ++r) p.R.model_file_lower_data_all.set(r, std::size_t(column), v);
  };
  const Cause cases[] = {
      {"every indicator of a component constant", 0,
       [&](Project& p) {
         addComponent(p.R, "F1", {"a", "b"});
         addComponent(p.R, "F2", {"c"});
         // Both indicators of F1 are flattened, each to its own value, which gives 1027 for the
         // component. With b left varying, the next case gets 1014 for the single indicator.
         constant(p, 0, 3);
         constant(p, 1, 5);
       },
       1027, "Every indicator of the component \"F1\" has one value in every row the analysis uses"},
      // Its weight would be 0 and its interval zeros: named before the run.
      {"one indicator constant, one varying", 0,
       [&](Project& p) {
         addComponent(p.R, "F1", {"a", "b"});
         constant(p, 0, 3);
       },
       1014, "The indicator \"a\" has one value in every row the analysis uses"},
      {"constant once the varying cell is dropped", 5,
       [&](Project& p) {
         addComponent(p.R, "F1", {"a", "b"});
         p.R.run_input_add2[4] = 2;
         // Single-value grids need no cross-validation, so the four rows do not trigger the fold
         // rule before the constant component is found.
         for (int g = 0; g < 3; ++g) p.R.run_input_add2[g] = Value::numbers({0.1, 0, 0.1});
         p.R.Estimation_data[EstimationSlot::moption] = 1;
         // The order matters: the columns are flattened first, and then row 1 gets its two
         // exceptions. Its missing b drops the row, taking the 8 in a with it, so a is 3 and b is
         // 5 in all three rows kept.
         constant(p, 0, 3);
         constant(p, 1, 5);
         p.R.model_file_lower_data_all.set(1, 0, 8);  // a varies in a row that is dropped
         p.R.model_file_lower_data_all.set(1, 1, -9999);
       },
       6027, "\"F1\""},
      {"2nd-order with an empty member list", 1, [&](Project& p) { overMembers(p, {{}}); }, 2018,
       "\"H1\" is formed from no component; a second-order component needs at least two"},
      {"two 2nd-order components over the same members", 1,
       [&](Project& p) { overMembers(p, {{"F1", "F2"}, {"F2", "F1"}}); }, 2028,
       "\"H1\" and \"H2\" are formed from the same components (F1, F2)"},
      {"two 2nd-order components sharing one member", 1,
       [&](Project& p) { overMembers(p, {{"F1", "F2"}, {"F2", "F3"}}); }, 1, ""},
  };
  for (const Cause& c : cases) {
    Project p = basic(c.type);
    c.build(p);
    DataMaker(p.R);
    const Refusal r = validateModel(p.R);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.sentence.toStdString();
    EXPECT_TRUE(r.sentence.contains(c.says)) << c.what << ": " << r.sentence.toStdString();
    // A refusal with its own detailed sentence must still have a generic one for its code.
    if (c.code != 1) EXPECT_FALSE(validationSentence(c.code).isEmpty()) << c.what;
  }
}

// The grid a run would walk, beside what validation says of it.
TEST(ValidationRefusals, PenaltyGridTable) {
  // A non-empty walked list is also compared with the grid that penaltyGrid forms; an empty one
  // skips that check.
  struct GridCase {
    const char* what;
    int type;
    std::vector<double> grid;
    double K;
    int code;  // 1: the run takes `walked`
    std::vector<double> walked;
    const char* says;
  };
  // Fits are values times folds: 1,000,001 * 5 = 5,000,005 is refused, and the limit lies between
  // the accepted 45,001 * 2 = 90,002 and the refused 50,001 * 2 = 100,002. Rounding to 5 decimals
  // can empty a grid: the start 0.123456 becomes 0.12346, above its end 0.123456.
  const GridCase cases[] = {
      {"interval 0, start below end, type 3", 3, {0.1, 0, 0.3}, 5, 1, {0.1}, ""},
      {"interval 0, start below end, type 5", 5, {0.1, 0, 0.3}, 5, 1, {0.1}, ""},
      {"interval 0, end below start, type 3: the start alone", 3, {0.3, 0, 0.1}, 5, 1, {0.3}, ""},
      {"end below start, type 5", 5, {0.3, 0, 0.1}, 5, 6024, {}, "[0.3, 0, 0.1] holds no value"},
      {"end below start with an interval, type 3", 3, {0.5, 0.1, 0.2}, 5, 4024, {},
       "The path penalty grid [0.5, 0.1, 0.2] holds no value"},
      {"start rounding above an equal end, type 5", 5, {0.123456, 0.1, 0.123456}, 5, 6024, {}, "holds no value"},
      {"negative start, type 5", 5, {-0.1, 0.1, 0.1}, 5, 6008, {}, "starts below 0"},
      {"negative start, type 3", 3, {-0.1, 0.1, 0.1}, 5, 4008, {}, "starts below 0"},
      {"a step that never moves", 5, {0, 0.000001, 1}, 5, 6008, {}, "interval below 0.00001"},
      {"10^6 values", 5, {0, 0.00001, 10}, 5, 6025, {}, "(1,000,001 values) and K = 5 imply 5,000,005 fits"},
      {"10^6 values, type 3", 3, {0, 0.00001, 10}, 2, 4025, {}, "imply 2,000,002 fits"},
      {"1,000 values", 5, {0, 0.001, 0.999}, 5, 1, {}, ""},
      // The walk moves by the interval rounded to 5 decimals, and so does the count.
      {"interval 0.000012 walks by 0.00001", 5, {0, 0.000012, 0.59}, 2, 6025, {},
       "(59,001 values) and K = 2 imply 118,002 fits"},
      {"interval 0.000014 walks by 0.00001", 5, {0, 0.000014, 0.5}, 2, 6025, {}, "imply 100,002 fits"},
      {"interval 0.000016 walks by 0.00002: 45,001 values fit", 5, {0, 0.000016, 0.9}, 2, 1, {}, ""},
      {"interval 0.000026 walks by 0.00003", 5, {0, 0.000026, 1}, 3, 6025, {}, "(33,334 values) and K = 3"},
      // Counted, not walked, however large.
      {"[0, 0.1, 1e300]", 5, {0, 0.1, 1e300}, 5, 6025, {},
       "(more than 1,000,000,000,000,000 values) and K = 5 imply more than 1,000,000,000,000,000 fits"},
      {"1e11 with interval 0.00001, type 3", 3, {0, 0.00001, 1e11}, 2, 4025, {},
       "(more than 1,000,000,000,000,000 values)"},
      {"1e300 with interval 0.00001", 5, {0, 0.00001, 1e300}, 5, 6025, {}, "more than 1,000,000,000,000,000 fits"},
      {"1e300 with interval 0.000015", 5, {0, 0.000015, 1e300}, 5, 6025, {}, "more than 1,000,000,000,000,000 fits"},
      {"interval 1e300", 5, {0, 1e300, 1}, 5, 1, {0}, ""},
  };
  for (const GridCase& c : cases) {
    Rows data;
    // Forty rows are well above the 10 that 5 folds need, so no case is refused for its folds.
    for (int r = 0; r < 40; ++r) data.push_back({double(r % 3), double(r * r % 7)});
    Project p = makeProject({"a", "b"}, data);
    p.R.model_analysis_flag = c.type;
    addComponent(p.R, "F1", {"a"});
    addComponent(p.R, "F2", {"b"});
    addPath(p.R, 0, 1);
    // The two types read different slots. Type 3 takes one grid, the folds and the penalty type;
    // type 5 takes three grids before them, and the two unused ones are held at the single value
    // 0.
    if (c.type == 3) {
      addInteraction(p.R, {0, 1});
      p.R.run_input_add1_reg = Value::list({Value::numbers(c.grid), c.K, 2});
    } else {
      p.R.run_input_add2 = Value::list({Value::numbers(c.grid), Value::numbers({0, 0, 0}), Value::numbers({0, 0, 0}), c.K, 2});
    }
    DataMaker(p.R);
    const Refusal r = validateModel(p.R);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.sentence.toStdString();
    EXPECT_TRUE(r.sentence.contains(c.says)) << c.what << ": " << r.sentence.toStdString();
    if (!c.walked.empty()) {
      const auto grid = penaltyGrid(Value::numbers(c.grid), c.type == 3 ? GridRule::Interaction : GridRule::Regularized);
      // The assertion ends the test if no grid came back, because the next line dereferences it.
      ASSERT_TRUE(grid.has_value()) << c.what;
      EXPECT_EQ(*grid, c.walked) << c.what;
    }
  }
}

// The run takes the inputs validation built: a runnable model hands on the
// very inputs a fresh build gives, a refused one hands on none (so that no
// run starts from a refused model's arrays), whatever it held before.
TEST(ValidateModel, HandsOnTheInputsOfARunnableModelOnly) {
  // Two groups are set up so that the comparison also covers the group list and the group data.
  Project runnable = basic(0);
  addComponent(runnable.R, "F1", {"a", "b"});
  setGroupColumn(runnable.R, 3);
  DataMaker(runnable.R);
  std::optional<RunInputs> in;
  ASSERT_EQ(validateModel(runnable.R, in).code, 1);
  ASSERT_TRUE(in.has_value());
  // Built separately from the same database, it is the reference for the fields below and later
  // stands in for leftovers from an earlier model.
  const RunInputs fresh = buildRunInputs(runnable.R);
  EXPECT_EQ(in->Z.data, fresh.Z.data);
  EXPECT_EQ(in->G.data, fresh.G.data);
  EXPECT_EQ(in->W.data, fresh.W.data);
  EXPECT_EQ(in->groups, fresh.groups);
  EXPECT_EQ(in->rowsKept, fresh.rowsKept);
  EXPECT_EQ(in->indicatorNames, fresh.indicatorNames);
  EXPECT_EQ(in->counts.N, fresh.counts.N);
  EXPECT_EQ(in->counts.nbt, fresh.counts.nbt);

  // The two models are refused at different stages, the first for lack of any component and the
  // second after its inputs exist. Clearing the result at one stage alone would fail one of them.
  const std::vector<std::pair<const char*, std::function<void(Model_DataBase&)>>> refused = {
      {"no component", [](Model_DataBase&) {}},
      {"arrays too large", arraysTooLarge},  // refused after the inputs were built to measure them
  };
  for (const auto& [what, build] : refused) {
    Project p = basic(0);
    build(p.R);
    DataMaker(p.R);
    // Starting from a filled optional is the point of the check: with an empty one, a validation
    // that forgot to clear it would go unnoticed.
    std::optional<RunInputs> held = fresh;  // what an earlier validation left
    EXPECT_NE(validateModel(p.R, held).code, 1) << what;
    EXPECT_FALSE(held.has_value()) << what;
  }
}

// The parts are the heading with the model number, the sentence and a closing line break. The
// space that ends the sentence for 1002 is kept as it is.
TEST(SetErrCode, ThreeLines) {
  EXPECT_EQ(SetErrCode(1, 1002),
            "Model 1 is not properly specified.\n"
            "One or more components are not linked to indicators \n");
}

}  // namespace
