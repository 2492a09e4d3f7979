// Whole vorn_mg analyses on generated data: J = 20 indicators, P = 4
// components, one and three groups, N = 300, 3,000 and 30,000 rows, 1,000
// bootstrap samples (VELMORA_BENCH_SAMPLES changes the count). Each case
// runs in a child process so that its peak memory is its own; the counters
// give seconds per bootstrap sample and the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
using velmora::basic::testing::run_vorn_mg;

int samples() {
  const char* s = std::getenv("VELMORA_BENCH_SAMPLES");
  return s != nullptr ? std::atoi(s) : 1000;
}

// One analysis in a child; returns its seconds and peak resident kilobytes.
bool run_child(int N, int groups, bool store, double* seconds, long* peak_kb) {
  int fd[2];
  if (::pipe(fd) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    const auto model = make_model(N, 20, 4, groups, 3);
    MgOptions o;
    o.nbt = samples();
    o.store = store;
    o.dirp = (std::filesystem::current_path() / "timer").string();
    std::fflush(stdout);
    std::freopen("/dev/null", "w", stdout);  // the engine's trace lines
    const auto start = std::chrono::steady_clock::now();
    run_vorn_mg(model, o);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)!::write(fd[1], &s, sizeof s);
    ::_exit(0);
  }
  ::close(fd[1]);
  const bool ok = ::read(fd[0], seconds, sizeof *seconds) == sizeof *seconds;
  ::close(fd[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  *peak_kb = usage.ru_maxrss;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_vorn_mg(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1));
  const bool store = state.range(2) != 0;
  double seconds = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    if (!run_child(N, groups, store, &seconds, &peak_kb)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["sec_per_sample"] = seconds / samples();
  state.counters["peak_MiB"] = double(peak_kb) / 1024.0;
}

// Stored samples take N x 20C x 1000 doubles per array (seven engine
// arrays and seven caller buffers): store mode stays within the machine's
// memory up to N = 3,000 with one group.
BENCHMARK(BM_vorn_mg)
    ->ArgNames({"N", "groups", "store"})
    ->Args({300, 1, 0})->Args({300, 3, 0})
    ->Args({3000, 1, 0})->Args({3000, 3, 0})
    ->Args({30000, 1, 0})->Args({30000, 3, 0})
    ->Args({300, 1, 1})->Args({300, 3, 1})->Args({3000, 1, 1})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
