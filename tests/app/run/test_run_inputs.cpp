// The drawn model as engine inputs: patterns, data, names, grids and counts.
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "EngineCall.h"
#include "ModelFixture.h"
#include "PenaltyGrids.h"
#include "RunInputs.h"
#include "SizeText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

Project fourColumns() {
  return makeProject({"a", "b", "c", "grp"}, {{1, 2, 3, 1}, {4, 5, 6, 2}, {7, 8, 9, 1}});
}

Rows rowsOf(const Model_DataBase& R, int slot) { return R.run_input[slot].toRows(); }

TEST(DataMaker, IndicatorOnTwoComponentsIsOneColumnWithTwoMarks) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"b", "c"}, 1, 0.5);
  DataMaker(p.R);
  // Z: the used columns only, gathered from the table into the call's input.
  EXPECT_EQ(buildRunInputs(p.R).Z.toRows(), (Rows{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  EXPECT_EQ(rowsOf(p.R, 2), (Rows{{99, 0}, {99, 99}, {0, 99}}));       // W: every weight free
  EXPECT_EQ(p.R.W_data.toRows(), (Rows{{99, 0}, {99, 0.5}, {0, 0.5}}));  // before the free marks
  EXPECT_EQ(rowsOf(p.R, 3), (Rows{{99, 99, 0}, {0, 0.5, 0.5}}));     // C carries the constraint values
  EXPECT_EQ(rowsOf(p.R, 6), (Rows{{0, 0, 0}}));
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_EQ(in.counts.J0, 3);
  EXPECT_EQ(in.counts.J, 4);  // the shared indicator counts twice among the assignments
}

TEST(DataMaker, EqualityLabelsAndFixedValuesReachPathsAndLoadings) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a"}, 1, 1.0);   // label 1
  addComponent(p.R, "F2", {"b"}, 1, 1.0);   // label 1 again
  addComponent(p.R, "F3", {"c"}, 1, -0.4);  // fixed
  addPath(p.R, 0, 2, 2.0);
  addPath(p.R, 1, 2, 0.3);
  DataMaker(p.R);
  EXPECT_EQ(rowsOf(p.R, 3), (Rows{{1, 0, 0}, {0, 1, 0}, {0, 0, -0.4}}));
  EXPECT_EQ(rowsOf(p.R, 4), (Rows{{0, 0, 2}, {0, 0, 0.3}, {0, 0, 0}}));
}

TEST(DataMaker, CanonicalComponentsAndSignFixingIndicators) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a", "b"}, 0);
  addComponent(p.R, "F2", {"c"});
  p.R.Additional_Construct_data[1] = Value("c");
  DataMaker(p.R);
  EXPECT_EQ(rowsOf(p.R, 5), (Rows{{0, 1}}));
  EXPECT_EQ(rowsOf(p.R, 3), (Rows{{99, 99, 0}, {0, 0, 99}}));  // canonical members keep their loadings
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_EQ(in.loc_scale.data, (std::vector<double>{0, 3}));
  EXPECT_EQ(in.counts.CANC, 1);  // only F2's member counts

  p.R.Additional_Construct_data[0] = Value("grp");  // no longer an indicator of the model
  EXPECT_THROW(buildRunInputs(p.R), RunPreparationError);
}

TEST(DataMaker, NamesWithBlanksKeepTheirPlaceInTheNameLists) {
  Project p = makeProject({"first item", "b"}, {{1, 2}, {3, 4}});
  addComponent(p.R, "my factor", {"first item"});
  addComponent(p.R, "F2", {"b"});
  p.R.model_analysis_flag = AnalysisType::Interaction;
  addInteraction(p.R, {0, 1});
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  const EngineText nz = engineNameList(in.indicatorNames), nr = engineNameList(in.constructNames);
  EXPECT_STREQ(nz.bytes.data(), "first_item b ");
  EXPECT_EQ(nz.size[1], 2);
  EXPECT_STREQ(nr.bytes.data(), "my_factor F2 my_factor_x_F2 ");
  EXPECT_EQ(nr.size[1], 3);
  const EngineText empty = engineText(in.modelName);
  EXPECT_EQ(empty.size[1], 0);
}

