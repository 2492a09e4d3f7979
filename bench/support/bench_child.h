// What the whole-analysis benchmarks share: each case runs in a child
// process so that its peak memory is its own, and a child times two runs
// that differ only in their bootstrap samples, so that the difference gives
// the seconds of the samples alone. Every measurement is repeated
// (VELMORA_BENCH_REPEATS, at least 5) and reported as its minimum and
// median; a ratio with a target is printed once more after all benchmarks,
// one line each, with whether the target is met. VELMORA_BENCH_TRACE=1
// prints every timed run (samples, wall clock, processor and system time,
// page faults) on standard error.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Threads of the engines in this process: 0 all of the machine's.
inline void use_threads(int threads) {
  if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
  else ::unsetenv("VELMORA_ENGINE_THREADS");
}
inline int thread_label(int threads) {
  return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// The sample counts of a measurement's two timed runs: their difference in
// time over high - low is the seconds of one bootstrap sample. With
// `sized`, the warm-up may widen the difference (see below).
struct SampleCounts {
  int low = 0, high = 0;
  bool sized = false;
  int difference() const { return high - low; }
};

// One sample as a long run pays for it. Both runs start every worker (at
// least two samples each), so that what a run pays once per worker (its
// threads started, its work arrays allocated and first touched, the
// allocator's pages faulted in again) falls on both and drops out, as do the
// set-up and the observed sample. The difference is at least `per_thread`
// samples for each thread, so that the samples between the two runs take
// about as long on all threads as on one; with a fixed count, eight threads
// would leave an eighth of it. The warm-up then widens it until those
// samples take several times the shorter run, whose time varies with the
// machine's load more than anything the samples do.
// VELMORA_BENCH_SAMPLES fixes the difference at that many per thread.
inline SampleCounts steady_samples(int per_thread, int threads) {
  const int T = thread_label(threads), low = 2 * T;
  return {low, low + sample_count(per_thread) * T, std::getenv("VELMORA_BENCH_SAMPLES") == nullptr};
}

// The same with a fixed difference of `samples`, whatever the threads: for
// runs whose memory grows with their samples (store mode).
inline SampleCounts steady_samples_fixed(int samples, int threads) {
  const int low = 2 * thread_label(threads);
  return {low, low + sample_count(samples)};
}

// How far the warm-up widens a sized difference: the samples between the
// two runs should take this many times the shorter run, but the difference
// grows to no more than kMaxWidening times the one asked for.
constexpr double kSamplesOverFixed = 5.0;
constexpr int kMaxWidening = 8;

// The difference a sized measurement takes after its warm-up, whose runs
// took `low_seconds` and `high_seconds`.
inline SampleCounts widened(SampleCounts n, double low_seconds, double high_seconds) {
  if (!n.sized) return n;
  const int d = n.difference();
  const double per_sample = (high_seconds - low_seconds) / d;
  double want = kMaxWidening * double(d);
  if (per_sample > 0) want = std::min(want, std::ceil(kSamplesOverFixed * low_seconds / per_sample));
  n.high = n.low + std::max(d, int(want));
  return n;
}

// A whole run of `samples` against a run without any: the figure includes
// each worker's start and first samples, for the cases that measure those.
inline SampleCounts from_no_samples(int samples) { return {0, sample_count(samples)}; }

// The engine comparisons' samples per thread at N rows: enough that the
// difference is the samples', few enough that N = 30,000 stays short.
inline int samples_for(int N) { return N <= 300 ? 1000 : N <= 3000 ? 200 : 40; }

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
  int samples = 0;  // the difference of the two runs' sample counts
};

// Children measured together take turns: a child waits for its turn before
// each repeat of a measurement (the warm-up included) and hands the turn
// back after it, so that two engines compared on a shared machine meet its
// load alike, repeat by repeat. -1: a child on its own, which never waits.
struct TurnPipes {
  int go = -1, done = -1;
};
inline TurnPipes& child_turns() {
  static TurnPipes t;
  return t;
}
inline void wait_for_turn() {
  char c = 0;
  if (child_turns().go >= 0 && ::read(child_turns().go, &c, 1) != 1) ::_exit(1);
}
inline void end_turn() {
  const char c = 1;
  if (child_turns().done >= 0 && ::write(child_turns().done, &c, 1) != 1) ::_exit(1);
}

