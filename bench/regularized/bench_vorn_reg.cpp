// Whole vorn_reg analyses against whole vorn_mg analyses of the same
// generated data and model: J = 20 indicators, P = 4 components, one and
// three groups, N = 300, 3,000 and 30,000 rows, single-value grids with
// ridge and with lasso at lambda 0.1, 1,000 bootstrap samples
// (VELMORA_BENCH_SAMPLES sets another count). Each engine of a case runs in
// a child of its own, with both modules loaded, so that its peak memory is
// its own; the child times a run without samples and one with them, so
// that the counters give the seconds of one bootstrap sample alone.
// Counters:
//   reg_per_mg   vorn_reg seconds per sample / vorn_mg seconds per sample
//   reg_sec      vorn_reg seconds per sample
//   reg_MiB      peak resident memory of the vorn_reg child
//   mg_MiB       peak resident memory of the vorn_mg child
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vorn_reg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::make_model;
namespace rt = velmora::regularized::testing;
namespace bt = velmora::basic::testing;

int samples() {
  if (const char* s = std::getenv("VELMORA_BENCH_SAMPLES")) return std::max(1, std::atoi(s));
  return 1000;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Result {
  double per_sample = 0;
  long peak_kb = 0;
};

// lnorm 0: vorn_mg; 1 lasso, 2 ridge: vorn_reg.
bool run_child(int N, int groups, int lnorm, Result* out) {
  int fd[2];
  if (::pipe(fd) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    const MgModel model = make_model(N, 20, 4, groups, 3);
    rt::RegOptions o;
    o.lnorm = lnorm;
    o.grid_W = o.grid_C = o.grid_B = {0.1};
    o.dirp = (std::filesystem::current_path() / "timer").string();
    bt::load_vorn_mg();
    rt::load_vorn_reg();
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(1);  // the engines' trace lines
    auto run = [&] {
      if (lnorm == 0) bt::run_vorn_mg(model, o);
      else rt::run_vorn_reg(model, o);
    };
    o.nbt = 0;
    auto start = std::chrono::steady_clock::now();
    run();
    const double base = seconds_since(start);
    o.nbt = samples();
    start = std::chrono::steady_clock::now();
    run();
    Result r;
    r.per_sample = std::max(0.0, seconds_since(start) - base) / o.nbt;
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

void BM_vorn_reg(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1)), lnorm = int(state.range(2));
  Result reg, mg;
  for (auto _ : state) {
    if (!run_child(N, groups, lnorm, &reg) || !run_child(N, groups, 0, &mg)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(reg.per_sample);
  }
  state.counters["reg_sec"] = reg.per_sample;
  state.counters["reg_per_mg"] = mg.per_sample > 0 ? reg.per_sample / mg.per_sample : 0;
  state.counters["reg_MiB"] = double(reg.peak_kb) / 1024.0;
  state.counters["mg_MiB"] = double(mg.peak_kb) / 1024.0;
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int groups : {1, 3})
      for (int lnorm : {2, 1}) b->Args({N, groups, lnorm});
}

BENCHMARK(BM_vorn_reg)
    ->ArgNames({"N", "groups", "lnorm"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_bench_vorn_reg_" + std::to_string(::getpid()));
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