TEST(DataMaker, GroupsAndSingleGroup) {
  Project p = makeProject({"a", "g"}, {{1, 3}, {2, 1}, {3, 2}, {4, 3}});
  addComponent(p.R, "F1", {"a"});
  DataMaker(p.R);
  EXPECT_EQ(buildRunInputs(p.R).G.data, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_FALSE(buildRunInputs(p.R).hasGroups);
  setGroupColumn(p.R, 1);
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_TRUE(in.hasGroups);
  EXPECT_EQ(in.G.data, (std::vector<double>{3, 1, 2, 3}));
  EXPECT_EQ(in.groups, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(in.counts.C, 3);
}

TEST(DataMaker, SecondOrderExtension) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::SecondOrder;
  addComponent(p.R, "F1", {"a"});
  addComponent(p.R, "F2", {"b"});
  addComponent(p.R, "F3", {"c"});
  addHigher(p.R, "high1", {"F1", "F2"}, 0);
  addPath(p.R, 0, 1, 99, PathType::HigherToComponent);   // canonical 2nd-order to its own member
  addPath(p.R, 0, 2, 99, PathType::HigherToComponent);   // to another component
  addPath(p.R, 2, 0, 0.2, PathType::ComponentToHigher);
  DataMaker(p.R);
  EXPECT_EQ(p.R.run_input_add0[0].toRows(), (Rows{{99}, {99}, {0}}));
  EXPECT_EQ(p.R.run_input_add0[1].toRows(), (Rows{{0}}));
  EXPECT_EQ(p.R.run_input_add0[2].toRows(),
            (Rows{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0.2}, {0, 99, 99, 0}}));
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_EQ(in.B.rows, 4);
  EXPECT_EQ(in.counts.LIE, 2);
  EXPECT_EQ(in.counts.CANB, 2);  // three paths less the one into its own member
  EXPECT_EQ(in.counts.PD, 3);
}

TEST(DataMaker, InteractionExtensionFreesEveryPathAndSkipsIncompleteTerms) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::Interaction;
  addComponent(p.R, "F1", {"a"});
  addComponent(p.R, "F2", {"b"});
  addComponent(p.R, "F3", {"c"});
  addInteraction(p.R, {0, 1});
  addInteraction(p.R, {2});
  addPath(p.R, 0, 2, 0.5);
  addPath(p.R, 0, 2, 99, PathType::InteractionToComponent);
  DataMaker(p.R);
  EXPECT_EQ(p.R.run_input_add1[0].toRows(), (Rows{{1, 2}}));
  const Rows bx = p.R.run_input_add1[1].toRows();
  ASSERT_EQ(bx.size(), 5u);  // the one-member term still widens the pattern
  EXPECT_EQ(bx[0][2], 99);
  EXPECT_EQ(bx[3][2], 99);
  EXPECT_EQ(rowsOf(p.R, 4)[0][2], 0.5);  // the base B keeps the constraint
}

TEST(DataMaker, RavodBuildsFactorsAfterComponents) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::Ravod;
  addFactor(p.R, "fac1", {"a", "b"});
  addComponent(p.R, "F1", {"c"});
  addPath(p.R, 0, 0, 99, PathType::ComponentToFactor);
  addPath(p.R, 0, 0, 0.7, PathType::FactorToComponent);
  DataMaker(p.R);
  EXPECT_EQ(rowsOf(p.R, 2), (Rows{{0, 99}, {0, 99}, {99, 0}}));
  EXPECT_EQ(rowsOf(p.R, 4), (Rows{{0, 99}, {0.7, 0}}));
  EXPECT_EQ(p.R.run_input_add3.toNumbers(), (std::vector<double>{1, 0}));
  EXPECT_EQ(buildRunInputs(p.R).counts.P, 2);
}

TEST(DataMaker, NothingToBuildLeavesTheEarlierMatrices) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a"});
  DataMaker(p.R);
  const Value before = p.R.run_input;
  p.R.Indicator_data["a"] = Value::list();
  p.R.model_run_able = 1;
  DataMaker(p.R);
  EXPECT_EQ(p.R.model_run_able, 0);
  EXPECT_EQ(p.R.run_input, before);
}

