// The result report: the worked example in both layouts, the blank-cell
// rules, which outputs a run writes, and golden files of a two-group model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include <velmora/runtime/run/engine_state.h>

#include "mg_report.h"
#include "report_fixture.h"

namespace velmora::basic {
namespace {

using testing::ReportRecords;
using testing::TempDir;
using testing::read_file;
namespace fs = std::filesystem;

// The sign bit is set, so a plain printf may show the value as "-nan".
// BlankCellsAndNonFiniteValues checks that neither file contains that text.
const double kNan = -std::numeric_limits<double>::quiet_NaN();

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine state belongs to the process, so a test that finds it initialised leaves it as it
    // is.
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
  }
  // Writes the report of `r` and returns {csv, txt}; a missing file reads "".
  std::pair<std::string, std::string> write(ReportRecords& r, double mode = 1) {
    // Both files share this base and differ only in extension. A second write in the same test
    // goes to the same path, so checks that a file is absent must come before a write that creates
    // it.
    const std::string base = (dir.path / "Result_initial_M01").string();
    mg_write_results(base, mode, r.input());
    return {read_file(base + ".csv"), read_file(base + ".txt")};
  }
  // GoogleTest builds a new fixture object for each test, so no test finds the files of another.
  TempDir dir{"report"};
};

// The example: P = 2, J = 3, weights 0.45 and 0.61 of z1 and z2 on r1,
// weight 1 of z3 on r2, PVE 0.7012 and 1.
ReportRecords& example(ReportRecords& r) {
  r.indicators = {"z1", "z2", "z3"};
  r.components = {"r1", "r2"};
  MgIniRecord& s = r.ini();
  runtime::resize_2d(s.W, 3, 2);
  // All six cells are cleared first, so the three that stay zero (z1 and z2 on r2, z3 on r1) are
  // the ones the layouts must leave blank.
  for (int k = 0; k < 6; ++k) s.W->data[k] = 0;
  testing::elem(s.W, 1, 1) = 0.45;
  testing::elem(s.W, 2, 1) = 0.61;
  testing::elem(s.W, 3, 2) = 1;
  testing::elem(s.AVE, 1, 1) = 0.7012;
  testing::elem(s.AVE, 1, 2) = 1;
  return r;
}

TEST_F(ReportTest, WorkedExampleInBothLayouts) {
  ReportRecords r(2, 3, 1);
  auto [csv, txt] = write(example(r));
  const std::string rule(96, '-');
  // A blank cell leaves nothing between its commas: z1 ends in a comma because r2 is empty, and z3
  // has two commas in a row because r1 is.
  EXPECT_NE(csv.find(rule + "\n" + rule +
                     "\n W (Weights) = \n"
                     ",          r1,          r2\n"
                     "          z1,  0.4500,\n"
                     "          z2,  0.6100,\n"
                     "          z3,,  1.0000\n"
                     ",=============,=============\n"
                     " PVE,  0.7012,  1.0000\n"),
            std::string::npos)
      << csv;
  // Here a blank cell keeps its width of nine characters, so the column stays aligned: z1 ends in
  // nine spaces for r2 plus the one space that closes each row.
  EXPECT_NE(txt.find(rule +
                     "\n W (Weights) = \n"
                     "                  r1       r2 \n"
                     "         z1   0.4500          \n"
                     "         z2   0.6100          \n"
                     "         z3            1.0000 \n"
                     "            ------------------\n"
                     "        PVE   0.7012   1.0000 \n"),
            std::string::npos)
      << txt;
}

