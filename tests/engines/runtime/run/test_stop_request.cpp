// The engines' reading of the progress program's Stop: the file beside the
// progress file, what its text means, and how often it is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <velmora/runtime/run/stop_request.h>

namespace velmora::runtime {
namespace {

namespace fs = std::filesystem;

double g_now = 0;
double fake_clock() { return g_now; }

void write_text(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(StopRequest, TextsThatMeanStop) {
  struct Case {
    const char* text;
    bool stop;
  } cases[] = {{"0", true},    {"0\n", true},  {" 0 \r\n1", true}, {"00", true}, {"+0", true},
               {"1", false},   {"", false},    {"\n0", false},     {"10", false}, {"0.5", false},
               {"0x", false},  {"-1", false},  {" ", false}};
  for (const Case& c : cases) EXPECT_EQ(reads_as_stop(c.text), c.stop) << '"' << c.text << '"';
}

TEST(StopRequest, TheFileBesideTheProgressFile) {
  EXPECT_EQ(interrupt_path_beside("/data/run/timer/Timer.txt"), "/data/run/timer/Interrupt.txt");
  EXPECT_EQ(interrupt_path_beside("timer/Timer.txt"), "timer/Interrupt.txt");
  // No timer folder: no progress program watches the run.
  EXPECT_EQ(interrupt_path_beside("Timer.txt"), "");
  StopRequest none(interrupt_path_beside("Timer.txt"));
  EXPECT_FALSE(none.watching());
  EXPECT_FALSE(none.requested());
}

TEST(StopRequest, ReadAtMostOncePerIntervalAndKeptOnceSeen) {
  const fs::path dir = fs::temp_directory_path() / ("velmora_stop_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "Interrupt.txt";
  g_now = 100.0;
  {
    // Missing file: the run goes on.
    StopRequest stop(file.string(), 0.2, fake_clock);
    EXPECT_FALSE(stop.requested());
  }
  write_text(file, "1");
  StopRequest stop(file.string(), 0.2, fake_clock);
  EXPECT_FALSE(stop.requested());
  write_text(file, "0");
  // Within the interval the file is not read again.
  g_now += 0.1;
  EXPECT_FALSE(stop.requested());
  g_now += 0.15;
  EXPECT_TRUE(stop.requested());
  // Once seen, a stop stays: the progress program may rewrite the file.
  write_text(file, "1");
  g_now += 1.0;
  EXPECT_TRUE(stop.requested());
  // A stop written before the run is seen at the first question.
  StopRequest early(file.string(), 0.2, fake_clock);
  write_text(file, "0");
  EXPECT_TRUE(early.requested());
  fs::remove_all(dir);
}

std::atomic<double> g_run_now{0};
double run_clock() { return g_run_now.load(); }

// The call's run stop: nothing outside a call, the file first read one
// interval into the call, then at most once per interval on whichever
// thread asks, and a stop seen by one thread seen by all.
TEST(RunStop, ReadOnceAnIntervalIntoTheCallAndSeenByEveryThread) {
  const fs::path dir = fs::temp_directory_path() / ("velmora_run_stop_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "Interrupt.txt";
  write_text(file, "0");
  EXPECT_FALSE(run_stop_requested());  // no call
  {
    const RunStopScope no_file("");
    EXPECT_FALSE(run_stop_requested());
  }
  g_run_now = 50.0;
  {
    const RunStopScope call(file.string(), 0.3, run_clock);
    // A stop written before the call: a short call never reads it.
    g_run_now = 50.29;
    EXPECT_FALSE(run_stop_requested());
    g_run_now = 50.3;
    EXPECT_TRUE(run_stop_requested());
  }
  EXPECT_FALSE(run_stop_requested());  // the call is over

  write_text(file, "1");
  g_run_now = 10.0;
  const RunStopScope call(file.string(), 0.3, run_clock);
  g_run_now = 10.5;
  EXPECT_FALSE(run_stop_requested());  // read: no stop yet
  write_text(file, "0");
  g_run_now = 10.7;
  EXPECT_FALSE(run_stop_requested());  // within the interval: not read again
  std::atomic<int> seen{0};
  std::vector<std::thread> loops;
  for (int t = 0; t < 4; ++t)
    loops.emplace_back([&] {
      while (!run_stop_requested()) std::this_thread::yield();
      ++seen;
    });
  g_run_now = 10.8;
  for (std::thread& t : loops) t.join();
  EXPECT_EQ(seen.load(), 4);
  write_text(file, "1");
  g_run_now = 20.0;
  EXPECT_TRUE(run_stop_requested());  // once seen, kept for the call
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::runtime
