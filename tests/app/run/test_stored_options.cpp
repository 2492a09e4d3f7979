// The estimation options as a project file may hold them: an iteration count
// or a tolerance that the options window refuses still opens, so that it can
// be corrected there, and is refused at Run with the window's sentence.
#include "DataMaker.h"
#include "ModelFixture.h"
#include "OptionRules.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunModelCheck.h"
#include "Validation.h"
#include "../QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Both the loose record R and the stored copy in S are filled, since the tests change R but write
// S to disk. F1 takes columns a and b, F2 takes c, and the path runs from component 0 to component
// 1.
Project basicModel() {
  Rows data;
  // The three columns follow different patterns, so none is constant: r = 4 gives 1, 2 (16 % 7)
  // and 5.
  for (int r = 0; r < 10; ++r) data.push_back({double(r % 3), double(r * r % 7), double(9 - r)});
  Project p = makeProject({"a", "b", "c"}, data);
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c"});
  addPath(p.R, 0, 1);
  p.S.control_name.insert(0, "m1");
  p.S.control_flag_add["auto_save_flag"] = 0;
  p.S.AddMdlDB(p.R, 0);
  return p;
}

TEST(StoredOptions, WhatTheWindowRefusesOpensAndIsRefusedAtRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int slot;
    double value;
    const char* typed;  // the same value typed into the window's field
  };
  // Each value and its typed text must stay the same number, because one goes into the file and
  // the other to the window's rule. The table doesn't say which cases are refused; that comes from
  // the rule. The values sit on both sides of a limit, such as 9.9e-16 beside 1e-15, and
  // 2147483647 beside 3e9.
  const Case cases[] = {
      {"tolerance 1e-300", EstimationSlot::ceps, 1e-300, "1e-300"},
      {"tolerance -1", EstimationSlot::ceps, -1, "-1"},
      {"tolerance 0", EstimationSlot::ceps, 0, "0"},
      {"tolerance NaN", EstimationSlot::ceps, nan, "nan"},
      {"tolerance inf", EstimationSlot::ceps, inf, "inf"},
      {"tolerance just below 1e-15", EstimationSlot::ceps, 9.9e-16, "9.9e-16"},
      {"tolerance 101, a whole number above 100", EstimationSlot::ceps, 101, "101"},
      {"tolerance 1e-15", EstimationSlot::ceps, 1e-15, "1e-15"},
      {"tolerance 100.0001", EstimationSlot::ceps, 100.0001, "100.0001"},
      {"iterations -1", EstimationSlot::itmax, -1, "-1"},
      {"iterations 2.5", EstimationSlot::itmax, 2.5, "2.5"},
      {"iterations 3e9", EstimationSlot::itmax, 3e9, "3000000000"},
      {"iterations NaN", EstimationSlot::itmax, nan, "nan"},
      {"iterations 1e300", EstimationSlot::itmax, 1e300, "1e300"},
      {"iterations 0", EstimationSlot::itmax, 0, "0"},
      {"iterations 2147483647", EstimationSlot::itmax, 2147483647.0, "2147483647"},
  };
  QTemporaryDir dir;
  const QString file = dir.path() + "/options.qelp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool tolerance = c.slot == EstimationSlot::ceps;
    // The bootstrap count stays at 100, which the next test shows to be accepted, so a sentence
    // for an iteration case can only come from the typed iterations.
    const QString window = tolerance ? toleranceProblem(c.typed) : estimationFieldsProblem(c.typed, c.typed, "100", false);

    Project p = basicModel();
    p.R.Estimation_data[c.slot] = c.value;
    // The model is stored again under the same number because writeFile gets only S; without this
    // the file would hold the options basicModel stored.
    p.S.AddMdlDB(p.R, 0);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome opened = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    // A case that doesn't open ends the whole test here, as the lines below need the opened
    // record.
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();

    Model_DataBase R = opened.record;
    const double kept = R.Estimation_data[c.slot].toDouble();
    // NaN never equals itself, so a NaN that survived the file needs the second half; infinity
    // passes by plain equality.
    EXPECT_TRUE(kept == c.value || (std::isnan(kept) && std::isnan(c.value)));
    // The opened record gets the data rows of the one built in memory before DataMaker runs, so
    // each case is checked on the same ten rows.
    R.model_file_lower_data_all = p.R.model_file_lower_data_all;
    DataMaker(R);
    const Refusal r = validateModel(R);
    // Code 1 means the model may run, and then the sentence must be empty too. A refusal is 1000
    // plus its condition, as for 2.5 iterations.
    EXPECT_EQ(r.code, window.isEmpty() ? 1 : 1000 + Condition::EstimationOption) << r.sentence.toStdString();
    EXPECT_EQ(r.sentence, window);
  }
  // The loop compares two results of the program with each other, so it would also pass if both
  // changed together. These two literal sentences pin the wording.
  EXPECT_EQ(toleranceProblem("1e-300"),
            "Tolerance: at least 1e-15; the criterion is computed to about 16 digits and shows no smaller change.");
  EXPECT_EQ(estimationFieldsProblem("2.5", "2.5", "100", false), "Iterations: a whole number up to 2147483647.");
}

