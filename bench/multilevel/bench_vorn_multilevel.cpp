// Whole vorn_multilevel analyses against whole vorn_mg analyses of the same
// generated data and model: J = 20 indicators, P = 4 components, one and
// three groups, N = 300, 3,000 and 30,000 rows, one thread and all, and both
// in store mode at N = 3,000. Each engine of a case runs in a child of its
// own, with both modules loaded, so that its peak memory is its own; the
// child times two runs that differ in their samples (both start every
// worker; at least 1,000 samples per thread at N = 300, 200 at 3,000 and 40
// at 30,000, widened by the warm-up until the samples between them take
// several times the shorter run; a store run keeps a fixed 200;
// VELMORA_BENCH_SAMPLES fixes the count per thread), so that the counters
// give the seconds of one bootstrap sample alone. The ratio should not grow
// with N.
// The two children take turns, repeat by repeat, so that both engines meet
// the machine's load alike.
// Counters (each time the min and median of the repeats):
//   ml_per_mg   vorn_multilevel seconds per sample / vorn_mg seconds per
//               sample; target <= 1.5
//   ml_per_mg_cpu  the same of the processor seconds of all threads (medians)
//   ml_sec      vorn_multilevel seconds per sample
//   mg_sec      vorn_mg seconds per sample
//   ml_MiB      peak resident memory of the vorn_multilevel child
//   mg_MiB      peak resident memory of the vorn_mg child
//   ml_samples, mg_samples  the difference of each child's sample counts
#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "vorn_multilevel_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::make_model;
namespace mt = velmora::multilevel::testing;
namespace bt = velmora::basic::testing;
namespace vb = velmora::bench;

auto job(int N, int groups, int threads, bool multilevel, bool store) {
  return [=] {
    vb::use_threads(threads);
    const MgModel model = make_model(N, 20, 4, groups, 3);
    bt::load_vorn_mg();
    mt::load_vorn_multilevel();
    vb::ChildResult r;
    r.set(vb::seconds_per_sample_repeated(
        [&](int R) {
          if (multilevel) {
            mt::MlOptions o;
            o.nbt = R;
            o.store = store && R > 0;
            o.progress_mode = 1;
            o.dirp = vb::timer_folder();
            mt::run_vorn_multilevel(model, o);
          } else {
            bt::MgOptions o;
            o.nbt = R;
            o.store = store && R > 0;
            o.dirp = vb::timer_folder();
            bt::run_vorn_mg(model, o);
          }
        },
        // What a store run keeps grows with its samples: a fixed count.
        store ? vb::steady_samples_fixed(vb::samples_for(N), threads)
              : vb::steady_samples(vb::samples_for(N), threads),
        &r.repeat));
    return r;
  };
}

void BM_vorn_multilevel(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1));
  const bool store = state.range(2) != 0;
  const int threads = int(state.range(3));
  vb::ChildResult ml, mg;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(job(N, groups, threads, true, store), job(N, groups, threads, false, store), &ml, &mg)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(ml.per_sample);
  }
  state.counters["ml_sec"] = ml.per_sample;
  state.counters["mg_sec"] = mg.per_sample;
  vb::report_ratio(state, vb::case_name("vorn_multilevel", {{"N", N}, {"groups", groups}, {"store", int(store)}, {"threads", vb::thread_label(threads)}}), "ml_per_mg", vb::ratio_of(ml.spread(), mg.spread()), 1.5);
  state.counters["ml_per_mg_cpu"] = vb::cpu_ratio(ml, mg);
  state.counters["ml_MiB"] = vb::mebibytes(ml.peak_kb);
  state.counters["ml_samples"] = ml.repeat.samples;
  state.counters["mg_samples"] = mg.repeat.samples;
  state.counters["mg_MiB"] = vb::mebibytes(mg.peak_kb);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int groups : {1, 3})
      for (int threads : {1, 0}) b->Args({N, groups, 0, threads});
  for (int groups : {1, 3}) b->Args({3000, groups, 1, 1});
}

BENCHMARK(BM_vorn_multilevel)
    ->ArgNames({"N", "groups", "store", "threads"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return velmora::bench::run_benchmarks(argc, argv, "vorn_multilevel");
}
