// Progress texts, the checkpoint file and the closing dimension lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/progress.h>

#include "mg_progress.h"
#include "report_fixture.h"

namespace velmora::basic {
namespace {

using testing::TempDir;
using testing::read_file;
namespace fs = std::filesystem;

double g_clock = 0;

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
    p.mode = 1;
    p.path = (dir.path / "Timer.txt").string();
    runtime::timer_start();
  }
  std::string text() const { return read_file(p.path); }
  TempDir dir{"progress"};
  runtime::Progress p;
};

TEST_F(ProgressTest, ObservedLineThenBootstrapTextsFiveSecondsApart) {
  // The test's own clock: a loaded machine cannot move the hundredths.
  p.elapsed = [] { return g_clock; };
  p.restart = [] { g_clock = 0; };
  g_clock = 2.25;
  runtime::progress_observed(&p);
  EXPECT_EQ(text(), "Elapsed time for original sample:   0 minute(s) 2.25 second(s) \n");
  EXPECT_EQ(p.t0, 2.25);
  EXPECT_EQ(p.t_last, p.t0);
  EXPECT_EQ(g_clock, 0.0) << "the bootstrap clock restarts after the observed sample";

  // The first sample's text goes out at once, so the window moves from the
  // first sample on.
  g_clock = 0.5;
  runtime::progress_sample(&p, 1, 100);
  EXPECT_NE(text().find("Bootstrap sample #: (    1/  100)\n"), std::string::npos) << text();
  EXPECT_EQ(p.t_last, 0.5);

  // Less than 5 s since the last text: nothing new.
  g_clock = 5.49;
  runtime::progress_sample(&p, 2, 100);
  EXPECT_NE(text().find("(    1/  100)"), std::string::npos) << text();
  EXPECT_EQ(p.t_last, 0.5);

  // Due: the whole file text replaces the file.
  p.t_last = -10;
  p.t0 = 75.5;
  g_clock = 9.0;
  runtime::progress_sample(&p, 3, 100);
  EXPECT_EQ(text(),
            "Elapsed time for original sample:   1 minute(s) 15.50 second(s) \n"
            "Bootstrap sample #: (    3/  100)\n"
            "Average elapsed time per bootstrap sample:   0 minute(s) 3.00 second(s) \n"
            "Total elapsed time:   \t    1 minute(s) 24.50 second(s) \n"
            "Estimated remaining time:     4 minute(s) 51.00 second(s) \n");
  EXPECT_EQ(p.t_last, p.t);

  // A NaN difference writes nothing.
  p.t_last = std::numeric_limits<double>::quiet_NaN();
  g_clock = 20.0;
  runtime::progress_sample(&p, 4, 100);
  EXPECT_NE(text().find("(    3/  100)"), std::string::npos);
}

TEST_F(ProgressTest, FinalTextShowsTheSamplePairAndNanAverageWithoutSamples) {
  p.t0 = 2;
  runtime::progress_final(&p, 100);
  EXPECT_NE(text().find("Bootstrap sample #: (  100/  100)\n"
                        "Average elapsed time per bootstrap sample:   0 minute(s) 0.00 second(s) \n"),
            std::string::npos);
  EXPECT_NE(text().find("Estimated remaining time:     0 minute(s) 0.00 second(s) \n"),
            std::string::npos);
  EXPECT_EQ(text().substr(text().size() - 58),
            "Estimated remaining time:     0 minute(s) 0.00 second(s) \n");

  runtime::progress_final(&p, 0);
  EXPECT_NE(text().find("Bootstrap sample #: (    0/    0)\n"
                        "Average elapsed time per bootstrap sample: nan minute(s)  nan second(s) \n"),
            std::string::npos)
      << text();
  EXPECT_EQ(text().find("-nan"), std::string::npos);
}

TEST_F(ProgressTest, ConsoleModeWritesNoFileAndUnopenableFileIsRetried) {
  p.mode = 2;
  ::testing::internal::CaptureStdout();
  runtime::progress_observed(&p);
  p.t_last = -10;
  runtime::progress_sample(&p, 1, 10);
  runtime::progress_final(&p, 10);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(p.path));
  EXPECT_EQ(out.rfind("Elapsed time for original sample:", 0), 0u);
  EXPECT_NE(out.find("\n\nBootstrap sample #: (    1/   10)\n"), std::string::npos);
  EXPECT_NE(out.find("\n\nElapsed time for original sample:"), std::string::npos);
  EXPECT_NE(out.find("(   10/   10)"), std::string::npos);

  // Mode 0: nothing at all, not even the clock readings.
  p = runtime::Progress{};
  p.path = (dir.path / "Timer.txt").string();
  runtime::progress_observed(&p);
  runtime::progress_final(&p, 5);
  EXPECT_FALSE(fs::exists(p.path));

  // A file that cannot be opened keeps t_last, so the next sample tries again.
  p.mode = 1;
  p.path = (dir.path / "missing" / "Timer.txt").string();
  p.t_last = -10;
  runtime::progress_sample(&p, 1, 10);
  EXPECT_EQ(p.t_last, -10);
}

TEST(Checkpoint, MarksOfOneCallReplaceThoseOfThePrevious) {
  TempDir dir("checkpoint");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  for (int call = 0; call < 2; ++call) {
    MgCheckpoint c;
    mg_checkpoint_open(&c);
    for (const char* m : {"001\n", "002\n", "003\n", "004\n", "005\n"}) mg_checkpoint_mark(&c, m);
    mg_checkpoint_close(&c);
  }
  EXPECT_EQ(read_file("cfunc_report.txt"), "001\n002\n003\n004\n005\n");
  fs::current_path(cwd);
}

TEST(DimensionLines, TwentyFiveLabelledSizes) {
  testing::ReportRecords r(2, 3, 1);
  ::testing::internal::CaptureStdout();
  mg_print_dimensions(r.rec);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 25);
  EXPECT_EQ(out.rfind("INI R2M -> 1 3 \nINI AVE -> 1 2 \n", 0), 0u);
  EXPECT_NE(out.find("INI VIFm -> 3 2 1 \n"), std::string::npos);
  EXPECT_NE(out.find("Table CORF -> 0 0 \nEtc MatW -> 0 0 \n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::basic