// The bootstrap count of a stored model as the window takes it: any count
// opens (a model not run has no results that it sized) and one the window
// refuses is refused at Run in its words, so that it can be corrected.
TEST(StoredOptions, BootstrapCountFollowsTheWindowsRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* typed;
    bool opens;
  };
  // The pairs 9 and 10, and 65535 and 65536, stand on either side of the accepted range, while 0
  // is accepted apart from it.
  const Case cases[] = {{0, "0", true},         {1, "1", true},        {9, "9", true},
                        {10, "10", true},       {100, "100", true},    {65535, "65535", true},
                        {65536, "65536", true}, {2.5, "2.5", true},    {-1, "-1", true},
                        {nan, "nan", true},     {-inf, "-inf", true},  {inf, "inf", true},
                        {1e300, "1e300", true}};
  QTemporaryDir dir;
  const QString file = dir.path() + "/samples.qelp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The first two fields are held at 100, so only the typed bootstrap count can bring a
    // sentence.
    const QString window = estimationFieldsProblem("100", "100", c.typed, false);
    // Here the rule itself is pinned: just 0, 10, 100 and 65535 are accepted. NaN equals none of
    // them and so counts as refused.
    EXPECT_EQ(window.isEmpty(), c.value == 0 || c.value == 10 || c.value == 100 || c.value == 65535);

    Project p = basicModel();
    p.R.Estimation_data[EstimationSlot::nbt] = c.value;
    p.S.AddMdlDB(p.R, 0);
    // The record in memory stands in until the file has opened. The check at 118 doesn't stop the
    // test, so validation still has a model with the same count if opening fails.
    Model_DataBase R = p.R;
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome opened = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_EQ(opened.ok, c.opens) << opened.message.toStdString();
    if (opened.ok) {
      R = opened.record;
      R.model_file_lower_data_all = p.R.model_file_lower_data_all;
    }
    DataMaker(R);
    const Refusal r = validateModel(R);
    EXPECT_EQ(r.code, window.isEmpty() ? 1 : 1000 + Condition::EstimationOption) << r.sentence.toStdString();
    EXPECT_EQ(r.sentence, window);
  }
}

// A stored model's K of the cross-validation opens whatever it holds and,
// out of range, is refused at Run with the folds' sentence.
TEST(StoredOptions, AFoldCountOutOfRangeOpensAndIsRefusedAtRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double K;
    int penalty;  // 2 ridge
    bool runs;
  };
  // K = 3 is the one case that runs; the others are not a number, not whole, too small or far too
  // large.
  const Case cases[] = {{3, 2, true},  {nan, 2, false}, {2.5, 2, false},
                        {1, 2, false}, {-1, 2, false},  {1e300, 2, false}};
  QTemporaryDir dir;
  const QString file = dir.path() + "/folds.qelp";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.K));
    Project p = basicModel();
    p.R.model_analysis_flag = AnalysisType::Regularized;
    // These three lists are the same in every case, so a different outcome can only come from K.
    p.R.run_input_add2[0] = Value::numbers({0, 0.5, 1});
    p.R.run_input_add2[1] = Value::numbers({0, 0, 0});
    p.R.run_input_add2[2] = Value::numbers({0, 0.1, 0.1});
    p.R.run_input_add2[3] = c.K;
    p.R.run_input_add2[4] = c.penalty;
    p.S.AddMdlDB(p.R, 0);
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome opened = openProject(file, Model_DataBase(), &runModelFitsOutputs);
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    Model_DataBase R = opened.record;
    R.model_file_lower_data_all = p.R.model_file_lower_data_all;
    // The analysis type is set on the opened record as well, so the check of the folds doesn't
    // depend on what opening left there.
    R.model_analysis_flag = AnalysisType::Regularized;
    DataMaker(R);
    const Refusal r = validateModel(R);
    if (c.runs) {
      EXPECT_EQ(r.code, 1) << r.sentence.toStdString();
    } else {
      EXPECT_NE(r.code, 1);
      // Only the start of the sentence is compared, and the code only has to differ from 1, so the
      // rest of the wording may change without failing this test.
      EXPECT_TRUE(r.sentence.startsWith("The number of folds K is ")) << r.sentence.toStdString();
    }
  }
}

}  // namespace