// One timed run as VELMORA_BENCH_TRACE=1 prints it on standard error.
struct RunUsage {
  double wall = 0, cpu = 0, sys = 0;
  long minflt = 0;
};
inline RunUsage run_usage_now() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  RunUsage r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  r.cpu = cpu_seconds();
  r.sys = double(u.ru_stime.tv_sec) + 1e-6 * double(u.ru_stime.tv_usec);
  r.minflt = u.ru_minflt;
  return r;
}
inline bool tracing() {
  static const bool on = [] {
    const char* s = std::getenv("VELMORA_BENCH_TRACE");
    return s != nullptr && *s != '\0' && *s != '0';
  }();
  return on;
}
inline void trace_run(int repeat, int samples, const RunUsage& a, const RunUsage& b) {
  std::fprintf(stderr, "bench-run pid %d repeat %d samples %d wall_ms %.3f cpu_ms %.3f sys_ms %.3f minflt %ld\n",
               int(::getpid()), repeat, samples, 1e3 * (b.wall - a.wall), 1e3 * (b.cpu - a.cpu),
               1e3 * (b.sys - a.sys), b.minflt - a.minflt);
}

// Seconds per bootstrap sample of `run(samples)`: the run with n.high
// samples less the one with n.low, over their difference; once as a warm-up
// (the first run of a process pays for loading and first touches), then
// repeat_count() times, each repeat both runs one after the other.
// `prepare(samples)` runs untimed before each timed run: what the caller of
// an engine makes ready before the call (its output buffers), when that is
// measured apart.
//
// The spread is taken of each count's runs apart: the minimum is the
// fastest run with more samples less the fastest with fewer, the median the
// same of the medians. A minimum of the repeats' differences would instead
// pick the repeat whose shorter run was slowed the most, which is noise
// (and prints 0 once that run is slowed by more than the samples take).
template <class Prepare, class Run>
Spread seconds_per_sample_prepared(Prepare&& prepare, Run&& run, SampleCounts n, RepeatExtras* extras = nullptr) {
  std::vector<double> low, high, cpu_low, cpu_high;
  auto timed = [&](int k, int samples, double* wall, double* cpu) {
    prepare(samples);
    const RunUsage a = run_usage_now();
    run(samples);
    const RunUsage b = run_usage_now();
    if (tracing()) trace_run(k, samples, a, b);
    *wall = b.wall - a.wall;
    *cpu = b.cpu - a.cpu;
  };
  for (int k = 0; k <= repeat_count(); ++k) {
    double wl = 0, cl = 0, wh = 0, ch = 0;
    wait_for_turn();
    timed(k, n.low, &wl, &cl);
    timed(k, n.high, &wh, &ch);
    end_turn();
    if (k > 0) {
      low.push_back(wl);
      high.push_back(wh);
      cpu_low.push_back(cl);
      cpu_high.push_back(ch);
      continue;
    }
    if (extras != nullptr) extras->first_run = std::max(0.0, wh - wl) / std::max(1, n.difference());
    n = widened(n, wl, wh);
  }
  const double d = double(std::max(1, n.difference()));
  const Spread l = spread_of(low), h = spread_of(high);
  if (extras != nullptr) {
    extras->cpu = std::max(0.0, spread_of(cpu_high).median - spread_of(cpu_low).median) / d;
    extras->samples = n.difference();
  }
  return {std::max(0.0, h.min - l.min) / d, std::max(0.0, h.median - l.median) / d};
}
template <class Run>
Spread seconds_per_sample_repeated(Run&& run, SampleCounts n, RepeatExtras* extras = nullptr) {
  return seconds_per_sample_prepared([](int) {}, run, n, extras);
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
  double more[6] = {};    // further figures of the case's own
  RepeatExtras repeat;    // the warm-up's and the processor time's figures
  long peak_kb = 0;       // peak resident memory of the child

  Spread spread() const { return {per_sample_min, per_sample}; }
  void set(Spread s) {
    per_sample = s.median;
    per_sample_min = s.min;
  }
};

