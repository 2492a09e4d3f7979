// Whole vorn_mg analyses on generated data against the arithmetic floor:
// P = 4 components, J = 20 and 40 indicators, one and three groups, N = 300,
// 3,000 and 30,000 rows, on one thread and on all the machine's threads.
// Each case runs in a child process so that its peak memory is its own; the
// child times two runs that differ in their samples, so that the counters
// give the seconds of one bootstrap sample alone, repeated (min and median).
// Counters:
//   sec_per_sample  seconds per bootstrap sample (median)
//   per_ZtZ         that time over one matmul_tn(Z, Z) of the same N x J
//                   data, timed in the same child; target <= 5 on one thread
//   speedup         one thread's time over all threads' (the all-threads
//                   rows); target >= 0.6 x the threads, and >= 6.5 for the
//                   eight-thread row at N = 3,000
//   per_1group      10 groups over one group of the same N (one thread);
//                   target <= 1.5
//   (short runs)    first_run_sec the warm-up's seconds per sample: the
//                   process's first run, whose workers write memory new to
//                   it; first_run_speedup its speed-up (same target as
//                   speedup); cpu_per_sample the processor seconds of all
//                   threads per sample, and cpu_efficiency one thread's over
//                   all threads' (1: the threads waste nothing, so the
//                   speed-up is what the free cores allow)
//   peak_MiB        peak resident memory of the child
//   samples         the difference of the two runs' sample counts
// The two runs of a case both start every worker and differ by at least
// 400, 200 and 40 samples per thread as N grows, widened by the warm-up
// until the samples between them take several times the shorter run
// (VELMORA_BENCH_SAMPLES fixes the count per thread). The short runs keep
// their meaning: 100 samples at N = 30,000 against a run without samples,
// so that every worker's first sample is in the figure and must cost what
// its later ones do. Store runs differ by a fixed 400 or 200 samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/linalg/products.h>

#include "bench_child.h"
#include "mg_sample_seconds.h"
#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
namespace vb = velmora::bench;

// The two runs of a case. A short run is measured from no samples, so that
// its figure keeps each worker's start and first samples; a store run keeps
// a fixed count, since what it stores grows with the samples; every other
// case takes its count for each thread.
vb::SampleCounts samples(int N, int threads, bool store, bool short_run) {
  if (short_run) return vb::from_no_samples(100);
  const int per_thread = N <= 300 ? 400 : N <= 3000 ? 200 : 40;
  if (store) return vb::steady_samples_fixed(per_thread, threads);
  return vb::steady_samples(per_thread, threads);
}

// Seconds of one matmul_tn(Z, Z) of the model's data: the median of
// repeated products.
double ztz_seconds(const MgModel& m) {
  using namespace velmora::runtime;
  ArrayHolder<double> Z, S;
  resize_2d(Z.get(), m.N, m.J);
  std::copy(m.Z.begin(), m.Z.end(), Z->data);
  std::vector<double> times;
  for (int k = 0; k < 21; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const int repeats = std::max(1, 3000000 / (m.N * m.J));
    for (int r = 0; r < repeats; ++r) matmul_tn(Z, Z, S);
    times.push_back(vb::seconds_since(start) / repeats);
  }
  std::nth_element(times.begin(), times.begin() + 10, times.end());
  return times[10];
}

// One case in a child; `extra` holds the Z'Z seconds.
bool run_case(int N, int J, int groups, int threads, bool store, bool short_run, vb::ChildResult* out) {
  return vb::run_in_child(
      [&] {
        vb::use_threads(threads);
        const MgModel model = make_model(N, J, 4, groups, 3);
        MgOptions o;
        o.store = store;
        o.dirp = vb::timer_folder();
        vb::ChildResult r;
        r.set(vb::mg_seconds_per_sample(model, o, samples(N, threads, store, short_run), &r.repeat));
        r.extra = ztz_seconds(model);
        return r;
      },
      out);
}

// Eight threads' speed-up at N = 3,000, one group.
constexpr double kEightThreadTarget = 6.5;

