// The number of folds K of a cross-validation through the three places that
// judge it: validation before a run, the Regularization dialog's rule and the
// check of a project file at open. Each K is refused clearly or runs; none
// reaches an engine past the rows of the data.
#include "DataMaker.h"
#include "FoldBound.h"
#include "ModelFixture.h"
#include "OptionRules.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunModelCheck.h"
#include "StoredRun.h"
#include "Validation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int Rows20 = 20;

// A regularized model over 20 rows of one group, with a grid to cross-validate.
Project regularized(double K) {
  Rows data;
  for (int r = 0; r < Rows20; ++r) data.push_back({double(r % 3), double(r * r % 7)});
  Project p = makeProject({"a", "b"}, data);
  p.R.model_analysis_flag = 5;
  addComponent(p.R, "F1", {"a", "b"});
  p.R.run_input_add2 = Value::list({Value::numbers({0, 0.5, 0.5}), Value::numbers({0, 0, 0}),
                                    Value::numbers({0, 0, 0}), K, 2});
  p.S.control_name.insert(0, "m1");
  p.S.control_flag_add["auto_save_flag"] = 0;
  p.S.AddMdlDB(p.R, 0);
  return p;
}

QString fieldText(double K) {
  if (std::isinf(K)) return "inf";
  return QString::number(K, 'g', 17);
}

// One bound: K at most half the rows of the smallest group, rounded down.
TEST(FoldCounts, ValidationDialogAndProjectFileAgree) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double K;
    int validation;  // 1 runs, else the refusal code
    bool dialog;     // OK takes it
    bool opens;      // a project file holding it as the model's option opens
    bool runOpens;   // a project file holding a run with it opens
  };
  const Case cases[] = {
      {1, 6026, false, true, false},
      {2, 1, true, true, true},
      {Rows20 / 2, 1, true, true, true},
      {Rows20 / 2 + 1, 6013, false, true, false},
      {1e9, 6013, false, true, false},
      {2147483647.0, 6013, false, true, false},
      {inf, 6026, false, true, false},
      {1e300, 6026, false, true, false},
      {-3, 6026, false, true, false},
      {2.5, 6026, false, true, false},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    Project p = regularized(c.K);
    DataMaker(p.R);
    const Refusal r = validateModel(p.R);
    EXPECT_EQ(r.code, c.validation) << c.K << ": " << r.sentence.toStdString();
    if (c.validation == 6013)
      EXPECT_EQ(r.sentence, QString("Cross-validation with %1 folds needs at least %2 rows in every group.")
                                .arg(std::int64_t(c.K))
                                .arg(2 * std::int64_t(c.K)));
    if (c.validation == 6026) EXPECT_TRUE(r.sentence.startsWith("The number of folds K is ")) << c.K;

    const std::int64_t largest = largestFoldCount(rowsPerGroup(p.R.model_file_lower_data_all, -1));
    EXPECT_EQ(largest, Rows20 / 2);
    EXPECT_EQ(isAdmissibleFolds(fieldText(c.K), largest), c.dialog) << c.K;
    RegularizationEntry e{{{"0", "0.5", "0.5"}, {"0", "0", "0"}, {"0", "0", "0"}}, GridRule::Regularized, true,
                          true, fieldText(c.K), Rows20};
    const QString problem = regularizationProblem(e);
    EXPECT_EQ(problem.isEmpty(), c.dialog) << c.K;
    if (c.validation == 6013)
      EXPECT_EQ(problem, "K: a whole number from 2 to 10, half the rows of the smallest group.") << c.K;

    const QString file = dir.path() + "/k.qelp";
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome opened = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_EQ(opened.ok, c.opens) << c.K << ": " << opened.message.toStdString();
    if (!c.opens) EXPECT_EQ(opened.message, damagedFileMessage()) << c.K;

    // A run of the model as it stands, stored with the model's K in its run model.
    Project run = regularized(2);
    storeRunWithoutEngine(run);
    run.S.control_run_model[0]["run_input_add2"][3] = c.K;
    ASSERT_TRUE(ProjectFile::writeFile(file, run.S));
    EXPECT_EQ(openProject(file, Model_DataBase(), &runModelFitsOutputs).ok, c.runOpens) << c.K;
  }
}

