// The number of folds K of a cross-validation through the three places that
// judge it: validation before a run, the Regularization dialog's rule and the
// check of a project file at open. Each K is refused clearly or runs; none
// reaches an engine past the rows of the data.
#include "DataMaker.h"
#include "ModelFixture.h"
#include "OptionRules.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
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

TEST(FoldCounts, ValidationDialogAndProjectFileAgree) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double K;
    int validation;  // 1 runs, else the refusal code
    bool dialog;     // OK takes it (the dialog caps K at the rows)
    bool opens;      // a project file holding it opens
  };
  const Case cases[] = {
      {1, 6026, false, true},
      {2, 1, true, true},
      {Rows20 / 2, 1, true, true},
      {Rows20 / 2 + 1, 6013, true, true},
      {1e9, 6013, false, true},
      {2147483647.0, 6013, false, true},
      {inf, 6026, false, false},
      {1e300, 6026, false, false},
      {-3, 6026, false, false},
      {2.5, 6026, false, false},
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

    EXPECT_EQ(isAdmissibleFolds(fieldText(c.K), Rows20), c.dialog) << c.K;
    RegularizationEntry e{{{"0", "0.5", "0.5"}, {"0", "0", "0"}, {"0", "0", "0"}}, GridRule::Regularized, true,
                          true, fieldText(c.K), Rows20};
    EXPECT_EQ(regularizationProblem(e).isEmpty(), c.dialog) << c.K;

    const QString file = dir.path() + "/k.qelp";
    ASSERT_TRUE(ProjectFile::writeFile(file, p.S));
    const OpenOutcome opened = openProject(file, Model_DataBase());
    EXPECT_EQ(opened.ok, c.opens) << c.K << ": " << opened.message.toStdString();
    if (!c.opens) EXPECT_EQ(opened.message, damagedFileMessage()) << c.K;
  }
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
    EXPECT_EQ(openProject(file, Model_DataBase()).ok, K == 5.0) << K;
  }
}

}  // namespace
