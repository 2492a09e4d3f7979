// Whole vorn_lint analyses against whole vorn_mg analyses of the same
// generated data and model: J = 20 indicators, P = 4 components, one group
// (the engine refuses more), N = 300, 3,000 and 30,000 rows, on one thread
// and on all. Two cases: the model
// without product terms and no penalty, and with the terms 1 x 2 and 2 x 3
// on the last component under ridge with the path grid {0.1}. Each engine of
// a case runs in a child of its own, with both modules loaded, so that its
// peak memory is its own; the child times two runs that differ in their
// samples (both start every worker; at least 1,000 samples per thread at
// N = 300, 200 at 3,000 and 40 at 30,000, widened by the warm-up until the
// samples between them take several times the shorter run;
// VELMORA_BENCH_SAMPLES fixes the count per thread), so that the counters
// give the seconds of one bootstrap sample.
// The two children take turns, repeat by repeat, so that both engines meet
// the machine's load alike.
// Counters (each time the min and median of the repeats):
//   lint_per_mg  vorn_lint seconds per sample / vorn_mg seconds per sample;
//                target <= 1.5 without terms, <= 2.0 with the two terms
//                (the interaction iterations pass over the sample's rows)
//   lint_per_mg_cpu  the same of the processor seconds of all threads (medians)
//   lint_sec     vorn_lint seconds per sample
//   lint_MiB     peak resident memory of the vorn_lint child
//   mg_MiB       peak resident memory of the vorn_mg child
//   lint_samples, mg_samples  the difference of each child's sample counts
#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "vorn_lint_library.h"

namespace {

using velmora::basic::testing::make_model;
namespace lt = velmora::interaction::testing;
namespace bt = velmora::basic::testing;
namespace vb = velmora::bench;

// terms 0: the model without terms; 2: two terms under ridge. With `lint`
// false the same data and components go through vorn_mg.
auto job(int N, int terms, int threads, bool lint) {
  return [=] {
    vb::use_threads(threads);
    lt::LintModel model{make_model(N, 20, 4, 1, 3), {}};
    if (terms == 2) model.pairs = {{1, 2}, {2, 3}};
    lt::LintOptions o;
    if (terms == 2) {
      o.lnorm = 2;
      o.grid = {0.1};
    }
    o.dirp = vb::timer_folder();
    bt::load_vorn_mg();
    lt::load_vorn_lint();
    const bt::MgOptions mg = o;
    vb::ChildResult r;
    r.set(vb::seconds_per_sample_repeated(
        [&](int R) {
          if (lint) {
            o.nbt = R;
            lt::run_vorn_lint(model, o);
          } else {
            bt::MgOptions m = mg;
            m.nbt = R;
            bt::run_vorn_mg(model.m, m);
          }
        },
        vb::steady_samples(vb::samples_for(N), threads), &r.repeat));
    return r;
  };
}

void BM_vorn_lint(benchmark::State& state) {
  const int N = int(state.range(0)), terms = int(state.range(1)), threads = int(state.range(2));
  vb::ChildResult lint, mg;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(job(N, terms, threads, true), job(N, terms, threads, false), &lint, &mg)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(lint.per_sample);
  }
  state.counters["lint_sec"] = lint.per_sample;
  // The terms' iterations pass over the distinct drawn rows, which engine_basic never reads.
  const double target = terms == 2 ? 2.0 : 1.5;
  vb::report_ratio(state, vb::case_name("vorn_lint", {{"N", N}, {"terms", terms}, {"threads", vb::thread_label(threads)}}), "lint_per_mg", vb::ratio_of(lint.spread(), mg.spread()), target);
  state.counters["lint_per_mg_cpu"] = vb::cpu_ratio(lint, mg);
  state.counters["lint_MiB"] = vb::mebibytes(lint.peak_kb);
  state.counters["lint_samples"] = lint.repeat.samples;
  state.counters["mg_samples"] = mg.repeat.samples;
  state.counters["mg_MiB"] = vb::mebibytes(mg.peak_kb);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int terms : {0, 2})
      for (int threads : {1, 0}) b->Args({N, terms, threads});
}

BENCHMARK(BM_vorn_lint)
    ->ArgNames({"N", "terms", "threads"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_lint"); }
