#include "velmora/runtime/run/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <utility>

namespace velmora::runtime {
namespace {

// A plain descriptor and a buffer on the stack: the read allocates nothing,
// so a loop allocates as much however often it looks.
bool file_reads_as_stop(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 && reads_as_stop(std::string_view(buffer, size_t(n)));
}

// The armed call's watch. Its plain fields change only while no loop of a
// call runs (the scope is made before the call's first loop and ends after
// its last thread has joined); the rest is asked from every thread.
struct RunStop {
  std::string path;
  double interval = 0.3;
  StopClock clock = monotonic_seconds;
  std::atomic<bool> armed{false};
  std::atomic<bool> stopped{false};
  std::atomic<double> next_read{0.0};
};

RunStop& run_stop() {
  static RunStop watch;
  return watch;
}

}  // namespace

double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

StopRequest::StopRequest(std::string interrupt_file, double interval_seconds, StopClock clock)
    : path_(std::move(interrupt_file)), interval_(interval_seconds), clock_(clock) {}

bool StopRequest::requested() {
  if (stopped_ || path_.empty()) return stopped_;
  const double now = clock_();
  // The first question reads the file at once: a run stopped before its
  // first sample draws none.
  if (read_once_ && now - last_read_ < interval_) return false;
  read_once_ = true;
  last_read_ = now;
  stopped_ = file_reads_as_stop(path_.c_str());
  return stopped_;
}

RunStopScope::RunStopScope(const std::string& interrupt_file, double interval_seconds, StopClock clock) {
  RunStop& s = run_stop();
  s.path = interrupt_file;
  s.interval = interval_seconds;
  s.clock = clock;
  s.stopped.store(false, std::memory_order_relaxed);
  s.next_read.store(clock() + interval_seconds, std::memory_order_relaxed);
  s.armed.store(!interrupt_file.empty(), std::memory_order_release);
}

RunStopScope::~RunStopScope() {
  RunStop& s = run_stop();
  s.armed.store(false, std::memory_order_release);
  s.stopped.store(false, std::memory_order_relaxed);
}

bool run_stop_requested() {
  RunStop& s = run_stop();
  if (!s.armed.load(std::memory_order_acquire)) return false;
  if (s.stopped.load(std::memory_order_relaxed)) return true;
  const double now = s.clock();
  double due = s.next_read.load(std::memory_order_relaxed);
  if (now < due) return false;
  // One asking thread reads the file; the others go on until it has.
  if (!s.next_read.compare_exchange_strong(due, now + s.interval, std::memory_order_relaxed)) return false;
  if (file_reads_as_stop(s.path.c_str())) s.stopped.store(true, std::memory_order_relaxed);
  return s.stopped.load(std::memory_order_relaxed);
}

std::string interrupt_path_beside(const std::string& progress_path) {
  const size_t slash = progress_path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return progress_path.substr(0, slash + 1) + "Interrupt.txt";
}

bool reads_as_stop(std::string_view text) {
  size_t i = 0;
  const auto blank = [&](char c) { return c == ' ' || c == '\t'; };
  while (i < text.size() && blank(text[i])) ++i;
  // "0", "00", "+0" and "-0" are all the whole number 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == digits) return false;
  while (i < text.size() && (blank(text[i]) || text[i] == '\r')) ++i;
  return i == text.size() || text[i] == '\n';
}

}  // namespace velmora::runtime
