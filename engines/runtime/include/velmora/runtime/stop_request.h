// The progress program's Stop button, as an engine sees it: Main writes "1"
// into Interrupt.txt beside the progress file before the call, the progress
// program writes "0" there when the user stops the run. A loop asks
// requested() as often as it likes; the file itself is read at most once per
// interval, on the asking thread, so that a fast sample loop pays a clock
// reading per sample and nothing more.
#pragma once

#include <string>
#include <string_view>

namespace velmora::runtime {

// Seconds on a monotonic clock; injected by tests.
using StopClock = double (*)();
double monotonic_seconds();

class StopRequest {
 public:
  // Never stops: no file to watch.
  StopRequest() = default;
  // Watches `interrupt_file` (empty: never stops).
  explicit StopRequest(std::string interrupt_file, double interval_seconds = 0.2,
                       StopClock clock = monotonic_seconds);

  // True once the file's first line was read as the whole number 0; stays
  // true from then on. A missing, empty or half-written file asks nothing.
  bool requested();
  bool watching() const { return !path_.empty(); }

 private:
  std::string path_;
  double interval_ = 0.2;
  StopClock clock_ = monotonic_seconds;
  double last_read_ = 0;
  bool read_once_ = false;
  bool stopped_ = false;
};

// Interrupt.txt in the folder of the progress file `progress_path`; empty
// when the progress file has no folder (no timer folder was given, so no
// progress program is watching the run).
std::string interrupt_path_beside(const std::string& progress_path);

// True when the text's first line is the whole number 0 (blanks around it
// allowed), as the progress program writes it on Stop.
bool reads_as_stop(std::string_view text);

}  // namespace velmora::runtime
