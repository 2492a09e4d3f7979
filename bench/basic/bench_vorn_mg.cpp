// Whole vorn_mg analyses on generated data against the arithmetic floor:
// P = 4 components, J = 20 and 40 indicators, one and three groups, N = 300,
// 3,000 and 30,000 rows, on one thread and on all the machine's threads.
// Each case runs in a child process so that its peak memory is its own; the
// child times a run without samples and one with them, so that the counters
// give the seconds of one bootstrap sample alone. Counters:
//   sec_per_sample  seconds per bootstrap sample
//   per_ZtZ         that time over one matmul_tn(Z, Z) of the same N x J
//                   data, timed in the same run
//   speedup         all threads over one thread (the all-threads rows)
//   peak_MiB        peak resident memory of the child
// VELMORA_BENCH_SAMPLES sets the sample count of every case; by default it
// falls with N (400, 200, 120): enough samples per thread that the first,
// cold sample of each worker does not decide the speed-up.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <velmora/runtime/dyn_array.h>
#include <velmora/runtime/products.h>

#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
using velmora::basic::testing::run_vorn_mg;

int samples(int N) {
  if (const char* s = std::getenv("VELMORA_BENCH_SAMPLES")) return std::max(1, std::atoi(s));
  return N <= 300 ? 400 : N <= 3000 ? 200 : 120;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one matmul_tn(Z, Z) of the model's data: the median of
// repeated products.
double ztz_seconds(const MgModel& m) {
  using namespace velmora::runtime;
  ArrayHolder<double> Z, S;
  resize_2d(Z.get(), m.N, m.J);
  std::copy(m.Z.begin(), m.Z.end(), Z->data);
  std::vector<double> times;
  for (int k = 0; k < 21; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const int repeats = std::max(1, 3000000 / (m.N * m.J));
    for (int r = 0; r < repeats; ++r) matmul_tn(Z, Z, S);
    times.push_back(seconds_since(start) / repeats);
  }
  std::nth_element(times.begin(), times.begin() + 10, times.end());
  return times[10];
}

struct Result {
  double per_sample = 0, ztz = 0;
  long peak_kb = 0;
};

// One case in a child: a run without samples, then the run with them.
bool run_child(int N, int J, int groups, int threads, bool store, Result* out) {
  int fd[2];
  if (::pipe(fd) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
    else ::unsetenv("VELMORA_ENGINE_THREADS");
    const MgModel model = make_model(N, J, 4, groups, 3);
    MgOptions o;
    o.store = store;
    o.dirp = (std::filesystem::current_path() / "timer").string();
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(1);  // the engine's trace lines
    o.nbt = 0;
    auto start = std::chrono::steady_clock::now();
    run_vorn_mg(model, o);
    const double base = seconds_since(start);
    o.nbt = samples(N);
    start = std::chrono::steady_clock::now();
    run_vorn_mg(model, o);
    const double total = seconds_since(start);
    Result r;
    r.per_sample = std::max(0.0, total - base) / o.nbt;
    r.ztz = ztz_seconds(model);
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

// One-thread times of the cases run so far, for the speed-up of all threads.
std::map<std::tuple<int, int, int, int>, double>& one_thread_times() {
  static std::map<std::tuple<int, int, int, int>, double> times;
  return times;
}

void BM_vorn_mg(benchmark::State& state) {
  const int N = int(state.range(0)), J = int(state.range(1)), groups = int(state.range(2));
  const int threads = int(state.range(3));  // 0: all of the machine's
  const bool store = state.range(4) != 0;
  Result r;
  for (auto _ : state) {
    if (!run_child(N, J, groups, threads, store, &r)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.per_sample);
  }
  const auto key = std::make_tuple(N, J, groups, int(store));
  if (threads == 1) one_thread_times()[key] = r.per_sample;
  state.counters["sec_per_sample"] = r.per_sample;
  state.counters["per_ZtZ"] = r.per_sample / r.ztz;
  state.counters["peak_MiB"] = double(r.peak_kb) / 1024.0;
  state.counters["threads"] = threads > 0 ? threads : double(std::thread::hardware_concurrency());
  const auto one = one_thread_times().find(key);
  if (threads != 1 && one != one_thread_times().end() && r.per_sample > 0)
    state.counters["speedup"] = one->second / r.per_sample;
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int J : {20, 40})
      for (int groups : {1, 3})
        for (int threads : {1, 0}) b->Args({N, J, groups, threads, 0});
  // Stored samples take N x JC x samples doubles in each of the caller's
  // seven buffers.
  for (int N : {300, 3000})
    for (int threads : {1, 0}) b->Args({N, 20, 1, threads, 1});
}

BENCHMARK(BM_vorn_mg)
    ->ArgNames({"N", "J", "groups", "threads", "store"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_bench_vorn_mg_" + std::to_string(::getpid()));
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
