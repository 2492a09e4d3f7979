// Whole vorn_reg analyses against whole vorn_mg analyses of the same
// generated data and model: J = 20 indicators, P = 4 components, one and
// three groups, N = 300, 3,000 and 30,000 rows, single-value grids with
// ridge and with lasso at lambda 0.1, on one thread and on all. Each engine
// of a case runs in a child of its own, with both modules loaded, so that
// its peak memory is its own; the child times two runs that differ in their
// samples (both start every worker; at least 1,000 samples per thread at
// N = 300, 200 at 3,000 and 40 at 30,000, widened by the warm-up until the
// samples between them take several times the shorter run;
// VELMORA_BENCH_SAMPLES fixes the count per thread), so that the counters
// give the seconds of one bootstrap sample alone.
// The two children take turns, repeat by repeat, so that both engines meet
// the machine's load alike.
// Counters (each time the min and median of the repeats):
//   reg_per_mg   vorn_reg seconds per sample / vorn_mg seconds per sample;
//                target <= 1.5
//   reg_per_mg_cpu  the same of the processor seconds of all threads (medians)
//   reg_sec      vorn_reg seconds per sample
//   reg_MiB      peak resident memory of the vorn_reg child
//   mg_MiB       peak resident memory of the vorn_mg child
//   reg_samples, mg_samples  the difference of each child's sample counts
#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "vorn_reg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::make_model;
namespace rt = velmora::regularized::testing;
namespace bt = velmora::basic::testing;
namespace vb = velmora::bench;

// lnorm 0: vorn_mg; 1 lasso, 2 ridge: vorn_reg.
auto job(int N, int groups, int lnorm, int threads) {
  return [=] {
    vb::use_threads(threads);
    const MgModel model = make_model(N, 20, 4, groups, 3);
    rt::RegOptions o;
    o.lnorm = lnorm;
    o.grid_W = o.grid_C = o.grid_B = {0.1};
    o.dirp = vb::timer_folder();
    bt::load_vorn_mg();
    rt::load_vorn_reg();
    vb::ChildResult r;
    r.set(vb::seconds_per_sample_repeated(
        [&](int R) {
          o.nbt = R;
          if (lnorm == 0) bt::run_vorn_mg(model, o);
          else rt::run_vorn_reg(model, o);
        },
        vb::steady_samples(vb::samples_for(N), threads), &r.repeat));
    return r;
  };
}

void BM_vorn_reg(benchmark::State& state) {
  const int N = int(state.range(0)), groups = int(state.range(1)), lnorm = int(state.range(2));
  const int threads = int(state.range(3));
  vb::ChildResult reg, mg;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(job(N, groups, lnorm, threads), job(N, groups, 0, threads), &reg, &mg)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(reg.per_sample);
  }
  state.counters["reg_sec"] = reg.per_sample;
  vb::report_ratio(state, vb::case_name("vorn_reg", {{"N", N}, {"groups", groups}, {"lnorm", lnorm}, {"threads", vb::thread_label(threads)}}), "reg_per_mg", vb::ratio_of(reg.spread(), mg.spread()), 1.5);
  state.counters["reg_per_mg_cpu"] = vb::cpu_ratio(reg, mg);
  state.counters["reg_MiB"] = vb::mebibytes(reg.peak_kb);
  state.counters["reg_samples"] = reg.repeat.samples;
  state.counters["mg_samples"] = mg.repeat.samples;
  state.counters["mg_MiB"] = vb::mebibytes(mg.peak_kb);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int groups : {1, 3})
      for (int lnorm : {2, 1})
        for (int threads : {1, 0}) b->Args({N, groups, lnorm, threads});
}

BENCHMARK(BM_vorn_reg)
    ->ArgNames({"N", "groups", "lnorm", "threads"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_reg"); }
