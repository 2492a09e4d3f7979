// Whole vorn_lint analyses against whole vorn_mg analyses of the same
// generated data and model: J = 20 indicators, P = 4 components, one group
// (the engine refuses more), N = 300, 3,000 and 30,000 rows, on one thread
// and on all the machine's threads. Two cases: the model without product
// terms and no penalty, and with the terms 1 x 2 and 2 x 3 on the last
// component under ridge with the path grid {0.1}. Each measurement runs in a
// child of its own, with both modules loaded, so that its peak memory is its
// own; the child times a run without samples and one with them, so that the
// difference gives the seconds of the samples alone. The two engines take
// turns, five measurements each, so that a burst of load on the machine
// falls on both.
// Counters:
//   lint_ms        vorn_lint milliseconds per sample (median of the five)
//   mg_ms          vorn_mg milliseconds per sample (median of the five)
//   ratio          lint_ms / mg_ms, the medians
//   ratio_min      the same of the two fastest measurements
//   cpu_ratio      the ratio of the medians of the processor time per sample
//                  (all threads added up): the work ratio, which other load
//                  on the machine disturbs far less than the clock
//   target         the ratio the engine is held to (1.5)
//   lint_MiB       peak resident memory of a vorn_lint child
//   mg_MiB         peak resident memory of a vorn_mg child
//   speedup        one thread over all threads, vorn_lint (all-threads rows)
// VELMORA_BENCH_SAMPLES sets the sample count of every case; by default it
// falls with N (400, 200, 120). VELMORA_BENCH_REPEATS sets the measurements
// per engine (at least 5 by default, at least 1).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_child.h"
#include "vorn_lint_library.h"

namespace {

using velmora::basic::testing::make_model;
namespace lt = velmora::interaction::testing;
namespace bt = velmora::basic::testing;
namespace vb = velmora::bench;

constexpr double kTarget = 1.5;

int samples(int N) { return vb::sample_count(N <= 300 ? 400 : N <= 3000 ? 200 : 120); }

int repeats() {
  if (const char* s = std::getenv("VELMORA_BENCH_REPEATS")) return std::max(1, std::atoi(s));
  return 5;
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// terms 0: the model without terms; 2: two terms under ridge. With `lint`
// false the same data and components go through vorn_mg. threads 0: all.
bool run_case(int N, int terms, int threads, bool lint, vb::ChildResult* out) {
  return vb::run_in_child(
      [&] {
        if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
        else ::unsetenv("VELMORA_ENGINE_THREADS");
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
        double cpu_base = 0, cpu_all = 0;
        r.per_sample = vb::seconds_per_sample(
            [&](int R) {
              const double cpu0 = cpu_seconds();
              if (lint) {
                o.nbt = R;
                lt::run_vorn_lint(model, o);
              } else {
                bt::MgOptions m = mg;
                m.nbt = R;
                bt::run_vorn_mg(model.m, m);
              }
              (R == 0 ? cpu_base : cpu_all) = cpu_seconds() - cpu0;
            },
            samples(N));
        r.extra = std::max(0.0, cpu_all - cpu_base) / samples(N);
        return r;
      },
      out);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// vorn_lint's one-thread median per case, for the speed-up of all threads.
std::map<std::pair<int, int>, double>& one_thread_times() {
  static std::map<std::pair<int, int>, double> times;
  return times;
}

void BM_vorn_lint(benchmark::State& state) {
  const int N = int(state.range(0)), terms = int(state.range(1));
  const int threads = int(state.range(2));
  std::vector<double> lint, mg, lint_cpu, mg_cpu;
  long lint_kb = 0, mg_kb = 0;
  for (auto _ : state) {
    for (int k = 0; k < repeats(); ++k) {
      vb::ChildResult a, b;
      if (!run_case(N, terms, threads, true, &a) || !run_case(N, terms, threads, false, &b)) {
        state.SkipWithError("the analysis failed");
        return;
      }
      lint.push_back(a.per_sample);
      mg.push_back(b.per_sample);
      lint_cpu.push_back(a.extra);
      mg_cpu.push_back(b.extra);
      lint_kb = std::max(lint_kb, a.peak_kb);
      mg_kb = std::max(mg_kb, b.peak_kb);
    }
    state.SetIterationTime(median(lint));
  }
  const double lm = median(lint), mm = median(mg);
  state.counters["lint_ms"] = 1e3 * lm;
  state.counters["mg_ms"] = 1e3 * mm;
  state.counters["ratio"] = mm > 0 ? lm / mm : 0;
  state.counters["ratio_min"] = smallest(mg) > 0 ? smallest(lint) / smallest(mg) : 0;
  state.counters["cpu_ratio"] = median(mg_cpu) > 0 ? median(lint_cpu) / median(mg_cpu) : 0;
  state.counters["target"] = kTarget;
  state.counters["lint_MiB"] = vb::mebibytes(lint_kb);
  state.counters["mg_MiB"] = vb::mebibytes(mg_kb);
  state.counters["threads"] = threads > 0 ? threads : double(std::thread::hardware_concurrency());
  const auto key = std::make_pair(N, terms);
  if (threads == 1) one_thread_times()[key] = lm;
  const auto one = one_thread_times().find(key);
  if (threads != 1 && one != one_thread_times().end() && lm > 0)
    state.counters["speedup"] = one->second / lm;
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
