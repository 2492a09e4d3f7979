// engine_basic per bootstrap sample against another build of it, the
// baseline: the build's func/engine_basic.so against the one in the folder
// $VELMORA_BASELINE_FUNC_DIR (a build of an earlier tree). N = 3,000 and
// 30,000 rows, J = 20 in four components, one group, one thread and all.
// Each engine runs in a child of its own on the same generated data; the
// children take turns repeat by repeat, so that both meet the machine's
// load alike. Counters:
//   sec, baseline_sec   seconds per bootstrap sample of each build
//   speedup             baseline_sec / sec (min and median of the
//                       repeats); target >= 1.8 at N = 3,000, >= 2.2 at
//                       N = 30,000, or the two figures that
//                       $VELMORA_BASELINE_TARGETS gives ("1.1,1.35")
//   speedup_cpu         the same of the processor seconds of all threads
//                       (medians)
// Without $VELMORA_BASELINE_FUNC_DIR the cases are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_child.h"
#include "mg_sample_seconds.h"

namespace {

using namespace velmora::basic::testing;
namespace vb = velmora::bench;

// The targets at N = 3,000 and 30,000: a baseline nearer than the one the
// defaults were set against is held to the figures the environment gives.
double target_of(int N) {
  double small = 1.8, large = 2.2;
  if (const char* text = std::getenv("VELMORA_BASELINE_TARGETS")) {
    char* end = nullptr;
    const double a = std::strtod(text, &end);
    if (end != text && *end == ',') {
      const char* rest = end + 1;
      const double b = std::strtod(rest, &end);
      if (end != rest && *end == '\0' && a > 0 && b > 0) small = a, large = b;
    }
  }
  return N <= 3000 ? small : large;
}

// One build of one case in a child; `baseline` loads the engine from the
// baseline's folder.
auto job(int N, int threads, bool baseline) {
  return [=] {
    if (baseline) ::setenv("VELMORA_FUNC_DIR", std::getenv("VELMORA_BASELINE_FUNC_DIR"), 1);
    else ::unsetenv("VELMORA_FUNC_DIR");
    vb::use_threads(threads);
    const MgModel model = make_model(N, 20, 4, 1, 3);
    MgOptions o;
    o.dirp = vb::timer_folder();
    vb::ChildResult r;
    r.set(vb::mg_seconds_per_sample(model, o, vb::steady_samples(N <= 3000 ? 200 : 40, threads), &r.repeat));
    return r;
  };
}

void BM_against_baseline(benchmark::State& state) {
  const int N = int(state.range(0)), threads = int(state.range(1));
  if (std::getenv("VELMORA_BASELINE_FUNC_DIR") == nullptr) {
    state.SkipWithError("VELMORA_BASELINE_FUNC_DIR names no baseline");
    return;
  }
  vb::ChildResult now, before;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(job(N, threads, false), job(N, threads, true), &now, &before)) {
      state.SkipWithError("an analysis failed");
      return;
    }
    state.SetIterationTime(now.per_sample);
  }
  state.counters["sec"] = now.per_sample;
  state.counters["baseline_sec"] = before.per_sample;
  vb::report_ratio(state, vb::case_name("vorn_mg", {{"N", N}, {"threads", vb::thread_label(threads)}}), "speedup",
                   vb::ratio_of(before.spread(), now.spread()), target_of(N), true);
  state.counters["speedup_cpu"] = vb::cpu_ratio(before, now);
}

BENCHMARK(BM_against_baseline)
    ->ArgNames({"N", "threads"})
    ->ArgsProduct({{3000, 30000}, {1, 8, 0}})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "against_baseline"); }