TEST(PenaltyGrid, RulesOfBothTypes) {
  using V = std::vector<double>;
  struct Case {
    V triple;
    GridRule rule;
    V grid;
  } cases[] = {
      {{0, 0.2, 1}, GridRule::Regularized, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {{0, 0.1, 0.3}, GridRule::Regularized, {0, 0.1, 0.2, 0.3}},
      {{0.05, 0.1, 0.3}, GridRule::Regularized, {0.05, 0.15, 0.25}},
      {{0.3, 0, 0.1}, GridRule::Interaction, {0.3}},
      {{0.3, 0, 0.1}, GridRule::Regularized, {}},
      {{0.123456, 0, 1}, GridRule::Interaction, {0.123456}},  // unrounded start
      {{0.123456, 0, 1}, GridRule::Regularized, {0.12346}},
  };
  for (const Case& c : cases) {
    const auto g = penaltyGrid(Value::numbers(c.triple), c.rule);
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ(g->size(), c.grid.size());
    for (std::size_t i = 0; i < g->size(); ++i) EXPECT_DOUBLE_EQ((*g)[i], c.grid[i]);
  }
  // A step below the fifth decimal never moves the value: no endless grid.
  EXPECT_FALSE(penaltyGrid(Value::numbers({0, 1e-7, 1}), GridRule::Regularized).has_value());
}

// The count of a grid is the count of the values the walk forms, also where an
// interval between two fifth decimals makes it move by uneven steps, and past
// the values it walks exactly.
TEST(PenaltyGrid, LengthIsTheCountTheWalkMakes) {
  const double cases[][3] = {{0, 0.000012, 0.59}, {0, 0.000015, 0.5}, {0, 0.000025, 0.5},
                             {0.000005, 0.000015, 0.7}, {0, 0.000045, 2.1}, {0.123456, 0.0000251, 5},
                             {0.1, 0.00045, 3.3}, {0, 0.1, 0.3}, {0.5, 0.1, 0.2}};
  for (const auto& c : cases) {
    const auto walked = penaltyGrid(c[0], c[1], c[2], GridRule::Regularized);
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(penaltyGridLength(c[0], c[1], c[2], GridRule::Regularized), double(walked->size()))
        << c[0] << " " << c[1] << " " << c[2];
    // Counted on from the first value in steps of the rounded interval, where that is even.
    if (c[1] != 0.000015 && c[1] != 0.000025 && c[1] != 0.000045)
      EXPECT_EQ(penaltyGridLength(c[0], c[1], c[2], GridRule::Regularized, 1), double(walked->size())) << c[1];
  }
  EXPECT_EQ(penaltyGridLength(0, 0.000012, 0.59, GridRule::Regularized), 59001);  // not 0.59 / 0.000012 + 1
  EXPECT_EQ(penaltyGridLength(0.3, 0, 0.1, GridRule::Interaction), 1);
  EXPECT_EQ(penaltyGridLength(0, 1e-7, 1, GridRule::Regularized), std::numeric_limits<double>::infinity());
}

// The closed form counts what the walk makes at every boundary: an end on a
// value of the grid, a hair either side of it and half a unit short of it.
TEST(PenaltyGrid, TheCountInClosedFormIsTheWalksAtEveryEnd) {
  const double intervals[] = {0.1, 0.2, 0.3, 0.7, 1, 2.5, 0.00001, 0.00003, 0.000012, 0.000016,
                              0.0000251, 0.123456, 0.000015, 0.000045};
  const double starts[] = {0, 0.05, 0.123456, 1.7};
  for (const double step : intervals)
    for (const double start : starts) {
      const auto walked = penaltyGrid(start, step, start + 3000 * step, GridRule::Regularized);
      ASSERT_TRUE(walked.has_value());
      // Ties of a half unit move by one unit or the next: only a walk counts them.
      const bool halfUnit = step == 0.000015 || step == 0.000045;
      for (const std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(999), walked->size() - 2}) {
        const double v = (*walked)[k];
        for (const double end : {v, std::nextafter(v, -1.0), std::nextafter(v, 1e9), v - 0.000005}) {
          const double expected = double(std::upper_bound(walked->begin(), walked->end(), end) - walked->begin());
          EXPECT_EQ(penaltyGridLength(start, step, end, GridRule::Regularized), expected)
              << start << " " << step << " " << end;
          if (!halfUnit)
            EXPECT_EQ(penaltyGridLength(start, step, end, GridRule::Regularized, 1), expected)
                << start << " " << step << " " << end;
        }
      }
    }
}

