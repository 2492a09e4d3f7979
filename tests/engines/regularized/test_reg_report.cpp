// The regularized report: engine_basic's sections with the lambda lines,
// the failure line and the cross-validation tables, their marks and the
// conditions under which each is left out.
#include <gtest/gtest.h>

#include <limits>

#include <velmora/runtime/run/engine_state.h>

#include "reg_report.h"
#include "report_fixture.h"

namespace velmora::regularized {
namespace {

using basic::testing::ReportRecords;
using basic::testing::TempDir;
using basic::testing::read_file;
using runtime::elem;

const double kNan = std::numeric_limits<double>::quiet_NaN();

void put_rows(runtime::DynArrayF64* a, int64_t rows, int64_t cols, std::initializer_list<double> v) {
  runtime::resize_2d(a, rows, cols);
  int64_t k = 0;
  for (double x : v) a->data[k++] = x;
}

// A 2 x 1 x 2 grid: errors row by row, column-major {lambda_W, lambda_C, lambda_B, error}.
struct CvFields {
  RegIniRecord ini;
  explicit CvFields(std::initializer_list<double> errors, double min_row) {
    std::vector<double> e(errors);
    put_rows(ini.cv_table, 4, 4, {0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 1, 0, 1, e[0], e[1], e[2], e[3]});
    put_rows(ini.cv_average_w, 2, 2, {0, 0.5, (e[0] + e[1]) / 2, (e[2] + e[3]) / 2});
    put_rows(ini.cv_average_c, 1, 2, {0, (e[0] + e[1] + e[2] + e[3]) / 4});
    put_rows(ini.cv_average_b, 2, 2, {0, 1, (e[0] + e[2]) / 2, (e[1] + e[3]) / 2});
    const double choice[5] = {0.5, 0, 1, min_row > 0 ? e[size_t(min_row) - 1] : kNan, min_row};
    for (int k = 0; k < 5; ++k) ini.cv_choice[k] = choice[k];
  }
};

class RegReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
  }
  std::pair<std::string, std::string> write(ReportRecords& r, const RegIniRecord& cv_ini) {
    const std::string base = (dir.path / "Result_initial_M01").string();
    const basic::MgCrossValidationReport cv = reg_cross_validation_report(cv_ini);
    basic::MgReportInput in = r.input();
    in.cv = &cv;
    basic::mg_write_results(base, 1, in);
    return {read_file(base + ".csv"), read_file(base + ".txt")};
  }
  TempDir dir{"reg_report"};
};

