#pragma once
// The process's peak resident size, and its reset, so that a reading shows
// the peak of what ran since the reset.

#include <fstream>
#include <string>

namespace velmora::bench {

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_megabytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace velmora::bench