// However large the numbers, a grid past any run is counted at once, never
// walked, and refused before a value is formed.
TEST(PenaltyGrid, AGridPastAnyRunIsCountedAtOnce) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][3] = {{0, 0.2, 1e300},     {0, 0.00001, 1e11}, {0, 0.000015, 1e11}, {0, 0.00001, 1e300},
                             {0, 1, 1.7e308},     {0, 0.1, inf},      {0.5, 0.00001, 1e300}, {9e10, 0.00001, 1e11},
                             {0, 1e-5, 1e15}};
  for (const auto& c : cases) {
    for (const GridRule rule : {GridRule::Regularized, GridRule::Interaction}) {
      const double n = penaltyGridLength(c[0], c[1], c[2], rule);
      EXPECT_GT(n, MaxCrossValidationFits) << c[1] << " " << c[2];
      EXPECT_FALSE(penaltyGrid(c[0], c[1], c[2], rule).has_value()) << c[1] << " " << c[2];
    }
  }
  EXPECT_EQ(penaltyGridLength(0, 0.00001, 1e11, GridRule::Regularized), 1e16 + 1);
  EXPECT_EQ(fitCountText(penaltyGridLength(0, 0.2, 1e300, GridRule::Regularized)), "more than 1,000,000,000,000,000");
  EXPECT_EQ(fitCountText(1e15), "1,000,000,000,000,000");
  EXPECT_EQ(fitCountText(inf), "more than 1,000,000,000,000,000");
  // Numbers that make no grid, or one that never ends.
  EXPECT_EQ(penaltyGridLength(std::nan(""), 0.1, 1, GridRule::Regularized), 0);
  EXPECT_EQ(penaltyGridLength(0, std::nan(""), 1, GridRule::Regularized), inf);
  EXPECT_EQ(penaltyGridLength(0, -0.1, 1, GridRule::Regularized), inf);
  EXPECT_EQ(penaltyGridLength(0, inf, 1, GridRule::Regularized), 1);
  EXPECT_EQ(penaltyGridLength(1e300, 0.2, 1, GridRule::Regularized), 0);
  // Values past the fifth decimal's reach are walked as they are.
  EXPECT_EQ(penaltyGridLength(1e11, 1, 1e11 + 5, GridRule::Regularized), 6);
}

TEST(RunInputs, ListwiseDeletionCountsTheKeptRows) {
  Project p = makeProject({"a", "b"}, {{1, 2}, {-9999, 3}, {4, 5}, {6, -9999}});
  addComponent(p.R, "F1", {"a", "b"});
  p.R.Estimation_data[EstimationSlot::moption] = 1;
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_EQ(in.rowsKept, (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(in.counts.Nrow, 2);
  EXPECT_EQ(in.counts.N, 4);
}

TEST(RunInputs, CountsOfModelsWithoutPaths) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a", "b", "c"}, 0);
  DataMaker(p.R);
  const RunCounts k = buildRunInputs(p.R).counts;
  EXPECT_EQ(k.PD, 1);
  EXPECT_EQ(k.CANC, 1);
  EXPECT_EQ(k.P, 1);
}

// A regularized grid whose start rounds above its end reaches the engine as
// {0}, and the cross-validation table is sized by it.
TEST(RunInputs, EmptyRegularizedGridIsSentAsZero) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::Regularized;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c"});
  addPath(p.R, 0, 1);
  p.R.run_input_add2[0] = Value::numbers({0.123456, 0, 0.123456});
  p.R.run_input_add2[1] = Value::numbers({0.3, 0, 0.1});
  p.R.run_input_add2[2] = Value::numbers({0, 0.5, 1});
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_FALSE(in.gridsTooLong);
  EXPECT_EQ(in.lambda_W_grid.cols, 1);
  EXPECT_EQ(in.lambda_W_grid.data, std::vector<double>{0.0});
  EXPECT_EQ(in.lambda_C_grid.data, std::vector<double>{0.0});
  EXPECT_EQ(in.lambda_B_grid.data, (std::vector<double>{0, 0.5, 1}));
  const OutputLayout l = outputLayout(AnalysisType::Regularized, in.counts, false);
  EXPECT_EQ(l.shapes[0][24], velmora::api::shape2(3, 4));
  EXPECT_EQ(l.shapes[0][25], velmora::api::shape2(1, 2));
}

