// The interaction report of a fixed record, byte for byte in both layouts:
// three components and one product term, a penalty table whose third row
// is the least, and the cells that the layouts blank or round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <algorithm>

#include <velmora/runtime/run/engine_state.h>

#include "lint_records.h"
#include "lint_report.h"
#include "report_fixture.h"

namespace velmora::interaction {
namespace {

using basic::testing::fill;
using basic::testing::read_file;
using basic::testing::TempDir;
using runtime::elem;
namespace fs = std::filesystem;

constexpr int P = 3, I = 1, NP = P + I, J = 6;

// Every field the report reads, sized as a run of one group sizes it.
struct FixedRecord {
  LintRecords rec;
  std::vector<std::string> indicators{"x1", "x2", "x3", "x4", "x5", "x6"};
  std::vector<std::string> components{"eta1", "eta2", "eta3"};
  std::vector<std::string> structural{"eta1", "eta2", "eta3", "eta1 x eta2"};
  double code = 1;

  FixedRecord() {
    LintIniRecord& s = rec.ini;
    s.converged = true;
    s.iterations = 9;
    s.tolerance = 1e-6;
    s.bootstrap_count = 0;
    s.parameter_count = 14;
    s.FIT = 0.512341; s.AFIT = 0.498765; s.GFI = 0.954321; s.SRMR = 0.076543;
    s.FITm = 0.623456; s.FITs = 0.334567;
    s.group_count = 1;
    s.group_sizes[0] = 50;
    fill(s.W, {J, P}, 0.1, 0.05);
    fill(s.C, {P, J}, 0.2, 0.04);
    fill(s.B, {NP, NP}, -0.3, 0.07);
    fill(s.R2M, {1, J}, 0.3, 0.02);
    fill(s.AVE, {1, P}, 0.5, 0.03);
    fill(s.Alpha, {1, P}, 0.6, 0.02);
    fill(s.rho, {1, P}, 0.7, 0.01);
    fill(s.Dimension, {1, P}, 1, 1);
    fill(s.R2_s, {1, NP}, 0.25, 0.05);
    fill(s.VIFm, {J, P, 1}, 1.1, 0.1);
    fill(s.VIFs, {NP, NP, 1}, 1.5, 0.1);
    fill(s.fsquared, {NP, NP}, 0.01, 0.02);
    fill(s.latentcorr, {NP, NP}, -0.5, 0.06);
    fill(s.corZr, {J, P}, 0.4, 0.03);
    fill(s.corr_corres, {J, J}, -0.2, 0.05);
    fill(s.Matrix_HTMT, {P, P}, 0, 0);
    runtime::resize_2d(s.HTMT, 3, 3);
    const double pairs[9] = {1, 1, 2, 2, 3, 3, 0.81, 0.82, 0.83};
    std::copy(pairs, pairs + 9, s.HTMT->data);
    // The cells the layouts blank or round.
    elem(s.W, 1, 1) = 0;
    elem(s.W, 2, 1) = -0.0;
    elem(s.R2_s, 1, 2) = 4e-13;
    elem(s.R2_s, 1, 3) = 6e-13;
    elem(s.Dimension, 1, 1) = 2.6;
    // Ridge over lambda_B 0, 0.5, 1; the third error is the least.
    runtime::resize_2d(s.cv_table.get(), 3, 4);
    const double table[12] = {0, 0, 0, 0, 0, 0, 0, 0.5, 1, 0.9, 0.7, 0.4};
    std::copy(table, table + 12, s.cv_table->data);
    const double choice[5] = {0, 0, 1, 0.4, 3};
    std::copy(choice, choice + 5, s.cv_choice);
  }

  std::pair<std::string, std::string> write(const fs::path& dir) const {
    const std::string base = (dir / "Result_initial_M01").string();
    const basic::MgCrossValidationReport cv = lint_cross_validation_report(rec.ini);
    basic::MgReportInput in{&code, 1, P, J, &indicators, &components, &rec.ini};
    in.cv = &cv;
    in.NP = NP;
    in.structural_names = &structural;
    basic::mg_write_results(base, 1, in);
    return {read_file(base + ".csv"), read_file(base + ".txt")};
  }
};

class LintReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
  }
  TempDir dir{"lint_report"};
};

