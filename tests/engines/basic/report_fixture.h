// Small observed-sample records for the report tests: every field sized as
// a run of P components, J indicators and G groups sizes it.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"
#include "mg_report.h"

namespace velmora::basic::testing {

using runtime::elem;

// Builds a filled observed-sample record for report tests and gives engine tests a throwaway
// folder to run in. ReportRecords sizes and fills its tables through fill and hands out an input
// that points back into itself, so it must outlive whatever reads that input. WorkFolderTest makes
// a TempDir the process's current folder for one test, and its helpers look at what landed in the
// timer subfolder.
inline void fill(DynArrayF64* a, std::initializer_list<int64_t> dims, double start, double step) {
  runtime::resize_dims(a, dims);
  const int64_t n = runtime::element_count(a);
  // Values repeat after 17 elements: from 0.1 in steps of 0.05, element 16 is 0.9 and element 17
  // is 0.1 again, so large tables stay in a narrow range.
  for (int64_t k = 0; k < n; ++k) a->data[k] = start + step * double(k % 17);
}

// A record whose every table holds distinct, printable values.
struct ReportRecords {
  MgRecords rec;
  std::vector<double> codes;
  std::vector<std::string> indicators, components;
  int P, J, G;

  ReportRecords(int p, int j, int g) : P(p), J(j), G(g) {
    mg_alloc_records(&rec);
    mg_create_record_arrays(&rec);
    MgIniRecord& s = *rec.ini;
    s.converged = true;
    s.iterations = 7;
    s.tolerance = 1e-5;
    s.parameter_count = 11;
    s.FIT = 0.512341; s.AFIT = 0.498765; s.GFI = 0.954321; s.SRMR = 0.076543;
    s.FITm = 0.623456; s.FITs = 0.334567;
    s.group_count = g;
    for (int k = 0; k < g; ++k) {
      s.group_sizes[k] = 40 + 10 * k;
      // Codes are 1, 3, 5 and so on, so a group's code differs from its position from the second
      // group on.
      codes.push_back(1 + 2 * k);
    }
    for (int k = 0; k < j; ++k) indicators.push_back("x" + std::to_string(k + 1));
    for (int k = 0; k < p; ++k) components.push_back("eta" + std::to_string(k + 1));
    fill(s.W, {j * g, p * g}, 0.1, 0.05);
    fill(s.C, {p * g, j}, 0.2, 0.04);
    fill(s.B, {p * g, p}, -0.3, 0.07);
    fill(s.R2M, {g, j}, 0.3, 0.02);
    fill(s.AVE, {g, p}, 0.5, 0.03);
    fill(s.Alpha, {g, p}, 0.6, 0.02);
    fill(s.rho, {g, p}, 0.7, 0.01);
    fill(s.Dimension, {g, p}, 1, 1);
    fill(s.R2_s, {g, p}, 0.25, 0.05);
    fill(s.VIFm, {j, p, g}, 1.1, 0.1);
    fill(s.VIFs, {p, p, g}, 1.5, 0.1);
    fill(s.fsquared, {p, p * g}, 0.01, 0.02);
    fill(s.latentcorr, {p * g, p * g}, -0.5, 0.06);
    fill(s.corZr, {j * g, p}, 0.4, 0.03);
    fill(s.corr_corres, {j * g, j}, -0.2, 0.05);
    fill(s.Matrix_HTMT, {p, p}, 0, 0);
    const int nc = p * (p - 1) / 2;
    runtime::resize_2d(s.HTMT, int64_t(nc) * g, 3);
    for (int gg = 0; gg < g; ++gg) {
      // Each group owns nc consecutive rows, one per component pair a < b. With p = 3, group 2
      // starts at row 4 with pair (1, 2) and value 0.84.
      int row = gg * nc + 1;
      for (int a = 1; a < p; ++a)
        for (int b = a + 1; b <= p; ++b, ++row) {
          elem(s.HTMT, row, 1) = a;
          elem(s.HTMT, row, 2) = b;
          elem(s.HTMT, row, 3) = 0.8 + 0.01 * row;
        }
    }
  }
  ~ReportRecords() { mg_free_records(&rec); }
  // The destructor frees rec, so a copy would free the same records a second time.
  ReportRecords(const ReportRecords&) = delete;
  ReportRecords& operator=(const ReportRecords&) = delete;

  MgIniRecord& ini() { return *rec.ini; }
  MgReportInput input() const {
    return MgReportInput{codes.data(), G, P, J, &indicators, &components, rec.ini};
  }
};

// A file that cannot be opened reads as an empty string; binary mode keeps line ends as written.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& tag) {
    // The process id keeps parallel test processes apart, but two live instances with one tag in
    // the same process would share a folder.
    path = std::filesystem::temp_directory_path() /
           ("velmora_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A test in a fresh working folder of its own: the engines write their
// checkpoint file into the current folder and their results into timer/.
class WorkFolderTest : public ::testing::Test {
 protected:
  explicit WorkFolderTest(const std::string& tag) : dir(tag) {}
  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path / "timer");
    std::filesystem::current_path(dir.path);
  }
  // Leaves the folder before the dir member is destroyed, so the current folder is never the one
  // being removed.
  void TearDown() override { std::filesystem::current_path(old_cwd); }
  std::string timer_folder() const { return (dir.path / "timer").string(); }
  std::string timer_file(const std::string& name) const { return read_file(dir.path / "timer" / name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.path / "timer" / name); }

  TempDir dir;
  std::filesystem::path old_cwd;
};

}  // namespace velmora::basic::testing
