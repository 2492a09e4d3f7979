// The progress program's Stop as the engines' whole-analysis tests press it:
// Main leaves "1" in Interrupt.txt beside Timer.txt, the progress program
// writes "0" there when the user stops the run, and the engine says after
// which bootstrap sample it stopped.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <velmora/runtime/stop_request.h>

namespace velmora::engine_testing {

// Interrupt.txt in the timer folder, holding `text` alone.
inline bool write_interrupt(const std::filesystem::path& timer, const char* text) {
  std::FILE* f = std::fopen((timer / "Interrupt.txt").string().c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs(text, f);
  std::fclose(f);
  return true;
}

// The last sample a stopped run committed, from its trace line; -1 when the
// run was not stopped.
inline long stopped_after(const std::string& out) {
  const std::string line = "Stopped by the user after bootstrap sample ";
  const size_t at = out.find(line);
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + line.size());
}

// A run stopped during its samples: it says it stopped after a sample short
// of the last, and its series (one flag a sample) holds exactly the samples
// up to that one; its last progress text in `timer`, when given, shows that
// count of all the samples and says the run was stopped. Call it under
// ASSERT_NO_FATAL_FAILURE.
inline void expect_stopped_within_a_sample(const std::string& out, const std::vector<bool>& filled,
                                           const std::filesystem::path& timer = {}) {
  const long last = stopped_after(out);
  ASSERT_GE(last, 1) << "the run went to its end";
  ASSERT_LT(last, long(filled.size()));
  for (long b = 0; b < long(filled.size()); ++b) ASSERT_EQ(filled[size_t(b)], b < last) << "sample " << b + 1;
  if (timer.empty()) return;
  std::ifstream file(timer / "Timer.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  char pair[64];
  std::snprintf(pair, sizeof pair, "Bootstrap sample #: (%5ld/%5ld)\n", last, long(filled.size()));
  EXPECT_NE(text.find(pair), std::string::npos) << text;
  EXPECT_NE(text.find("Stopped by the user"), std::string::npos) << text;
}

// Which of `samples` replicate columns of `rows` values (column-major) hold
// any nonzero value: the samples that reached the series.
inline std::vector<bool> filled_columns(const double* replicates, int64_t rows, int64_t samples) {
  std::vector<bool> filled(size_t(samples), false);
  for (int64_t b = 0; b < samples; ++b)
    for (int64_t r = 0; r < rows && !filled[size_t(b)]; ++r) filled[size_t(b)] = replicates[b * rows + r] != 0;
  return filled;
}

// Presses Stop as a user does in the progress window: writes "0" into
// Interrupt.txt as soon as the progress text shows the first bootstrap
// sample, or when the run ends without showing it (finish, or the end of
// scope), so that a run that never stops is seen to go to its end.
class StopAtFirstSample {
 public:
  explicit StopAtFirstSample(std::filesystem::path timer)
      : timer_(std::move(timer)), user_([this] { watch(); }) {}
  StopAtFirstSample(const StopAtFirstSample&) = delete;
  StopAtFirstSample& operator=(const StopAtFirstSample&) = delete;
  ~StopAtFirstSample() { finish(); }

  void finish() {
    done_ = true;
    if (user_.joinable()) user_.join();
  }

 private:
  bool shows_first_sample() const {
    std::ifstream in(timer_ / "Timer.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("Bootstrap sample #: (    1/") != std::string::npos;
  }
  void watch() {
    while (!done_ && !shows_first_sample()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    write_interrupt(timer_, "0");
  }

  std::filesystem::path timer_;
  std::atomic<bool> done_{false};
  std::thread user_;  // last: it starts once the members it reads exist
};

// A call whose user pressed Stop before it began, as the call's loops see
// it: the run stop armed on a file holding "0", with a clock that moves one
// second a question and the interval that makes question `reads_at` the
// first to read the file. A pass loop asking before each pass then makes
// exactly reads_at - 1 passes.
class StoppedCall {
 public:
  explicit StoppedCall(int reads_at)
      : dir_(std::filesystem::temp_directory_path() / ("velmora_stopped_" + std::to_string(::getpid()))),
        made_(prepare(dir_)),
        scope_((dir_ / "Interrupt.txt").string(), double(reads_at) - 0.5, tick) {}
  StoppedCall(const StoppedCall&) = delete;
  StoppedCall& operator=(const StoppedCall&) = delete;
  ~StoppedCall() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ready() const { return made_; }

 private:
  static bool prepare(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return write_interrupt(dir, "0");
  }
  static double tick() { return double(++ticks_); }
  inline static std::atomic<long> ticks_{0};
  std::filesystem::path dir_;
  bool made_;
  runtime::RunStopScope scope_;
};

}  // namespace velmora::engine_testing