TEST_F(LintReportTest, FixedRecordInBothLayouts) {
  FixedRecord r;
  const auto [csv, txt] = r.write(dir.path);
  const fs::path golden = fs::path(VELMORA_LINT_GOLDEN_DIR);
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden / "report_fixed.csv", std::ios::binary) << csv;
    std::ofstream(golden / "report_fixed.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, read_file(golden / "report_fixed.csv"));
  EXPECT_EQ(txt, read_file(golden / "report_fixed.txt"));

  // What the golden files are there to hold.
  struct Case {
    const char* what;
    bool comma;
    std::string fragment;
  };
  const Case cases[] = {
      {"0 and -0 give empty cells", true, "\n          x1,,  0.4000,  0.7000\n          x2,,  0.4500,  0.7500\n"},
      {"R2(s) 4e-13 is empty, 6e-13 a zero", true, "\n R2(s),  0.2500,,  0.0000,  0.4000\n"},
      {"R2(s), aligned", false, "\n      R2(s)   0.2500            0.0000   0.4000 \n"},
      {"Dimension 2.6 shows as 3", false, "\n  Dimension        3 "},
      {"the third row of the penalty table is the least", true,
       " lambda_W, lambda_C, lambda_B,Prediction error\n"
       "    0.000,    0.000,    0.000,        0.900000\n"
       "    0.000,    0.000,    0.500,        0.700000\n"
       "    0.000,    0.000,    1.000,        0.400000,<= Minimum\n"},
      {"aligned mark", false, "      0.000     0.000     1.000         0.400000 <= Minimum\n"},
      {"lambda lines, comma", true, " lambda_W,   0.00000\n lambda_C,   0.00000\n lambda_B,   1.00000\n---"},
      {"lambda lines, aligned", false, " lambda_W =    0.00000\n lambda_C =    0.00000\n lambda_B =    1.00000\n"},
      {"the paths over the product term", true, "\n B (Path coefficients) = \n,        eta1 ,        eta2 ,"},
  };
  for (const Case& c : cases) {
    const std::string& text = c.comma ? csv : txt;
    EXPECT_NE(text.find(c.fragment), std::string::npos) << c.what << "\n" << text;
  }
  EXPECT_EQ(txt.find("0.500         0.700000 <="), std::string::npos);
}

// A cv_table without rows (no penalty reached the report) leaves out the
// lambda lines and the table in both layouts.
TEST_F(LintReportTest, EmptyPenaltyTableGivesNoLambdaLines) {
  FixedRecord r;
  runtime::resize_2d(r.rec.ini.cv_table.get(), 0, 4);
  const auto [csv, txt] = r.write(dir.path);
  ASSERT_FALSE(csv.empty());
  ASSERT_FALSE(txt.empty());
  for (const std::string* text : {&csv, &txt}) {
    EXPECT_EQ(text->find("lambda_"), std::string::npos) << *text;
    EXPECT_EQ(text->find("Prediction error"), std::string::npos);
  }
}

// The run's own writer: a cross-validation table of two rows without a finite
// error is a failed cross-validation only where a penalty type was set; a run
// without a penalty reports no lambda lines and no failure.
TEST_F(LintReportTest, NoPenaltyReportsNoCrossValidation) {
  FixedRecord r;
  runtime::resize_2d(r.rec.ini.cv_table.get(), 2, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill(r.rec.ini.cv_table->data, r.rec.ini.cv_table->data + 8, nan);
  const double choice[5] = {0, 0, 0, nan, nan};
  std::copy(choice, choice + 5, r.rec.ini.cv_choice);
  LintRunState run;
  run.group_codes[0] = 1;
  run.group_code_count = 1;
  run.P = P;
  run.J = J;
  run.NP = NP;
  run.labels = r.structural;
  LintInputs in;
  in.indicator_names = r.indicators;
  for (const double lnorm : {0.0, 1.0, 2.0}) {
    in.lnorm = lnorm;
    const std::string base = (dir.path / "Result_initial_M01").string();
    lint_write_results(base, 1, run, in, r.rec.ini);
    const bool penalised = lnorm != 0;
    for (const std::string& text : {read_file(base + ".csv"), read_file(base + ".txt")}) {
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.find("Cross-validation failed") != std::string::npos, penalised) << lnorm << "\n" << text;
      EXPECT_EQ(text.find("lambda_B") != std::string::npos, penalised) << lnorm;
    }
  }
}

}  // namespace
}  // namespace velmora::interaction