TEST_F(ReportTest, HeadAndEndsOfBothFiles) {
  ReportRecords r(2, 3, 1);
  auto [csv, txt] = write(r);
  // rfind with position 0 can match only at the start, so a result of 0 means the file begins with
  // exactly this text. The comma layout keeps five decimals of the fit values.
  EXPECT_EQ(csv.rfind("The results from the original sample\n" + std::string(96, '-') + "\n"
                      " The ALS algorithm converged in     7 iterations (convergence criterion = "
                      "     1e-05)\n"
                      " Number of parameters =    11 \n"
                      " Sample size =    40 \n"
                      " FIT,0.51234\n AFIT,0.49877\n GFI,0.95432\n SRMR,0.07654\n"
                      " FITm,0.62346\n FITs,0.33457\n",
                      0),
            0u);
  EXPECT_NE(csv.back(), '\n');
  ASSERT_FALSE(txt.empty());
  EXPECT_EQ(txt.rfind("\nThe results from the original sample\n", 0), 0u);
  // The text layout rounds the same fit values to four decimals: 0.51234 gives 0.5123 and 0.49877
  // gives 0.4988.
  EXPECT_NE(txt.find(" FIT  = 0.5123\n AFIT = 0.4988\n"), std::string::npos);
  // The last 98 characters are a newline, the 96 dashes and a closing newline. The comma file, by
  // contrast, must not end in a newline.
  EXPECT_EQ(txt.substr(txt.size() - 98), "\n" + std::string(96, '-') + "\n");
  // One group: no group header.
  EXPECT_EQ(csv.find("group #"), std::string::npos);

  r.ini().converged = false;
  EXPECT_NE(write(r).first.find(" The ALS algorithm failed to converge in     7 iterations"),
            std::string::npos);
}

TEST_F(ReportTest, BlankCellsAndNonFiniteValues) {
  ReportRecords r(2, 3, 1);
  MgIniRecord& s = r.ini();
  testing::elem(s.AVE, 1, 2) = kNan;                     // NaN rule: empty
  testing::elem(s.R2_s, 1, 1) = 1e-13;                   // zero after rounding: empty
  testing::elem(s.R2_s, 1, 2) = 0.5;
  testing::elem(s.W, 1, 1) = 1e-13;                      // zero rule on the raw value
  testing::elem(s.corZr, 1, 1) = kNan;                   // no rule: printed
  testing::elem(s.B, 1, 1) = std::numeric_limits<double>::infinity();
  testing::elem(s.B, 2, 1) = -std::numeric_limits<double>::infinity();
  auto [csv, txt] = write(r);

  // PVE has one finite value and one NaN, so its row ends right after the comma in the comma file
  // and in padding in the text file.
  EXPECT_NE(csv.find("\n PVE,  0.5000,\n"), std::string::npos);
  EXPECT_NE(txt.find("        PVE   0.5000          \n"), std::string::npos);
  EXPECT_NE(csv.find("\n R2(s),,  0.5000\n"), std::string::npos);
  // The weight 1e-13 is not zero before rounding, so it prints as 0.0000, while the same number in
  // R2(s) above leaves its cell empty.
  EXPECT_NE(csv.find("\n          x1,  0.0000,"), std::string::npos);
  EXPECT_NE(csv.find("components/factors = \n,        eta1,        eta2\n          x1,     nan,"),
            std::string::npos);
  EXPECT_NE(txt.find("         x1      nan "), std::string::npos);
  EXPECT_NE(csv.find("        eta1,     inf ,"), std::string::npos);
  EXPECT_NE(csv.find("        eta2,    -inf ,"), std::string::npos);
  EXPECT_EQ(csv.find("-nan"), std::string::npos);
  EXPECT_EQ(txt.find("-nan"), std::string::npos);

  // Component correlations: the diagonal and right of it; sample/residual:
  // everything but the diagonal.
  EXPECT_NE(csv.find("Component correlations = \n,        eta1,        eta2\n        eta1, -0.5000, "
                     "-0.3800\n        eta2,, -0.3200\n"),
            std::string::npos)
      << csv;
  // Each printed value here is followed by a space, so an empty diagonal cell shows as two
  // adjoining commas in rows x1 and x2 and as a final comma in row x3.
  EXPECT_NE(csv.find("(upper) = \n,          x1,          x2,          x3\n          x1,, -0.0500 ,  0.1000 "
                     "\n          x2, -0.1500 ,,  0.1500 \n          x3, -0.1000 ,  0.0500 ,"),
            std::string::npos)
      << csv;
}