// One-thread times of the cases run so far, for the speed-up of all threads
// and the cost of groups.
using Key = std::tuple<int, int, int, int, int>;  // N, J, groups, store, short run
std::map<Key, vb::Spread>& one_thread_times() {
  static std::map<Key, vb::Spread> times;
  return times;
}

// The one-thread cases' warm-up and processor figures.
std::map<Key, vb::RepeatExtras>& one_thread_extras() {
  static std::map<Key, vb::RepeatExtras> extras;
  return extras;
}

void BM_vorn_mg(benchmark::State& state) {
  const int N = int(state.range(0)), J = int(state.range(1)), groups = int(state.range(2));
  const int threads = int(state.range(3));  // 0: all of the machine's
  const bool store = state.range(4) != 0, short_run = state.range(5) != 0;
  vb::ChildResult r;
  for (auto _ : state) {
    if (!run_case(N, J, groups, threads, store, short_run, &r)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.per_sample);
  }
  const Key key{N, J, groups, int(store), int(short_run)};
  const std::string name = vb::case_name(
      "vorn_mg", {{"N", N}, {"J", J}, {"groups", groups}, {"threads", vb::thread_label(threads)},
                  {"store", int(store)}, {"short", int(short_run)}});
  state.counters["sec_per_sample"] = r.per_sample;
  state.counters["peak_MiB"] = vb::mebibytes(r.peak_kb);
  state.counters["threads"] = vb::thread_label(threads);
  state.counters["samples"] = r.repeat.samples;
  if (threads == 1) {
    one_thread_times()[key] = r.spread();
    if (!short_run && !store) vb::report_ratio(state, name, "per_ZtZ", vb::ratio_of(r.spread(), {r.extra, r.extra}), 5.0);
    const auto one_group = one_thread_times().find(Key{N, J, 1, int(store), int(short_run)});
    if (groups > 1 && one_group != one_thread_times().end())
      vb::report_ratio(state, name, "per_1group", vb::ratio_of(r.spread(), one_group->second), 1.5);
  }
  state.counters["cpu_per_sample"] = r.repeat.cpu;
  if (short_run) {
    state.counters["first_run_sec"] = r.repeat.first_run;
  }
  if (threads == 1) one_thread_extras()[key] = r.repeat;
  const auto one = one_thread_times().find(key);
  if (threads != 1 && one != one_thread_times().end() && r.per_sample > 0) {
    // The speed-up of the minima and of the medians.
    const vb::Spread up{r.per_sample_min > 0 ? one->second.min / r.per_sample_min : 0,
                        one->second.median / r.per_sample};
    vb::report_ratio(state, name, "speedup", up, threads == 8 ? kEightThreadTarget : 0.6 * vb::thread_label(threads),
                     true);
    const vb::RepeatExtras& one_extras = one_thread_extras()[key];
    if (short_run && r.repeat.first_run > 0) {
      const double first = one_extras.first_run / r.repeat.first_run;
      vb::report_ratio(state, name, "first_run_speedup", {first, first}, 0.6 * vb::thread_label(threads), true);
    }
    // What the speed-up would be on free cores: a shared machine's load
    // lowers the speed-up, but not the processor time a sample takes.
    if (r.repeat.cpu > 0) state.counters["cpu_efficiency"] = one_extras.cpu / r.repeat.cpu;
  }
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int J : {20, 40})
      for (int groups : {1, 3})
        for (int threads : {1, 0}) b->Args({N, J, groups, threads, 0, 0});
  // Eight threads against one at N = 3,000: a call's short samples hand
  // many draws to the workers.
  b->Args({3000, 20, 1, 8, 0, 0});
  // The cost of groups: ten groups of the same rows, at every size.
  for (int N : {300, 3000, 30000})
    for (int threads : {1, 0}) b->Args({N, 20, 10, threads, 0, 0});
  // Short runs on every core.
  for (int threads : {1, 0}) b->Args({30000, 20, 1, threads, 0, 1});
  // Stored samples take N x JC x samples doubles in each of the caller's
  // seven buffers.
  for (int N : {300, 3000})
    for (int threads : {1, 0}) b->Args({N, 20, 1, threads, 1, 0});
}

BENCHMARK(BM_vorn_mg)
    ->ArgNames({"N", "J", "groups", "threads", "store", "short"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_mg"); }
