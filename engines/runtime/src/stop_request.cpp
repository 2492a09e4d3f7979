#include "velmora/runtime/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <utility>

namespace velmora::runtime {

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
  // A plain descriptor and a buffer on the stack: the read allocates
  // nothing, so a sample loop allocates as much however often it looks.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  stopped_ = n > 0 && reads_as_stop(std::string_view(buffer, size_t(n)));
  return stopped_;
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