TEST_F(ReportTest, FieldsSmallerThanTheModelReadAsNan) {
  ReportRecords r(2, 3, 1);
  // Both arrays are now too small for the model. The missing values read as NaN, and each table
  // then applies its own rule: corZr prints nan, while HTMT leaves the cells empty.
  runtime::resize_2d(r.ini().corZr, 0, 0);
  runtime::resize_2d(r.ini().HTMT, 0, 3);
  auto [csv, txt] = write(r);
  EXPECT_NE(csv.find("components/factors = \n,        eta1,        eta2\n          x1,     nan,     nan"),
            std::string::npos);
  EXPECT_NE(csv.find(" HTMT = \n,        eta1,        eta2\n        eta1,,\n        eta2,,"),
            std::string::npos);
}

TEST_F(ReportTest, OutputsChosenByBootstrapCountAndMode) {
  ReportRecords r(2, 3, 1);
  // With a bootstrap count above zero the comma file is still written, but the text file is not.
  r.ini().bootstrap_count = 100;
  auto [csv, txt] = write(r);
  EXPECT_FALSE(csv.empty());
  EXPECT_FALSE(fs::exists(dir.path / "Result_initial_M01.txt"));

  // Console mode: the aligned layout on standard output, byte for byte
  // the text file of a run without samples.
  r.ini().bootstrap_count = 0;
  ::testing::internal::CaptureStdout();
  // Mode 2 adds the console copy to the files, so one call yields both sides of the comparison.
  auto [csv2, txt2] = write(r, 2);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, txt2);

  // No base path: no file, the console copy still comes.
  ::testing::internal::CaptureStdout();
  mg_write_results("", 2, r.input());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), txt2);
  ::testing::internal::CaptureStdout();
  // Mode 1 without a base path has nowhere to write, so standard output must stay empty too.
  mg_write_results("", 1, r.input());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ReportTest, ManyRunsKeepFileSlotsFree) {
  ReportRecords r(2, 3, 1);
  // Thirty runs write sixty files in one process. A run that kept its files open would use up
  // slots, and a later run would then leave a file missing.
  for (int run = 0; run < 30; ++run) {
    const std::string base = (dir.path / ("Result_initial_R" + std::to_string(run))).string();
    mg_write_results(base, 1, r.input());
    ASSERT_TRUE(fs::exists(base + ".csv")) << run;
    ASSERT_TRUE(fs::exists(base + ".txt")) << run;
  }
  // An unwritable folder skips the files without harm.
  mg_write_results((dir.path / "missing" / "x").string(), 1, r.input());
  // The report does not create the folder it was told to write to.
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// Two groups: each block has its header and its own HTMT ratios.
TEST_F(ReportTest, TwoGroupGoldenFiles) {
  // Three components, four indicators, two groups. The second block is headed 3.00, so the header
  // shows a group's code and not its position.
  ReportRecords r(3, 4, 2);
  r.ini().bootstrap_count = 0;
  auto [csv, txt] = write(r);
  EXPECT_NE(csv.find("\n" + std::string(36, '-') + "\n group #,  3.00\n Sample size,    50 \n"),
            std::string::npos);
  EXPECT_NE(txt.find("\n group #:   1.00\n Sample size =     40 \n"), std::string::npos);

  const fs::path golden = fs::path(VELMORA_BASIC_GOLDEN_DIR);
  // With the variable set, this run's output replaces the golden files, and the comparisons below
  // then hold it against itself. Each stream is a temporary that closes at the end of its
  // statement, so the reads see complete files.
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden);
    std::ofstream(golden / "report_two_groups.csv", std::ios::binary) << csv;
    std::ofstream(golden / "report_two_groups.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, read_file(golden / "report_two_groups.csv"));
  EXPECT_EQ(txt, read_file(golden / "report_two_groups.txt"));
}

}  // namespace
}  // namespace velmora::basic