// An interaction grid whose start lies above its end (refused by the
// validation, but built all the same) reaches the engine as {0}; the path
// tables have a row per nonzero entry of the extended pattern.
TEST(RunInputs, InteractionGridAndPathCountAreTheEngines) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::Interaction;
  addComponent(p.R, "F1", {"a"});
  addComponent(p.R, "F2", {"b"});
  addComponent(p.R, "F3", {"c"});
  addInteraction(p.R, {0, 1});
  addPath(p.R, 0, 2);
  addPath(p.R, 1, 2);
  addPath(p.R, 0, 2, 99, PathType::InteractionToComponent);
  p.R.run_input_add1_reg[0] = Value::numbers({0.5, 0.1, 0.2});
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  EXPECT_FALSE(in.gridsTooLong);
  EXPECT_EQ(in.lambda_B_grid.cols, 1);
  EXPECT_EQ(in.lambda_B_grid.data, std::vector<double>{0.0});
  ASSERT_EQ(in.B.rows, 4);
  EXPECT_EQ(in.counts.PD, 3);
  const OutputLayout l = outputLayout(AnalysisType::Interaction, in.counts, false);
  EXPECT_EQ(l.shapes[0][24], velmora::api::shape2(1, 4));
  EXPECT_EQ(l.shapes[1][10], velmora::api::shape2(3, 7));
}

// The multilevel engine leaves canonical components out of its loading
// tables and keeps one record per nonzero path entry.
TEST(RunInputs, MultilevelLoadingBuffersHaveARowPerLoading) {
  Project p = fourColumns();
  p.R.model_analysis_flag = AnalysisType::Multilevel;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c"}, 0);
  addPath(p.R, 0, 1);
  setGroupColumn(p.R, 3);
  p.R.Estimation_data[EstimationSlot::nbt] = 10;
  DataMaker(p.R);
  const RunCounts k = buildRunInputs(p.R).counts;
  EXPECT_EQ(k.CANC, 2);
  EXPECT_EQ(k.PD, 1);
  ASSERT_EQ(k.C, 2);
  const OutputLayout l = outputLayout(AnalysisType::Multilevel, k, false);
  EXPECT_EQ(l.shapes[0][24], velmora::api::shape2(1, 4));   // group-wise loadings
  EXPECT_EQ(l.shapes[0][26], velmora::api::shape2(1, 2));   // their variances
  EXPECT_EQ(l.shapes[1][9], velmora::api::shape2(2, 7));    // average loadings
  EXPECT_EQ(l.shapes[1][13], velmora::api::shape2(4, 7));
  EXPECT_EQ(l.shapes[1][15], velmora::api::shape2(2, 7));
  EXPECT_EQ(l.shapes[2][7], velmora::api::shape2(2, 10));
  EXPECT_EQ(l.shapes[2][17], velmora::api::shape2(4, 10));
  const OutputLayout stored = outputLayout(AnalysisType::Multilevel, k, true);
  EXPECT_EQ(stored.shapes[2][9], velmora::api::shape3(3, 3, 10));  // N x J0 x EST
}

}  // namespace