TEST_F(RegReportTest, CellsLambdaLinesAndMarks) {
  ReportRecords r(2, 3, 1);
  basic::MgIniRecord& s = r.ini();
  elem(s.W, 1, 1) = 0;
  elem(s.W, 2, 1) = -0.0;
  elem(s.W, 3, 1) = 1e-20;
  elem(s.R2_s, 1, 1) = 4e-13;
  elem(s.AVE, 1, 2) = kNan;
  // Rows 2 and 4 share the least error; the choice is row 2. The lambda_C
  // table has one mean; the lambda_B means are equal.
  CvFields cv({0.9, 0.4, 0.8, 0.4}, 2);
  cv.ini.cv_table->data[12 + 2] = 0.7;
  auto [csv, txt] = write(r, cv.ini);
  EXPECT_NE(csv.find("\n          x1,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n          x2,,"), std::string::npos);
  EXPECT_NE(csv.find("\n          x3,  0.0000,"), std::string::npos);
  EXPECT_NE(csv.find("\n R2(s),,"), std::string::npos);
  EXPECT_NE(csv.find("\n PVE,  0.5000,\n"), std::string::npos);
  EXPECT_NE(csv.find(" FITs,0.33457\n lambda_W,   0.50000\n lambda_C,   0.00000\n lambda_B,   1.00000\n---"),
            std::string::npos)
      << csv;
  EXPECT_NE(txt.find(" FITs = 0.3346\n lambda_W =    0.50000\n lambda_C =    0.00000\n lambda_B =    1.00000\n\n---"),
            std::string::npos)
      << txt;
  EXPECT_NE(csv.find(" Prediction error given a combination of penalty parameter values  = \n"
                     " lambda_W, lambda_C, lambda_B,Prediction error\n"
                     "    0.000,    0.000,    0.000,        0.900000\n"
                     "    0.000,    0.000,    1.000,        0.400000,<= Minimum\n"
                     "    0.500,    0.000,    0.000,        0.700000\n"
                     "    0.500,    0.000,    1.000,        0.400000\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(txt.find("      0.000     0.000     1.000         0.400000 <= Minimum\n"), std::string::npos)
      << txt;
  EXPECT_NE(csv.find("\n Average prediction error given lambda_W\n lambda_W,Prediction error\n"
                     "    0.000,        0.650000\n    0.500,        0.600000,<= Minimum\n"),
            std::string::npos)
      << csv;
  // Equal means: the first is marked.
  EXPECT_NE(csv.find("given lambda_B\n lambda_B,Prediction error\n    0.000,        0.850000\n"
                     "    1.000,        0.400000,<= Minimum\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("given lambda_C\n lambda_C,Prediction error\n    0.000,        0.625000,<= Minimum\n"),
            std::string::npos)
      << csv;
  EXPECT_EQ(csv.find("Cross-validation failed"), std::string::npos);
  // Every block ends with the tables; the aligned one with its closing rule.
  EXPECT_EQ(txt.substr(txt.size() - 98), "\n" + std::string(96, '-') + "\n");
}

TEST_F(RegReportTest, TablesLeftOutAndTheFailureLine) {
  ReportRecords r(2, 3, 2);
  {
    // A NaN first error drops the whole table, not the averages.
    CvFields cv({kNan, 0.4, 0.8, 0.5}, 2);
    elem(cv.ini.cv_average_b.get(), 1, 2) = 0.8;  // its mean without the NaN
    auto [csv, txt] = write(r, cv.ini);
    EXPECT_EQ(csv.find("Prediction error given a combination"), std::string::npos);
    EXPECT_EQ(txt.find("Prediction error given a combination"), std::string::npos);
    EXPECT_NE(csv.find("given lambda_B"), std::string::npos);
    EXPECT_EQ(csv.find("given lambda_W"), std::string::npos);  // its first mean is NaN
  }
  {
    // Every error NaN: the fallback penalties come with the failure line.
    CvFields cv({kNan, kNan, kNan, kNan}, kNan);
    for (int k = 0; k < 3; ++k) cv.ini.cv_choice[k] = 0;
    auto [csv, txt] = write(r, cv.ini);
    const std::string line =
        " Cross-validation failed: every prediction error is NaN; the penalties are set to 0\n";
    EXPECT_NE(csv.find(" lambda_B,   0.00000\n" + line + "---"), std::string::npos) << csv;
    EXPECT_NE(txt.find(" lambda_B =    0.00000\n" + line + "\n---"), std::string::npos) << txt;
    EXPECT_EQ(csv.find("Minimum"), std::string::npos);
  }
  {
    // One grid point: no cross-validation ran, so no failure and no table.
    RegIniRecord one;
    put_rows(one.cv_table, 1, 4, {0.1, 0.2, 0.3, kNan});
    put_rows(one.cv_average_w, 1, 2, {kNan, kNan});
    put_rows(one.cv_average_c, 1, 2, {kNan, kNan});
    put_rows(one.cv_average_b, 1, 2, {kNan, kNan});
    const double choice[5] = {0.1, 0.2, 0.3, kNan, kNan};
    for (int k = 0; k < 5; ++k) one.cv_choice[k] = choice[k];
    auto [csv, txt] = write(r, one);
    EXPECT_NE(csv.find(" lambda_W,   0.10000\n lambda_C,   0.20000\n lambda_B,   0.30000\n---"),
              std::string::npos);
    EXPECT_EQ(csv.find("Prediction error"), std::string::npos);
    EXPECT_EQ(csv.find("Cross-validation failed"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::regularized
