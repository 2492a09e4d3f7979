// The result report of the observed sample: both layouts byte for byte as
// golden files of one fixed record, the blank-cell rules, and which outputs
// a run writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <velmora/runtime/run/engine_state.h>

#include "ml_arrays.h"
#include "ml_report.h"

namespace velmora::multilevel {
namespace {

namespace fs = std::filesystem;
using runtime::elem;

const double kNan = runtime::nan_value();

std::string contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

void fill_matrix(DynArrayF64* a, int64_t m, int64_t n, std::initializer_list<double> column_major) {
  runtime::resize_2d(a, m, n);
  std::copy(column_major.begin(), column_major.end(), a->data);
}

// Two groups coded 1.5 and 2.75; r1 and r2 measured by two indicators each,
// "canon" canonical (a weight, no loading). The indicator "a_long_indicator"
// has more than 12 characters, x4 a zero loading and a NaN VIF, the HTMT of
// r1 and canon is 0, canon's AVE NaN and r2's R2 4e-13.
struct FixedReport {
  MlIniRecord ini;
  std::vector<std::string> indicators{"x1", "x2", "a_long_indicator", "x4", "x5"};
  std::vector<std::string> components{"r1", "r2", "canon"};
  double codes[2] = {1.5, 2.75};

  FixedReport() {
    ini.converged = true;
    ini.iterations = 12;
    ini.tolerance = 1e-8;
    ini.bootstrap_count = 0;
    ini.parameter_count = 13;
    ini.group_count = 2;
    ini.group_total = 2;
    ini.group_sizes[0] = 40;
    ini.group_sizes[1] = 35;
    ini.FIT = 0.61234;
    ini.AFIT = 0.6;
    ini.FITm = 0.5;
    ini.FITs = 0.2;
    ini.GFI = ini.SRMR = kNan;
    fill_matrix(ini.W, 5, 3, {0.55, 0.62, 0, 0, 0, 0, 0, 0.48, 0.71, 0, 0, 0, 0, 0, 1});
    fill_matrix(ini.C, 3, 5, {0.81, 0, 0, 0.77, 0, 0, 0, 0.7, 0, 0, 0, 0, 0, 0, 0});
    fill_matrix(ini.B, 3, 3, {0, 0, 0, 0.4, 0, 0.25, 0, 0, 0});
    fill_matrix(ini.var_c, 3, 5, {0.0009, 0, 0, 0.0016, 0, 0, 0, 0.0025, 0, 0, 0, 0, 0, 0, 0});
    fill_matrix(ini.var_b, 3, 3, {0, 0, 0, 0.0036, 0, 0.0004, 0, 0, 0});
    fill_matrix(ini.R2m, 1, 5, {0.656, 0.593, 0.49, 0, 0});
    fill_matrix(ini.R2_s, 1, 3, {0, 4e-13, 0});
    fill_matrix(ini.AVE, 1, 3, {0.6245, 0.245, kNan});
    fill_matrix(ini.Alpha, 1, 3, {0.71, 0.6, kNan});
    fill_matrix(ini.rho, 1, 3, {0.8, 0.7, kNan});
    fill_matrix(ini.Dimension, 1, 3, {1, 0, 0});
    runtime::resize_3d(ini.vifm.get(), 5, 3, 2);
    fill(ini.vifm, kNan);
    elem(ini.vifm.get(), 1, 1, 1) = elem(ini.vifm.get(), 2, 1, 1) = 1.25;
    elem(ini.vifm.get(), 3, 2, 1) = 1.1;
    runtime::resize_3d(ini.VIFs.get(), 3, 3, 2);
    fill(ini.VIFs, kNan);
    elem(ini.VIFs.get(), 1, 2, 1) = elem(ini.VIFs.get(), 3, 2, 1) = 1.07;
    fill_matrix(ini.Matrix_HTMT, 3, 3, {0, 0, 0, 0.51, 0, 0, 0, 0.33, 0});
    fill_matrix(ini.fsquared, 3, 3, {0, 0.19, 0, 0, 0, 0, 0, 0.066, 0});
    fill_matrix(ini.latentcorr, 3, 3, {1, 0.42, 0.3, 0.42, 1, 0.28, 0.3, 0.28, 1});
    fill_matrix(ini.corZr, 5, 3,
                {0.81, 0.77, 0.3, 0.2, 0.25, 0.33, 0.35, 0.7, 0.5, 0.12, 0.2, 0.21, 0.1, 0.05, 1});
    runtime::resize_2d(ini.corr_corres.get(), 5, 5);
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i)
        elem(ini.corr_corres.get(), i, j) = i == j ? 0 : i > j ? 0.1 * i + 0.01 * j : -0.02 * (i + j);
  }
  MlReportInput input() const { return {codes, 2, 3, 5, &indicators, &components, &ini}; }
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string base() const { return (dir / "Result_initial_M01").string(); }
  fs::path dir = fs::temp_directory_path() / ("velmora_ml_report_" + std::to_string(::getpid()));
};

TEST_F(ReportTest, GoldenFilesOfTheFixedRecord) {
  FixedReport r;
  ml_write_results(base(), 1, r.input());
  const std::string csv = contents(base() + ".csv"), txt = contents(base() + ".txt");
  const std::string rule(96, '-');

  // The lines checked by hand.
  EXPECT_NE(csv.find(" Sample size =    75 \n    N(  1.50) =     40 \n    N(  2.75) =     35 \n"),
            std::string::npos);
  EXPECT_NE(txt.find(" Sample size =    75 \n   N(  1.50) =     40 \n"), std::string::npos);
  EXPECT_NE(csv.find(" FIT,0.61234\n AFIT,0.60000\n GFI,    nan\n SRMR,    nan\n"), std::string::npos);
  EXPECT_NE(txt.find(" GFI  =    nan\n SRMR =    nan\n"), std::string::npos);
  EXPECT_NE(csv.find("\n PVE,  0.6245,  0.2450,\n Alpha"), std::string::npos);  // NaN AVE blank
  EXPECT_NE(txt.find("\n  Dimension        1        0        0 "), std::string::npos);
  EXPECT_NE(csv.find("\n          x4,,,\n"), std::string::npos);           // NaN VIF, zero loading
  EXPECT_NE(csv.find("\n          r1,,  0.5100,\n"), std::string::npos);   // zero HTMT blank
  EXPECT_NE(csv.find("\n R2(s),,,\n"), std::string::npos);                 // 4e-13 rounds to 0
  EXPECT_NE(csv.find("\n" "a_long_indicator,"), std::string::npos);        // widens its cell
  EXPECT_EQ(csv.substr(csv.size() - 3), "0 ,");  // ends with the blank diagonal, no line feed
  EXPECT_EQ(txt.substr(txt.size() - 98), "\n" + rule + "\n");

  const fs::path golden(VELMORA_MULTILEVEL_GOLDEN_DIR);
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden);
    std::ofstream(golden / "report_two_groups.csv", std::ios::binary) << csv;
    std::ofstream(golden / "report_two_groups.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, contents(golden / "report_two_groups.csv"));
  EXPECT_EQ(txt, contents(golden / "report_two_groups.txt"));
}

TEST_F(ReportTest, WhichOutputsARunWrites) {
  FixedReport r;
  // With bootstrap samples only the comma layout; a second run replaces it
  // and leaves an earlier text file as it was.
  std::ofstream(base() + ".txt") << "earlier";
  std::ofstream(base() + ".csv") << "earlier";
  r.ini.bootstrap_count = 100;
  ml_write_results(base(), 1, r.input());
  const std::string csv = contents(base() + ".csv");
  EXPECT_EQ(csv.rfind("The results from the original sample\n", 0), 0u);
  EXPECT_EQ(contents(base() + ".txt"), "earlier");

  // Without samples both are replaced; mode 2 copies the aligned layout to
  // standard output, mode 1 does not.
  r.ini.bootstrap_count = 0;
  ::testing::internal::CaptureStdout();
  ml_write_results(base(), 2, r.input());
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, contents(base() + ".txt"));
  EXPECT_EQ(contents(base() + ".csv"), csv);
  ::testing::internal::CaptureStdout();
  ml_write_results(base(), 1, r.input());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // Without a folder: no file, the console copy still comes in mode 2.
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::testing::internal::CaptureStdout();
  ml_write_results("", 2, r.input());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), console);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace velmora::multilevel
