// Whole vorn_mg_ho2 analyses against engine_basic on the same generated
// data: J = 20 in four first-order components of five indicators, one
// second-order component of components 1-3 with a path to component 4; the
// one-level model runs the four components with paths 1 -> 4, 2 -> 4 and
// 3 -> 4. N = 300, 3,000 and 30,000 rows, one and three groups, one thread
// and all. Each engine
// of each case runs in a child process of its own, so that its peak memory
// is its own; the child times two runs that differ in their samples (both
// start every worker), so that the counters give the seconds of one
// bootstrap sample alone:
//   ho2_sec, basic_sec    seconds per bootstrap sample of each engine
//   ratio                 ho2_sec / basic_sec (min and median of the
//                         repeats); target <= 1.5
//   ratio_cpu             the same of the processor seconds of all threads (medians)
//   ho2_MiB, basic_MiB    peak resident memory of each child
//   ho2_samples, basic_samples  the difference of the two runs' sample
//                         counts
// The runs differ by at least 1,000 samples per thread at N = 300, 200 at
// 3,000 and 40 at 30,000, widened by the warm-up until the samples between
// them take several times the shorter run; VELMORA_BENCH_SAMPLES fixes the
// count per thread.
// The two children take turns, repeat by repeat, so that both engines meet
// the machine's load alike.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_child.h"
#include "vorn_mg_ho2_library.h"

namespace {

using namespace velmora::higher_order::testing;
namespace vb = velmora::bench;

// One engine of one case in a child.
auto job(int N, int groups, int threads, bool higher_order) {
  return [=] {
    vb::use_threads(threads);
    const Ho2Model model = make_ho2_model(N, 4, higher_order ? 1 : 0, 5, groups);
    const std::string dirp = vb::timer_folder();
    vb::ChildResult r;
    r.set(vb::seconds_per_sample_repeated(
        [&](int R) {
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
        },
        vb::steady_samples(vb::samples_for(N), threads), &r.repeat));
    return r;
  };
}

void BM_vorn_mg_ho2(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1)), threads = int(state.range(2));
  vb::ChildResult ho2, basic;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(job(N, groups, threads, true), job(N, groups, threads, false), &ho2, &basic)) {
      state.SkipWithError("an analysis failed");
      return;
    }
    state.SetIterationTime(ho2.per_sample);
  }
  state.counters["ho2_sec"] = ho2.per_sample;
  state.counters["basic_sec"] = basic.per_sample;
  vb::report_ratio(state, vb::case_name("vorn_mg_ho2", {{"N", N}, {"groups", groups}, {"threads", vb::thread_label(threads)}}), "ratio", vb::ratio_of(ho2.spread(), basic.spread()), 1.5);
  state.counters["ratio_cpu"] = vb::cpu_ratio(ho2, basic);
  state.counters["ho2_MiB"] = vb::mebibytes(ho2.peak_kb);
  state.counters["ho2_samples"] = ho2.repeat.samples;
  state.counters["basic_samples"] = basic.repeat.samples;
  state.counters["basic_MiB"] = vb::mebibytes(basic.peak_kb);
}

BENCHMARK(BM_vorn_mg_ho2)
    ->ArgNames({"N", "groups", "threads"})
    ->ArgsProduct({{300, 3000, 30000}, {1, 3}, {1, 0}})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_mg_ho2"); }
