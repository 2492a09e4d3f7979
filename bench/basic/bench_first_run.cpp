// The first analysis of a fresh process, as a researcher's one run in Main:
// N = 30,000, J = 20, one group, 100 bootstrap samples, on one thread and on
// all the machine's threads. Unlike bench_vorn_mg, nothing warms up first:
// every repeat is a new child whose first call loads the engine and runs the
// 100 samples, so its workers meet memory the process has never touched.
// Fresh children without samples take turns with them; the difference of
// the two, over 100, is the first run's seconds per sample.
// Counters (median of the fresh children; _min the minimum):
//   first_sec        wall seconds of the whole first run
//   first_cpu_sec    processor seconds of it, all threads together
//   no_samples_sec   wall seconds of a fresh run without samples
//   per_sample       the first run's wall seconds per sample
//   speedup          one thread's per-sample seconds over all threads'
//                    (the all-threads row); target >= 0.6 x the threads
//   whole_speedup    the same of the whole first run, set-up included
// VELMORA_BENCH_SAMPLES sets the sample count, VELMORA_BENCH_REPEATS the
// fresh children of each case (at least 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench_child.h"
#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
using velmora::basic::testing::run_vorn_mg;
namespace vb = velmora::bench;

// Wall and processor seconds of one fresh child's first analysis with R
// samples (R = 0: the set-up and the observed sample alone).
bool first_run(int N, int J, int threads, int R, double* wall, double* cpu) {
  vb::ChildResult r;
  const bool ok = vb::run_in_child(
      [&] {
        vb::use_threads(threads);
        const MgModel model = make_model(N, J, 4, 1, 3);
        MgOptions o;
        o.dirp = vb::timer_folder();
        o.nbt = R;
        const double cpu0 = vb::cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        run_vorn_mg(model, o);
        vb::ChildResult c;
        c.per_sample = vb::seconds_since(start);
        c.extra = vb::cpu_seconds() - cpu0;
        return c;
      },
      &r);
  *wall = r.per_sample;
  *cpu = r.extra;
  return ok;
}

struct OneThread {
  vb::Spread samples, whole;
};
std::map<int, OneThread>& one_thread() {
  static std::map<int, OneThread> s;
  return s;
}

void BM_first_run(benchmark::State& state) {
  const int N = int(state.range(0)), J = int(state.range(1)), threads = int(state.range(2));
  const int R = vb::sample_count(100);
  std::vector<double> wall, cpu, wall0;
  for (auto _ : state) {
    // Runs with and without samples take turns, so that a change in the
    // machine's load falls on both alike.
    for (int k = 0; k < vb::repeat_count(); ++k) {
      double w = 0, c = 0, w0 = 0, c0 = 0;
      if (!first_run(N, J, threads, R, &w, &c) || !first_run(N, J, threads, 0, &w0, &c0)) {
        state.SkipWithError("the analysis failed");
        return;
      }
      wall.push_back(w);
      cpu.push_back(c);
      wall0.push_back(w0);
    }
    state.SetIterationTime(vb::spread_of(wall).median);
  }
  const vb::Spread w = vb::spread_of(wall), c = vb::spread_of(cpu), w0 = vb::spread_of(wall0);
  // The samples' share: the fresh runs with samples less those without.
  const vb::Spread p{std::max(0.0, w.min - w0.min) / R, std::max(0.0, w.median - w0.median) / R};
  state.counters["first_sec"] = w.median;
  state.counters["first_sec_min"] = w.min;
  state.counters["first_cpu_sec"] = c.median;
  state.counters["no_samples_sec"] = w0.median;
  state.counters["per_sample"] = p.median;
  state.counters["per_sample_min"] = p.min;
  state.counters["threads"] = vb::thread_label(threads);
  if (threads == 1) one_thread()[N] = {p, w};
  const auto one = one_thread().find(N);
  if (threads != 1 && one != one_thread().end()) {
    const std::string name =
        vb::case_name("first run", {{"N", N}, {"J", J}, {"threads", vb::thread_label(threads)}});
    const double target = 0.6 * vb::thread_label(threads);
    vb::report_ratio(state, name, "speedup", vb::ratio_of(one->second.samples, p), target, true);
    // What the researcher waits for: the whole first run, set-up included.
    state.counters["whole_speedup"] = vb::ratio_of(one->second.whole, w).median;
  }
}

BENCHMARK(BM_first_run)
    ->ArgNames({"N", "J", "threads"})
    ->Args({30000, 20, 1})
    ->Args({30000, 20, 0})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "first_run"); }
