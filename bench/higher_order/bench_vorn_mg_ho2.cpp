// Whole vorn_mg_ho2 analyses against engine_basic on the same generated
// data: J = 20 in four first-order components of five indicators, one
// second-order component of components 1-3 with a path to component 4; the
// one-level model runs the four components with paths 1 -> 4, 2 -> 4 and
// 3 -> 4. N = 300, 3,000 and 30,000 rows, one and three groups, on one
// thread and on every core (threads 0). Each engine
// of each case runs in a child process of its own, so that its peak memory
// is its own; the child times a run without samples and one with them, so
// that the counters give the seconds of one bootstrap sample alone:
//   ho2_sec, basic_sec    seconds per bootstrap sample of each engine
//   ratio                 ho2_sec / basic_sec (target: at most 1.5)
//   ratio_cpu             the same ratio of processor seconds (all threads
//                         together): the steadier figure on a busy machine
//   ho2_MiB, basic_MiB    peak resident memory of each child
// VELMORA_BENCH_SAMPLES sets the sample count (1,000 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench_child.h"
#include "vorn_mg_ho2_library.h"

namespace {

using namespace velmora::higher_order::testing;
namespace vb = velmora::bench;

// One engine of one case in a child.
bool run_case(int N, int groups, bool higher_order, int threads, vb::ChildResult* out) {
  return vb::run_in_child(
      [&] {
        if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
        else ::unsetenv("VELMORA_ENGINE_THREADS");
        const Ho2Model model = make_ho2_model(N, 4, higher_order ? 1 : 0, 5, groups);
        const std::string dirp = vb::timer_folder();
        vb::ChildResult r;
        // Processor seconds of the run without samples and of the one with.
        double cpu[2] = {0, 0};
        int call = 0;
        r.per_sample = vb::seconds_per_sample(
            [&](int R) {
              const double start = vb::cpu_seconds();
              if (higher_order) {
                Ho2Options o;
                o.nbt = R;
                o.dirp = dirp;
                run_vorn_mg_ho2(model, o);
              } else {
                velmora::basic::testing::MgOptions o;
                o.nbt = R;
                o.dirp = dirp;
                velmora::basic::testing::run_vorn_mg(as_basic(model), o);
              }
              cpu[call++ & 1] = vb::cpu_seconds() - start;
            },
            vb::sample_count(1000));
        r.extra = std::max(0.0, cpu[1] - cpu[0]) / vb::sample_count(1000);
        return r;
      },
      out);
}

void BM_vorn_mg_ho2(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1)), threads = int(state.range(2));
  vb::ChildResult ho2, basic;
  for (auto _ : state) {
    if (!run_case(N, groups, true, threads, &ho2) || !run_case(N, groups, false, threads, &basic)) {
      state.SkipWithError("an analysis failed");
      return;
    }
    state.SetIterationTime(ho2.per_sample);
  }
  state.counters["ho2_sec"] = ho2.per_sample;
  state.counters["basic_sec"] = basic.per_sample;
  if (basic.per_sample > 0) state.counters["ratio"] = ho2.per_sample / basic.per_sample;
  if (basic.extra > 0) state.counters["ratio_cpu"] = ho2.extra / basic.extra;
  state.counters["ho2_MiB"] = vb::mebibytes(ho2.peak_kb);
  state.counters["basic_MiB"] = vb::mebibytes(basic.peak_kb);
}

BENCHMARK(BM_vorn_mg_ho2)
    ->ArgNames({"N", "groups", "threads"})
    ->ArgsProduct({{300, 3000, 30000}, {1, 3}, {1, 0}})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_mg_ho2"); }
