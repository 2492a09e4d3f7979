// Whole vorn_mg_ho2 analyses against engine_basic on the same generated
// data: J = 20 in four first-order components of five indicators, one
// second-order component of components 1-3 with a path to component 4; the
// one-level model runs the four components with paths 1 -> 4, 2 -> 4 and
// 3 -> 4. N = 300, 3,000 and 30,000 rows, one and three groups. Each engine
// of each case runs in a child process of its own, so that its peak memory
// is its own; the child times a run without samples and one with them, so
// that the counters give the seconds of one bootstrap sample alone:
//   ho2_sec, basic_sec    seconds per bootstrap sample of each engine
//   ratio                 ho2_sec / basic_sec
//   ho2_MiB, basic_MiB    peak resident memory of each child
// VELMORA_BENCH_SAMPLES sets the sample count (1,000 by default).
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

#include "vorn_mg_ho2_library.h"

namespace {

using namespace velmora::higher_order::testing;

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

// One engine of one case in a child: a run without samples, then with them.
bool run_child(int N, int groups, bool higher_order, Result* out) {
  int fd[2];
  if (::pipe(fd) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    const Ho2Model model = make_ho2_model(N, 4, higher_order ? 1 : 0, 5, groups);
    const std::string dirp = (std::filesystem::current_path() / "timer").string();
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(1);  // the engines' trace lines
    auto run = [&](double nbt) {
      const auto start = std::chrono::steady_clock::now();
      if (higher_order) {
        Ho2Options o;
        o.nbt = nbt;
        o.dirp = dirp;
        run_vorn_mg_ho2(model, o);
      } else {
        velmora::basic::testing::MgOptions o;
        o.nbt = nbt;
        o.dirp = dirp;
        velmora::basic::testing::run_vorn_mg(as_basic(model), o);
      }
      return seconds_since(start);
    };
    const double base = run(0);
    const int R = samples();
    const double total = run(R);
    Result r;
    r.per_sample = std::max(0.0, total - base) / R;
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

void BM_vorn_mg_ho2(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1));
  Result ho2, basic;
  for (auto _ : state) {
    if (!run_child(N, groups, true, &ho2) || !run_child(N, groups, false, &basic)) {
      state.SkipWithError("an analysis failed");
      return;
    }
    state.SetIterationTime(ho2.per_sample);
  }
  state.counters["ho2_sec"] = ho2.per_sample;
  state.counters["basic_sec"] = basic.per_sample;
  if (basic.per_sample > 0) state.counters["ratio"] = ho2.per_sample / basic.per_sample;
  state.counters["ho2_MiB"] = double(ho2.peak_kb) / 1024.0;
  state.counters["basic_MiB"] = double(basic.peak_kb) / 1024.0;
}

BENCHMARK(BM_vorn_mg_ho2)
    ->ArgNames({"N", "groups"})
    ->ArgsProduct({{300, 3000, 30000}, {1, 3}})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_bench_vorn_mg_ho2_" + std::to_string(::getpid()));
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
