// The progress program's Stop as the engines' whole-analysis tests press it:
// Main leaves "1" in Interrupt.txt beside Timer.txt, the progress program
// writes "0" there when the user stops the run, and the engine says after
// which bootstrap sample it stopped.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <velmora/runtime/run/stop_request.h>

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

// Presses Stop as a user does in the progress window, once the engine's
// progress text first holds `trigger` (by default the first bootstrap
// sample's, which the engine writes whatever its clock says). Timer.txt is
// made a pipe for the length of the run, so that each text the engine writes
// is read whole as it is written, by a waiting reader rather than by one
// that looks now and then: the stop follows a counted event, the engine's
// text, and never a sleep. Made before the call; finish() after it puts the
// run's last text into an ordinary Timer.txt.
class StopOnProgress {
 public:
  static constexpr const char* kFirstSample = "Bootstrap sample #: (    1/";
  static constexpr const char* kFirstFits = "Cross-validation: ";

  explicit StopOnProgress(std::filesystem::path timer, std::string trigger = kFirstSample)
      : timer_(std::move(timer)), trigger_(std::move(trigger)), pipe_(timer_ / "Timer.txt"),
        made_(make_pipe(pipe_)), user_([this] { serve(); }) {}
  StopOnProgress(const StopOnProgress&) = delete;
  StopOnProgress& operator=(const StopOnProgress&) = delete;
  ~StopOnProgress() { finish(); }

  bool ready() const { return made_; }

  void finish() {
    if (!user_.joinable()) return;
    done_ = true;
    // A reader waiting for the next text is let go by an empty one; the
    // engine has returned, so no other writer comes.
    while (!served_) {
      const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::yield();
    }
    user_.join();
    std::error_code ignored;
    std::filesystem::remove(pipe_, ignored);
    std::ofstream(pipe_, std::ios::binary) << last_;
  }

  // Read after finish().
  bool pressed() const { return pressed_; }
  const std::string& last_text() const { return last_; }

 private:
  static bool make_pipe(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return ::mkfifo(path.c_str(), 0600) == 0;
  }
  void serve() {
    while (made_ && !done_) {
      // Returns once the engine opens the file to write its next text.
      const int fd = ::open(pipe_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, size_t(n));
        else if (errno != EINTR) break;
      }
      ::close(fd);
      if (text.empty()) continue;
      last_ = text;
      if (!pressed_ && text.find(trigger_) != std::string::npos) pressed_ = write_interrupt(timer_, "0");
    }
    served_ = true;
  }

  std::filesystem::path timer_;
  std::string trigger_;
  std::filesystem::path pipe_;
  bool made_;
  bool pressed_ = false;
  std::string last_;
  std::atomic<bool> done_{false}, served_{false};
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
