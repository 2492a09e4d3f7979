// engine_basic per bootstrap sample at each vector width the processor has
// (VELMORA_SIMD, set in each case's child before the engine runs): N = 3,000
// and 30,000 rows, J = 20, P = 4, one group, on one thread and on all. The
// two runs of a case differ by 200 (N = 3,000) or 40 (N = 30,000) samples
// per thread, as basic_bench_vorn_mg's steady cases do.
// Counters:
//   sec_per_sample   seconds per bootstrap sample (median; _min the minimum)
//   cpu_per_sample   processor seconds of all threads per sample
//   per_sse2         the SSE2 case's time per sample over this width's, same
//                    N and threads (wider rows); targets 1.5 at N = 3,000
//                    and 1.7 at N = 30,000, the aim on all cores against
//                    engine_basic before the wide kernels
//   per_sse2_cpu     the same of the processor seconds, which move least with
//                    the machine's load
// A width the processor lacks is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include <velmora/runtime/linalg/simd_width.h>

#include "bench_child.h"
#include "mg_sample_seconds.h"
#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
using velmora::runtime::SimdWidth;
namespace vb = velmora::bench;

bool run_case(int N, int threads, SimdWidth width, vb::ChildResult* out) {
  return vb::run_in_child(
      [&] {
        ::setenv("VELMORA_SIMD", velmora::runtime::simd_width_name(width), 1);
        vb::use_threads(threads);
        const MgModel model = make_model(N, 20, 4, 1, 3);
        MgOptions o;
        o.dirp = vb::timer_folder();
        vb::ChildResult r;
        r.set(vb::mg_seconds_per_sample(model, o, vb::steady_samples(N <= 3000 ? 200 : 40, threads), &r.repeat));
        return r;
      },
      out);
}

using Key = std::tuple<int, int>;  // N, threads
std::map<Key, std::pair<vb::Spread, double>>& sse2_times() {
  static std::map<Key, std::pair<vb::Spread, double>> times;
  return times;
}

void BM_widths(benchmark::State& state) {
  const int N = int(state.range(0)), threads = int(state.range(1));
  const SimdWidth width = static_cast<SimdWidth>(state.range(2));
  if (static_cast<int>(width) > static_cast<int>(velmora::runtime::simd_width_available())) {
    state.SkipWithError("the processor lacks this width");
    for (auto _ : state) {
    }
    return;
  }
  vb::ChildResult r;
  for (auto _ : state) {
    if (!run_case(N, threads, width, &r)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.per_sample);
  }
  state.counters["sec_per_sample"] = r.per_sample;
  state.counters["sec_per_sample_min"] = r.per_sample_min;
  state.counters["cpu_per_sample"] = r.repeat.cpu;
  state.counters["threads"] = vb::thread_label(threads);
  state.counters["samples"] = r.repeat.samples;
  const Key key{N, threads};
  if (width == SimdWidth::sse2) {
    sse2_times()[key] = {r.spread(), r.repeat.cpu};
    return;
  }
  const auto base = sse2_times().find(key);
  if (base == sse2_times().end()) return;
  const std::string name =
      vb::case_name(std::string("widths ") + velmora::runtime::simd_width_name(width),
                    {{"N", N}, {"threads", vb::thread_label(threads)}});
  const double target = N <= 3000 ? 1.5 : 1.7;
  vb::report_ratio(state, name, "per_sse2", vb::ratio_of(base->second.first, r.spread()), target, true);
  if (r.repeat.cpu > 0) state.counters["per_sse2_cpu"] = base->second.second / r.repeat.cpu;
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {3000, 30000})
    for (int threads : {1, 0})
      for (int w : {0, 1, 2}) b->Args({N, threads, w});
}

BENCHMARK(BM_widths)
    ->ArgNames({"N", "threads", "width"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "widths"); }
