// Fold counts of every kind sent straight to the two engines that
// cross-validate a penalty: a count the rows can fill chooses a penalty, any
// other fails the cross-validation (every prediction error NaN, no penalty
// chosen) without a per-fold table beyond the rows, and no buffer is written
// past its end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "../interaction/vorn_lint_library.h"
#include "../regularized/vorn_reg_library.h"

namespace velmora::engine_testing {
namespace {

constexpr int kRows = 40;

struct CrossValidation {
  std::vector<std::string> damaged;
  std::vector<double> choice;  // CvChoice
  std::vector<double> errors;  // column 4 of CvTable
};

template <class Call>
CrossValidation read_back(Call& c, int64_t grid_rows) {
  CrossValidation cv;
  cv.damaged = c.out.damaged();
  cv.choice.assign(c.out.ini(23), c.out.ini(23) + 5);
  cv.errors.assign(c.out.ini(24) + 3 * grid_rows, c.out.ini(24) + 4 * grid_rows);
  return cv;
}

const std::vector<double> kGrid{0.0, 0.05, 0.5};

CrossValidation regularized_with(double K, const std::string& dir) {
  regularized::testing::RegOptions o;
  o.dirp = dir;
  o.progress_mode = 0;
  o.lnorm = 2;
  o.nfold = K;
  o.grid_B = kGrid;
  const basic::testing::MgModel m = basic::testing::make_model(kRows, 6, 2, 1);
  ::testing::internal::CaptureStdout();
  regularized::testing::RegCall c = regularized::testing::run_vorn_reg(m, o);
  ::testing::internal::GetCapturedStdout();
  return read_back(c, int64_t(kGrid.size()));
}

CrossValidation interaction_with(double K, const std::string& dir) {
  interaction::testing::LintOptions o;
  o.dirp = dir;
  o.progress_mode = 0;
  o.lnorm = 2;
  o.nfold = K;
  o.grid = kGrid;
  const interaction::testing::LintModel lm{basic::testing::make_model(kRows, 6, 3, 1), {{1, 2}}};
  ::testing::internal::CaptureStdout();
  interaction::testing::LintCall c = interaction::testing::run_vorn_lint(lm, o);
  ::testing::internal::GetCapturedStdout();
  return read_back(c, int64_t(kGrid.size()));
}

class FoldCounts : public basic::testing::WorkFolderTest {
 protected:
  FoldCounts() : basic::testing::WorkFolderTest("fold_counts") {}
};

TEST_F(FoldCounts, EveryCountChoosesOrFailsInsideTheBuffers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double K;
    bool chooses;  // false: the cross-validation fails
  };
  // Half the rows leaves two rows in every test part; one more leaves one.
  const Case cases[] = {{2, true},     {kRows / 2, true}, {kRows / 2 + 1, false}, {1e9, false},
                        {2147483647, false}, {inf, false},  {1e300, false},         {-3, false},
                        {2.5, true},   {std::nan(""), false}};
  struct Engine {
    const char* name;
    CrossValidation (*run)(double, const std::string&);
  };
  for (const Engine& e : {Engine{"engine_regularized", regularized_with},
                          Engine{"engine_interaction", interaction_with}}) {
    for (const Case& c : cases) {
      const CrossValidation cv = e.run(c.K, timer_folder());
      const std::string where = std::string(e.name) + ", K = " + std::to_string(c.K);
      EXPECT_TRUE(cv.damaged.empty()) << where << ": " << cv.damaged.front();
      if (c.chooses) {
        const double row = cv.choice[4];
        ASSERT_TRUE(row >= 1 && row <= 3) << where;
        EXPECT_EQ(cv.choice[2], kGrid[size_t(row) - 1]) << where;
        EXPECT_EQ(cv.choice[3], cv.errors[size_t(row) - 1]) << where;
        for (double pe : cv.errors) EXPECT_TRUE(std::isfinite(pe) && pe > 0) << where;
      } else {
        for (double pe : cv.errors) EXPECT_TRUE(std::isnan(pe)) << where << " " << pe;
        EXPECT_EQ(cv.choice[0], 0) << where;
        EXPECT_EQ(cv.choice[1], 0) << where;
        EXPECT_EQ(cv.choice[2], 0) << where;
        EXPECT_TRUE(std::isnan(cv.choice[3])) << where;
      }
    }
  }
}

// A single fold holds every row as its test part and leaves none to fit:
// a run, inside the buffers, whatever it yields.
TEST_F(FoldCounts, OneFoldStaysInsideTheBuffers) {
  EXPECT_TRUE(regularized_with(1, timer_folder()).damaged.empty());
  EXPECT_TRUE(interaction_with(1, timer_folder()).damaged.empty());
}

}  // namespace
}  // namespace velmora::engine_testing
