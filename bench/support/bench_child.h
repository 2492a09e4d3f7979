// What the whole-analysis benchmarks share: each case runs in a child
// process so that its peak memory is its own, and a child times a run
// without bootstrap samples and one with them, so that the difference gives
// the seconds of the samples alone. Every measurement is repeated
// (VELMORA_BENCH_REPEATS, at least 5) and reported as its minimum and
// median; a ratio with a target is printed once more after all benchmarks,
// one line each, with whether the target is met.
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
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::bench {

// VELMORA_BENCH_SAMPLES, or the benchmark's own count.
inline int sample_count(int fallback) {
  if (const char* s = std::getenv("VELMORA_BENCH_SAMPLES")) return std::max(1, std::atoi(s));
  return fallback;
}

// VELMORA_BENCH_REPEATS, never fewer than 5.
inline int repeat_count() {
  if (const char* s = std::getenv("VELMORA_BENCH_REPEATS")) return std::max(5, std::atoi(s));
  return 5;
}

// The engine comparisons' sample count at N rows: enough samples that the
// per-sample time is the samples', few enough that N = 30,000 stays short;
// VELMORA_BENCH_SAMPLES overrides it.
inline int samples_for(int N) { return sample_count(N <= 300 ? 1000 : N <= 3000 ? 200 : 40); }

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The minimum and median of repeated measurements.
struct Spread {
  double min = 0, median = 0;
};
inline Spread spread_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2])};
}

inline double cpu_seconds();

// What a repeated measurement sees besides its spread: the warm-up's seconds
// per sample (the first run of a process, whose workers write memory new to
// it) and the median processor time per sample of all threads together
// (what the samples cost, however many cores the machine has free).
struct RepeatExtras {
  double first_run = 0, cpu = 0;
};

// Seconds per bootstrap sample of `run(samples)`: a run with R samples less
// one without, over R; once as a warm-up (the first run of a process pays
// for loading and first touches), then repeat_count() times. `prepare(samples)`
// runs untimed before each timed run: what the caller of an engine makes
// ready before the call (its output buffers), when that is measured apart.
template <class Prepare, class Run>
Spread seconds_per_sample_prepared(Prepare&& prepare, Run&& run, int R, RepeatExtras* extras = nullptr) {
  std::vector<double> times, cpu;
  for (int k = 0; k <= repeat_count(); ++k) {
    prepare(0);
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_seconds();
    run(0);
    const double base = seconds_since(start), cpu_base = cpu_seconds() - cpu_start;
    prepare(R);
    start = std::chrono::steady_clock::now();
    cpu_start = cpu_seconds();
    run(R);
    const double per_sample = std::max(0.0, seconds_since(start) - base) / R;
    if (k > 0) {
      times.push_back(per_sample);
      cpu.push_back(std::max(0.0, cpu_seconds() - cpu_start - cpu_base) / R);
    } else if (extras != nullptr) {
      extras->first_run = per_sample;
    }
  }
  if (extras != nullptr) extras->cpu = spread_of(cpu).median;
  return spread_of(times);
}
template <class Run>
Spread seconds_per_sample_repeated(Run&& run, int R, RepeatExtras* extras = nullptr) {
  return seconds_per_sample_prepared([](int) {}, run, R, extras);
}

// The median of seconds_per_sample_repeated, for the benches that keep one
// figure.
template <class Run>
double seconds_per_sample(Run&& run, int R) {
  return seconds_per_sample_repeated(run, R).median;
}

// Threads of the engines in this process: 0 all of the machine's.
inline void use_threads(int threads) {
  if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
  else ::unsetenv("VELMORA_ENGINE_THREADS");
}
inline int thread_label(int threads) {
  return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// One ratio against its target, as printed after all benchmarks.
struct TargetLine {
  std::string name, ratio;
  Spread value;
  double target = 0;
  bool at_least = false;  // the target is a floor (a speed-up), else a ceiling
};
inline std::vector<TargetLine>& target_lines() {
  static std::vector<TargetLine> lines;
  return lines;
}
inline bool meets(const TargetLine& t) {
  return t.at_least ? t.value.median >= t.target : t.value.median <= t.target;
}

// Counters `ratio`_min, `ratio`_med and `ratio`_target of the benchmark, and
// its line in the closing table. A ratio of two spreads takes min over min
// and median over median.
inline void report_ratio(benchmark::State& state, const std::string& name, const std::string& ratio,
                         Spread value, double target, bool at_least = false) {
  state.counters[ratio + "_min"] = value.min;
  state.counters[ratio + "_med"] = value.median;
  state.counters[ratio + "_target"] = target;
  state.counters[ratio + "_ok"] = meets({"", ratio, value, target, at_least}) ? 1 : 0;
  target_lines().push_back({name, ratio, value, target, at_least});
}
// "bench N=3000 threads=1": the case's name in the closing table.
inline std::string case_name(const std::string& bench,
                             std::initializer_list<std::pair<const char*, int>> args) {
  std::string name = bench;
  for (const auto& a : args) name += std::string(" ") + a.first + "=" + std::to_string(a.second);
  return name;
}

inline Spread ratio_of(Spread a, Spread b) {
  return {b.min > 0 ? a.min / b.min : 0, b.median > 0 ? a.median / b.median : 0};
}

// The closing table: one line per ratio with its target.
inline void print_targets() {
  if (target_lines().empty()) return;
  std::printf("\n%-58s %-14s %9s %9s %10s  %s\n", "benchmark", "ratio", "min", "median", "target",
              "verdict");
  for (const TargetLine& t : target_lines())
    std::printf("%-58s %-14s %9.3f %9.3f %3s %6.2f  %s\n", t.name.c_str(), t.ratio.c_str(), t.value.min,
                t.value.median, t.at_least ? ">=" : "<=", t.target, meets(t) ? "met" : "MISSED");
  std::fflush(stdout);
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
  double per_sample = 0;  // seconds per bootstrap sample, median of the repeats
  double per_sample_min = 0;
  double extra = 0;       // a second figure of the case's own
  RepeatExtras repeat;    // the warm-up's and the processor time's figures
  long peak_kb = 0;       // peak resident memory of the child

  Spread spread() const { return {per_sample_min, per_sample}; }
  void set(Spread s) {
    per_sample = s.median;
    per_sample_min = s.min;
  }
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
  print_targets();
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace velmora::bench