// A stored run of more fits than a run may do was never run: the fits are
// counted as the walk makes them, as validation counts them.
TEST(FoldCounts, AStoredRunOfTooManyFitsIsDamage) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/fits.qelp";
  const struct {
    std::vector<double> grid;  // K = 2
    bool opens;
  } cases[] = {{{0, 0.000016, 0.9}, true}, {{0, 0.000012, 0.59}, false}};
  for (const auto& c : cases) {
    Project p = regularized(2);
    p.R.run_input_add2[0] = Value::numbers(c.grid);
    storeRunWithoutEngine(p);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    EXPECT_EQ(openProject(file, Model_DataBase(), &runModelFitsOutputs).ok, c.opens) << c.grid[1];
  }
}

// With groups, the bound is the smallest group's: groups of 9 and 6 rows allow K = 3.
TEST(FoldCounts, TheSmallestGroupBoundsK) {
  Rows data;
  for (int r = 0; r < 15; ++r) data.push_back({double(r % 3), double(r * r % 7), r < 9 ? 1.0 : 2.0});
  for (const int K : {3, 4}) {
    Project p = makeProject({"a", "b", "g"}, data);
    p.R.model_analysis_flag = 5;
    addComponent(p.R, "F1", {"a", "b"});
    setGroupColumn(p.R, 2);
    p.R.run_input_add2 = Value::list({Value::numbers({0, 0.5, 0.5}), Value::numbers({0, 0, 0}),
                                      Value::numbers({0, 0, 0}), K, 2});
    DataMaker(p.R);
    EXPECT_EQ(validateModel(p.R).code, K == 3 ? 1 : 6013) << K;
    const auto groups = rowsPerGroup(p.R.model_file_lower_data_all, 2);
    EXPECT_EQ(largestFoldCount(groups), 3);
    RegularizationEntry e{{{"0", "0.5", "0.5"}, {"0", "0", "0"}, {"0", "0", "0"}}, GridRule::Regularized, true,
                          true, QString::number(K), 6};
    EXPECT_EQ(regularizationProblem(e).isEmpty(), K == 3) << K;
  }
  // Groups too small for any K say so.
  RegularizationEntry tiny{{{"0", "0.5", "0.5"}, {"0", "0", "0"}, {"0", "0", "0"}}, GridRule::Regularized, true,
                           true, "2", 3};
  EXPECT_EQ(regularizationProblem(tiny), "The smallest group has 3 rows; a cross-validation needs at least 4.");
  EXPECT_EQ(foldRangeLine(3), "The smallest group has 3 rows, too few to cross-validate");
  EXPECT_EQ(foldRangeLine(6), "K from 2 to 3, half the rows of the smallest group");
  EXPECT_EQ(foldRangeLine(0), "");
}

// The same rule holds for the interaction type's K.
TEST(FoldCounts, InteractionKAtOpen) {
  QTemporaryDir dir;
  for (const double K : {0.0, 2.5, 5.0}) {
    Project p = regularized(5);
    p.R.run_input_add1_reg = Value::list({Value::numbers({0, 0.2, 1}), K, 0});
    p.S.AddMdlDB(p.R, 0);
    const QString file = dir.path() + "/k.qelp";
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    // A stored model's K opens whatever it is; the run refuses one it cannot take.
    EXPECT_TRUE(openProject(file, Model_DataBase()).ok) << K;
  }
}

// The interaction dialog stores its grid without a penalty as well, and the
// run sends it: OK refuses what the run could not form, in the run's words.
TEST(FoldCounts, AnUnsearchedGridTooLongIsRefusedByOk) {
  for (const bool penalised : {false, true}) {
    RegularizationEntry e{{{"0", "0.1", "1e300"}}, GridRule::Interaction, true, penalised, "5", 0};
    EXPECT_EQ(regularizationProblem(e).toStdString(),
              penalised ? "more than 1,000,000,000,000,000 grid values x K = more than 1,000,000,000,000,000 fits; "
                          "a run can do 100,000."
                        : "The grid holds more than 1,000,000,000,000,000 values; a run forms at most 16,777,216. "
                          "Use a larger interval or a smaller end.")
        << penalised;
  }
  RegularizationEntry fits{{{"0", "0.00001", "167.77215"}}, GridRule::Interaction, true, false, "5", 0};
  EXPECT_EQ(regularizationProblem(fits), "");
}

}  // namespace
