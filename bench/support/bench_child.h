// What the whole-analysis benchmarks share: each case runs in a child
// process so that its peak memory is its own, and a child times a run
// without bootstrap samples and one with them, so that the difference gives
// the seconds of the samples alone.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::bench {

// VELMORA_BENCH_SAMPLES, or the benchmark's own count.
inline int sample_count(int fallback) {
  if (const char* s = std::getenv("VELMORA_BENCH_SAMPLES")) return std::max(1, std::atoi(s));
  return fallback;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per bootstrap sample of `run(samples)`: a run with R samples less
// one without, over R.
template <class Run>
double seconds_per_sample(Run&& run, int R) {
  auto start = std::chrono::steady_clock::now();
  run(0);
  const double base = seconds_since(start);
  start = std::chrono::steady_clock::now();
  run(R);
  return std::max(0.0, seconds_since(start) - base) / R;
}

// Seconds of processor time this process has used, all its threads
// together: less disturbed by other work on the machine than the clock on the
// wall, for a comparison on one thread.
inline double cpu_seconds() {
  struct timespec t {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The folder the engines write their progress text into.
inline std::string timer_folder() { return (std::filesystem::current_path() / "timer").string(); }

struct ChildResult {
  double per_sample = 0;  // seconds per bootstrap sample
  double extra = 0;       // a second figure of the case's own
  long peak_kb = 0;       // peak resident memory of the child
};

// Runs `job` (returning a ChildResult) in a child process whose standard
// output, where the engines write their trace lines, goes nowhere; false
// when the child failed.
template <class Job>
bool run_in_child(Job&& job, ChildResult* out) {
  int fd[2];
  if (::pipe(fd) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fd[0]);
    ::close(fd[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fd[0]);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(1);
    const ChildResult r = job();
    (void)!::write(fd[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fd[1]);
  const bool ok = ::read(fd[0], out, sizeof *out) == sizeof *out;
  ::close(fd[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  out->peak_kb = usage.ru_maxrss;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double mebibytes(long kb) { return double(kb) / 1024.0; }

// The benchmarks' main: runs them in a fresh temporary working folder with
// its timer/ folder, and removes it afterwards.
inline int run_benchmarks(int argc, char** argv, const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_bench_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace velmora::bench
