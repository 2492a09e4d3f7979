// Progress texts, the checkpoint file and the closing dimension lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/progress.h>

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

TEST_F(ProgressTest, ObservedLineThenBootstrapTextsASecondApart) {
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
  // first sample on; its time holds the workers' start, so it gives no
  // estimate of the time left.
  g_clock = 0.5;
  runtime::progress_sample(&p, 1, 100);
  EXPECT_NE(text().find("Bootstrap sample #: (    1/  100)\n"), std::string::npos) << text();
  EXPECT_NE(text().find("Estimated remaining time: known after the next samples \n"), std::string::npos) << text();
  EXPECT_EQ(text().find("minute(s)", text().find("Estimated")), std::string::npos) << text();
  EXPECT_EQ(p.t_last, 0.5);

  // Less than a second since the last text: nothing new.
  g_clock = 1.49;
  runtime::progress_sample(&p, 2, 100);
  EXPECT_NE(text().find("(    1/  100)"), std::string::npos) << text();
  EXPECT_EQ(p.t_last, 0.5);

  // Due: the whole file text replaces the file. The time left comes from
  // the samples after the first: 97 more at (9.0 - 0.5) / 2 s each.
  p.t0 = 75.5;
  g_clock = 9.0;
  runtime::progress_sample(&p, 3, 100);
  EXPECT_EQ(text(),
            "Elapsed time for original sample:   1 minute(s) 15.50 second(s) \n"
            "Bootstrap sample #: (    3/  100)\n"
            "Average elapsed time per bootstrap sample:   0 minute(s) 3.00 second(s) \n"
            "Total elapsed time:   \t    1 minute(s) 24.50 second(s) \n"
            "Estimated remaining time:     6 minute(s) 52.25 second(s) \n");
  EXPECT_EQ(p.t_last, p.t);

  // A NaN difference writes nothing.
  p.t_last = std::numeric_limits<double>::quiet_NaN();
  g_clock = 20.0;
  runtime::progress_sample(&p, 4, 100);
  EXPECT_NE(text().find("(    3/  100)"), std::string::npos);
}

// After Stop in the progress program the final text shows the samples
// actually drawn and says the run was stopped; fewer samples without a Stop
// (an observed sample that did not converge) keep the whole pair.
TEST_F(ProgressTest, FinalTextAfterAStopShowsTheSamplesDrawn) {
  p.elapsed = [] { return g_clock; };
  p.restart = [] { g_clock = 0; };
  const std::string interrupt = (dir.path / "Interrupt.txt").string();
  struct Case {
    const char* interrupt;
    int drawn;
    const char* pair;
    bool stopped;
  } cases[] = {{"0\n", 40, "(   40/  100)", true},
               {"0", 0, "(    0/  100)", true},
               {"1", 0, "(  100/  100)", false},
               {"0", 100, "(  100/  100)", false}};
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(interrupt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.interrupt, f);
    std::fclose(f);
    p = runtime::Progress{};
    p.mode = 1;
    p.path = (dir.path / "Timer.txt").string();
    p.elapsed = [] { return g_clock; };
    g_clock = 0;
    for (int b = 1; b <= c.drawn; ++b) {
      g_clock = 0.1 * b;
      runtime::progress_sample(&p, b, 100);
    }
    runtime::progress_final(&p, 100);
    const std::string t = text();
    SCOPED_TRACE(c.pair);
    EXPECT_NE(t.find(std::string("Bootstrap sample #: ") + c.pair + "\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("Stopped by the user") != std::string::npos, c.stopped) << t;
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 5) << "the file keeps its five lines";
    if (c.drawn == 40)
      EXPECT_NE(t.find("Average elapsed time per bootstrap sample:   0 minute(s) 0.10 second(s) \n"),
                std::string::npos)
          << t;
  }
}

// The cross-validation's one line before the observed sample: the fits done
// move, the first gives no estimate, and the time left comes from the fits
// since the first.
TEST_F(ProgressTest, CrossValidationShowsTheFitsDoneAndTheTimeLeft) {
  p.elapsed = [] { return g_clock; };
  g_clock = 0.2;
  runtime::progress_grid(&p, 5, 100);
  EXPECT_EQ(text(), "Cross-validation: 5 of 100 fits done (grid points x folds); estimated remaining time: "
                    "known after the next fits \n");
  g_clock = 0.7;
  runtime::progress_grid(&p, 10, 100);  // within the second: unchanged
  EXPECT_NE(text().find(": 5 of 100"), std::string::npos) << text();
  g_clock = 1.2;
  runtime::progress_grid(&p, 20, 100);  // 80 more at 1.0 s / 15
  EXPECT_EQ(text(), "Cross-validation: 20 of 100 fits done (grid points x folds); estimated remaining time: "
                    "0 minute(s) 5.33 second(s) \n");
  g_clock = 1.3;
  runtime::progress_grid(&p, 100, 100);  // the last fit always shows
  EXPECT_NE(text().find(": 100 of 100 fits"), std::string::npos) << text();
  EXPECT_EQ(text().find("Bootstrap sample #"), std::string::npos);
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

// The steps before the first timed text: the set-up, then the observed
// sample, whose clock starts with its step. Only the progress file shows
// them; without a mode above 0 nothing happens at all.
TEST_F(ProgressTest, PreparingThenEstimatingStartsTheObservedClock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double mode;
    const char* preparing;
    const char* estimating;
    bool clock;
  } cases[] = {{1, "Preparing the run ...\n", "Estimating the original sample ...\n", true},
               {2, "", "", true},
               {0, "", "", false},
               {nan, "", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(p.path);
    runtime::engine_state().timer_start_seconds = -1;
    runtime::progress_preparing(c.mode, p.path);
    EXPECT_EQ(fs::exists(p.path) ? text() : "", c.preparing);
    EXPECT_EQ(runtime::engine_state().timer_start_seconds, -1) << "preparing starts no clock";
    runtime::progress_estimating(c.mode, p.path);
    EXPECT_EQ(fs::exists(p.path) ? text() : "", c.estimating);
    EXPECT_EQ(runtime::engine_state().timer_start_seconds >= 0, c.clock);
  }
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

// Each mark reaches the file at once and the file never shows an earlier
// call's marks beyond it, whatever that call left; a call that writes no
// mark (inputs refused) leaves the file empty.
TEST(Checkpoint, FileHoldsOnlyTheMarksThisCallReached) {
  TempDir dir("checkpoint_cut");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  struct Case {
    const char* before;
    int marks;
  };
  const char* const all[] = {"001\n", "002\n", "003\n", "004\n", "005\n"};
  const std::string long_text(9000, 'x');  // more than a block
  for (const Case& c : {Case{"", 0}, Case{"001\n002\n003\n004\n005\n", 0}, Case{"001\n002\n003\n004\n005\n", 1},
                        Case{"001\n002\n", 3}, Case{long_text.c_str(), 2}, Case{"001\n", 5}}) {
    SCOPED_TRACE(std::string(c.before).substr(0, 20) + " then " + std::to_string(c.marks));
    {
      std::FILE* f = std::fopen("cfunc_report.txt", "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.before, f);
      std::fclose(f);
    }
    MgCheckpoint k;
    mg_checkpoint_open(&k);
    std::string expected;
    for (int m = 0; m < c.marks; ++m) {
      mg_checkpoint_mark(&k, all[m]);
      expected += all[m];
      EXPECT_EQ(read_file("cfunc_report.txt"), expected) << "while open, after mark " << m + 1;
    }
    mg_checkpoint_close(&k);
    EXPECT_EQ(read_file("cfunc_report.txt"), expected);
  }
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
