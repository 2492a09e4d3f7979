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

// The stop of the engine call in progress, as every loop of the call sees it
// on whatever thread it runs: the entry point arms it with the call's
// Interrupt.txt for the length of the call. A loop may ask at every pass: a
// question costs a reading of the monotonic clock, and the file is read by
// one asking thread at most once per interval, the first time one interval
// after the call began, so that a call ending sooner never reads it here and
// a stop written before the call still lets the observed sample finish.
class RunStopScope {
 public:
  explicit RunStopScope(const std::string& interrupt_file, double interval_seconds = 0.3,
                        StopClock clock = monotonic_seconds);
  ~RunStopScope();
  RunStopScope(const RunStopScope&) = delete;
  RunStopScope& operator=(const RunStopScope&) = delete;
};

// True once the armed call's file was read as a stop; false outside a call
// and when the call watches no file. Safe on any thread.
bool run_stop_requested();

}  // namespace velmora::runtime