// Processor seconds per sample of `a` over `b`, all threads together: on a
// shared machine the engines' ratio that the free cores change least.
inline double cpu_ratio(const ChildResult& a, const ChildResult& b) {
  return b.repeat.cpu > 0 ? a.repeat.cpu / b.repeat.cpu : 0;
}

// A child process as its parent sees it: where its result arrives, and the
// ends of its turn pipes (-1 without turns).
struct Child {
  pid_t pid = -1;
  int result = -1, go = -1, done = -1;
};
inline void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
inline void close_parent_ends(Child& c) {
  close_fd(c.result);
  close_fd(c.go);
  close_fd(c.done);
}

// Starts `job` (returning a ChildResult) in a child process whose standard
// output, where the engines write their trace lines, goes nowhere. `others`
// are children started before, whose pipes this one must not hold open.
template <class Job>
Child start_child(Job&& job, bool turns, std::vector<Child*> others = {}) {
  Child c;
  int fd[2], go[2] = {-1, -1}, done[2] = {-1, -1};
  if (::pipe(fd) != 0) return c;
  if (turns && (::pipe(go) != 0 || ::pipe(done) != 0)) {
    for (int x : {fd[0], fd[1], go[0], go[1], done[0], done[1]})
      if (x >= 0) ::close(x);
    return c;
  }
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (Child* o : others) close_parent_ends(*o);
    ::close(fd[0]);
    if (turns) {
      ::close(go[1]);
      ::close(done[0]);
      child_turns() = {go[0], done[1]};
    }
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(1);
    const ChildResult r = job();
    (void)!::write(fd[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fd[1]);
  if (turns) {
    ::close(go[0]);
    ::close(done[1]);
  }
  if (pid < 0) {
    ::close(fd[0]);
    if (turns) {
      ::close(go[1]);
      ::close(done[0]);
    }
    return c;
  }
  c.pid = pid;
  c.result = fd[0];
  if (turns) {
    c.go = go[1];
    c.done = done[0];
  }
  return c;
}

// Gives the child one turn and waits until it is done; false when it died.
inline bool give_turn(Child& c) {
  const char go = 1;
  char done = 0;
  return c.go >= 0 && ::write(c.go, &go, 1) == 1 && ::read(c.done, &done, 1) == 1;
}

// Its result, its peak memory, and whether it ended well.
inline bool finish_child(Child& c, ChildResult* out) {
  if (c.pid < 0) return false;
  close_fd(c.go);  // a child still waiting for a turn ends
  const bool ok = ::read(c.result, out, sizeof *out) == sizeof *out;
  close_parent_ends(c);
  int status = 0;
  struct rusage usage {};
  ::wait4(c.pid, &status, 0, &usage);
  out->peak_kb = usage.ru_maxrss;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `job` in a child on its own; false when the child failed.
template <class Job>
bool run_in_child(Job&& job, ChildResult* out) {
  Child c = start_child(job, false);
  return finish_child(c, out);
}

// Runs two jobs, each measuring once with seconds_per_sample_prepared, in
// children of their own that take turns: the warm-up of `a`, then that of
// `b`, then each repeat of `a` followed by the same repeat of `b`. Each
// child's peak memory stays its own; the one waiting holds its memory but
// uses no processor. False when either child failed.
template <class JobA, class JobB>
bool run_in_children_taking_turns(JobA&& a, JobB&& b, ChildResult* out_a, ChildResult* out_b) {
  Child ca = start_child(a, true);
  Child cb = start_child(b, true, {&ca});
  bool turns_ok = ca.pid >= 0 && cb.pid >= 0;
  for (int k = 0; turns_ok && k <= repeat_count(); ++k) turns_ok = give_turn(ca) && give_turn(cb);
  const bool ok_a = finish_child(ca, out_a), ok_b = finish_child(cb, out_b);
  return turns_ok && ok_a && ok_b;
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
