#pragma once
// The process's peak resident size, and its reset, so that a reading shows
// the peak of what ran since the reset; and its resident size now.

#include <malloc.h>

#include <fstream>
#include <string>

namespace velmora::bench {

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A size line of /proc/self/status ("VmHWM:", "VmRSS:"), in megabytes.
inline double status_megabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

inline double peak_megabytes() { return status_megabytes("VmHWM:"); }

inline double resident_megabytes() { return status_megabytes("VmRSS:"); }

// The start of a reading against the peak: what earlier readings freed goes
// back first, so that it is not counted as reused, and the peak is reset.
// Returns the resident size the reading's peak is counted from.
inline double start_peak_reading() {
  malloc_trim(0);
  const double before = resident_megabytes();
  reset_peak();
  return before;
}

}  // namespace velmora::bench
