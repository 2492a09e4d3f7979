// The report files and progress texts of whole vorn_mg_ho2 runs through the
// module: golden files of a two-group model, which files a run writes, and
// the final lines of Timer.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "report_fixture.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::higher_order {
namespace {

using basic::testing::TempDir;
using basic::testing::read_file;
using testing::Ho2Model;
using testing::Ho2Options;
namespace fs = std::filesystem;

// Runs the engine once with its standard output captured and returns that text. Both checks are
// non-fatal, so a failed run still ends the capture and hands its text back to the caller.
std::string quiet_run(const Ho2Model& m, const Ho2Options& o) {
  ::testing::internal::CaptureStdout();
  testing::Ho2Call c = testing::run_vorn_mg_ho2(m, o);
  EXPECT_EQ(c.result, 0);
  EXPECT_TRUE(c.out.damaged().empty());
  return ::testing::internal::GetCapturedStdout();
}

// Two groups; H is the 2nd-order component of eta1..eta3 and leads into
// eta4, which eta1 leads into as well; eta4 is the one canonical component.
Ho2Model golden_model() {
  Ho2Model m = testing::make_ho2_model(120, 4, 1, 2, 2);
  // Rows of the path matrix are sources and columns targets, both counted from zero, so this entry
  // is the path eta1 to eta4.
  m.b(0, 3) = 99;
  for (int p = 0; p < m.P1; ++p) m.Loadtype[p] = p == 3 ? 0 : 1;
  return m;
}

// With nbt left at 0 the run draws no bootstrap samples.
Ho2Options options_in(const TempDir& dir, double nbt = 0) {
  Ho2Options o;
  o.dirp = dir.path.string();
  o.model_name = "M01";
  o.nbt = nbt;
  return o;
}

TEST(Ho2ReportFiles, TwoGroupGoldenFiles) {
  TempDir dir("ho2_golden");
  quiet_run(golden_model(), options_in(dir));
  const std::string csv = read_file(dir.path / "Result_initial_M01.csv");
  const std::string txt = read_file(dir.path / "Result_initial_M01.txt");
  const fs::path golden = fs::path(VELMORA_HIGHER_ORDER_GOLDEN_DIR);
  // With the variable set, the golden files are rewritten before they are compared, so the checks
  // below then read back what this run wrote. Each temporary stream closes at the end of its
  // statement, which puts the text on disk before that read.
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden / "library_two_groups.csv", std::ios::binary) << csv;
    std::ofstream(golden / "library_two_groups.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, read_file(golden / "library_two_groups.csv"));
  EXPECT_EQ(txt, read_file(golden / "library_two_groups.txt"));
}

TEST(Ho2ReportFiles, FilesChosenByBootstrapCountNameAndMode) {
  TempDir dir("ho2_files");
  const Ho2Model m = testing::make_ho2_model(60, 3, 1, 2, 1);
  const fs::path csv = dir.path / "Result_initial_M01.csv", txt = dir.path / "Result_initial_M01.txt";
  // Every run of a process takes and frees its file slots again.
  for (int run = 0; run < 20; ++run) {
    // Both files are removed before each run, so finding them afterwards shows that this very run
    // wrote them.
    fs::remove(csv);
    fs::remove(txt);
    quiet_run(m, options_in(dir));
    ASSERT_TRUE(fs::exists(csv)) << run;
    ASSERT_TRUE(fs::exists(txt)) << run;
  }
  // A run with bootstrap samples writes the csv anew but leaves the txt alone: the csv is deleted
  // first, while the txt stays in place to be compared with its earlier text.
  const std::string earlier = read_file(txt);
  fs::remove(csv);
  quiet_run(m, options_in(dir, 20));
  EXPECT_TRUE(fs::exists(csv));
  EXPECT_EQ(read_file(txt), earlier);

  Ho2Options named = options_in(dir);
  // A slash in the model name becomes an underscore in the file name.
  named.model_name = "a/b";
  quiet_run(m, named);
  EXPECT_TRUE(fs::exists(dir.path / "Result_initial_a_b.csv"));

  Ho2Options console;
  console.progress_mode = 2;
  const std::string out = quiet_run(m, console);
  // In this mode the report goes to standard output. The txt is still the one from the last run of
  // the loop, and its first 200 characters must match the output from this heading on.
  const size_t head = out.find("\nThe results from the original sample\n");
  ASSERT_NE(head, std::string::npos) << out;
  EXPECT_EQ(read_file(txt).substr(0, 200), out.substr(head, 200));
}

TEST(Ho2ReportFiles, TimerFileEndsWithTheFinalText) {
  TempDir dir("ho2_timer");
  const Ho2Model m = testing::make_ho2_model(60, 3, 1, 2, 1);
  Ho2Options o = options_in(dir, 100);
  o.itmax = 0;
  quiet_run(m, o);
  const std::string timer = read_file(dir.path / "Timer.txt");
  // Searching backwards from position 0 can only match there, so this checks how the file starts.
  EXPECT_EQ(timer.rfind("Elapsed time for original sample: ", 0), 0u) << timer;
  EXPECT_NE(timer.find("\nBootstrap sample #: (  100/  100)\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("\nEstimated remaining time:     0 minute(s) 0.00 second(s) \n"),
            std::string::npos)
      << timer;
  // The exact line count would expose progress text left over beside the final one.
  EXPECT_EQ(std::count(timer.begin(), timer.end(), '\n'), 5);

  quiet_run(m, options_in(dir));
  const std::string none = read_file(dir.path / "Timer.txt");
  EXPECT_NE(none.find("Average elapsed time per bootstrap sample: nan minute(s)  nan second(s) \n"),
            std::string::npos)
      << none;
  // Zero divided by zero can carry a sign bit, which printf may show as -nan; the file must show
  // it unsigned.
  EXPECT_EQ(none.find("-nan"), std::string::npos) << none;
}

}  // namespace
}  // namespace velmora::higher_order