namespace {

StoreBudget runBudget(double runBytes) { return {runBytes, 0, 0, 0}; }

// The store refusal names what the run needs and the memory it passes; when
// the two round alike they get the digits that tell them apart.
TEST(StoreRefusal, SizeAndLimitReadApart) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a", "b"});
  DataMaker(p.R);
  RunCounts k = buildRunInputs(p.R).counts;
  k.N = k.Nrow = 20000;
  k.nbt = 500;
  const double peak = storeRunBytes(AnalysisType::Basic, k);
  ASSERT_GT(peak, 50.0 * 1024 * 1024);
  const QRegularExpression sizes("needs (.+) in all, more than the (.+) of memory");
  // The memory left this many bytes below the peak.
  for (const double below : {peak / 2, 40000.0, 900.0, 0.5}) {
    const QString text = storeTooLargeMessage(AnalysisType::Basic, k, runBudget(peak - below));
    const QRegularExpressionMatch m = sizes.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_NE(m.captured(1), m.captured(2)) << text.toStdString();
    if (below == peak / 2)  // sizes far apart keep their one decimal
      EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d MB$").match(m.captured(2)).hasMatch()) << text.toStdString();
  }
  // Apart by less than a byte of a four-decimal megabyte: the bytes themselves.
  const QRegularExpressionMatch exact = sizes.match(storeTooLargeMessage(AnalysisType::Basic, k, runBudget(peak - 0.5)));
  EXPECT_TRUE(exact.captured(1).endsWith(" bytes")) << exact.captured(1).toStdString();
  EXPECT_TRUE(storeTooLargeMessage(AnalysisType::Basic, k, runBudget(peak)).isEmpty());
}

// The refusal weighs the run alone: it names the memory that bounds the
// run, the draws the project keeps, and a count of samples that then runs;
// no file, disk or save time enters it.
TEST(StoreRefusal, NamesTheBoundThatLimitsTheSamples) {
  Project p = fourColumns();
  addComponent(p.R, "F1", {"a", "b"});
  DataMaker(p.R);
  RunCounts k = buildRunInputs(p.R).counts;
  k.N = k.Nrow = 20000;
  k.nbt = 500;
  const double peak = storeRunBytes(AnalysisType::Basic, k);
  const double gib = double(1 << 30);
  struct Case {
    const char* name;
    StoreBudget budget;
    const char* within;
    const char* absent;
  };
  const Case cases[] = {
      {"memory of the machine", {peak / 2, 6 * gib, 0, 0}, ", leaving 6.0 GB of the machine's memory to other programs",
       "address-space"},
      {"an address-space limit", {peak / 2, 6 * gib, 4 * gib, 0}, " within this program's address-space limit.",
       "machine's memory"},
      {"a cgroup limit", {peak / 2, 6 * gib, 0, 3 * gib}, " within the memory limit this program runs under.",
       "machine's memory"},
  };
  for (const Case& c : cases) {
    const QString text = storeTooLargeMessage(AnalysisType::Basic, k, c.budget);
    SCOPED_TRACE(c.name + (": " + text.toStdString()));
    EXPECT_TRUE(text.contains("take ") && text.contains(" while it runs"));
    EXPECT_TRUE(text.contains("of memory this program may take"));
    EXPECT_TRUE(text.contains(QStringLiteral("The project keeps only their draws (%1)").arg(sizeText(4.0 * 20000 * 500))));
    EXPECT_TRUE(text.contains(QStringLiteral("samples would fit") + c.within));
    // One figure for the bound: what it leaves the run, never the limit beside it.
    EXPECT_TRUE(text.contains(QStringLiteral("more than the %1 of memory").arg(sizeText(c.budget.runBytes))));
    for (double limit : {c.budget.addressSpaceLimit, c.budget.cgroupLimit})
      if (limit > 0) EXPECT_FALSE(text.contains(sizeText(limit)));
    EXPECT_FALSE(text.contains(c.absent));
    EXPECT_FALSE(text.contains("each save"));
    const QRegularExpressionMatch fit = QRegularExpression("At most (\\d+) bootstrap").match(text);
    ASSERT_TRUE(fit.hasMatch());
    // The count offered passes that bound no more.
    RunCounts fewer = k;
    fewer.nbt = fit.captured(1).toLongLong();
    EXPECT_GT(fewer.nbt, 0);
    EXPECT_TRUE(storeTooLargeMessage(AnalysisType::Basic, fewer, c.budget).isEmpty());
  }
  // A replay weighs the samples formed for it beside its own buffers.
  const double replay = 3.0 * 20000 * 4 * 500 * 8;
  const QString replayText = replayTooLargeMessage(AnalysisType::Basic, k, replay, runBudget(replay));
  EXPECT_TRUE(replayText.contains("formed from their draws for this run alone")) << replayText.toStdString();
  EXPECT_TRUE(replayTooLargeMessage(AnalysisType::Basic, k, replay,
                                    runBudget(replayRunBytes(AnalysisType::Basic, k, replay)))
                  .isEmpty());
}

}  // namespace
