// Whole vorn_mg analyses on generated data against the arithmetic floor:
// P = 4 components, J = 20 and 40 indicators, one and three groups, N = 300,
// 3,000 and 30,000 rows, on one thread and on all the machine's threads.
// Each case runs in a child process so that its peak memory is its own; the
// child times a run without samples and one with them, so that the counters
// give the seconds of one bootstrap sample alone. Counters:
//   sec_per_sample  seconds per bootstrap sample
//   per_ZtZ         that time over one matmul_tn(Z, Z) of the same N x J
//                   data, timed in the same run
//   speedup         all threads over one thread (the all-threads rows)
//   peak_MiB        peak resident memory of the child
// VELMORA_BENCH_SAMPLES sets the sample count of every case; by default it
// falls with N (400, 200, 120): enough samples per thread that the first,
// cold sample of each worker does not decide the speed-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <velmora/runtime/dyn_array.h>
#include <velmora/runtime/products.h>

#include "bench_child.h"
#include "vorn_mg_library.h"

namespace {

using velmora::basic::testing::MgModel;
using velmora::basic::testing::MgOptions;
using velmora::basic::testing::make_model;
using velmora::basic::testing::run_vorn_mg;
namespace vb = velmora::bench;

int samples(int N) { return vb::sample_count(N <= 300 ? 400 : N <= 3000 ? 200 : 120); }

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
bool run_case(int N, int J, int groups, int threads, bool store, vb::ChildResult* out) {
  return vb::run_in_child(
      [&] {
        if (threads > 0) ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
        else ::unsetenv("VELMORA_ENGINE_THREADS");
        const MgModel model = make_model(N, J, 4, groups, 3);
        MgOptions o;
        o.store = store;
        o.dirp = vb::timer_folder();
        vb::ChildResult r;
        r.per_sample = vb::seconds_per_sample(
            [&](int R) {
              o.nbt = R;
              run_vorn_mg(model, o);
            },
            samples(N));
        r.extra = ztz_seconds(model);
        return r;
      },
      out);
}

// One-thread times of the cases run so far, for the speed-up of all threads.
std::map<std::tuple<int, int, int, int>, double>& one_thread_times() {
  static std::map<std::tuple<int, int, int, int>, double> times;
  return times;
}

void BM_vorn_mg(benchmark::State& state) {
  const int N = int(state.range(0)), J = int(state.range(1)), groups = int(state.range(2));
  const int threads = int(state.range(3));  // 0: all of the machine's
  const bool store = state.range(4) != 0;
  vb::ChildResult r;
  for (auto _ : state) {
    if (!run_case(N, J, groups, threads, store, &r)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.per_sample);
  }
  const auto key = std::make_tuple(N, J, groups, int(store));
  if (threads == 1) one_thread_times()[key] = r.per_sample;
  state.counters["sec_per_sample"] = r.per_sample;
  state.counters["per_ZtZ"] = r.per_sample / r.extra;
  state.counters["peak_MiB"] = vb::mebibytes(r.peak_kb);
  state.counters["threads"] = threads > 0 ? threads : double(std::thread::hardware_concurrency());
  const auto one = one_thread_times().find(key);
  if (threads != 1 && one != one_thread_times().end() && r.per_sample > 0)
    state.counters["speedup"] = one->second / r.per_sample;
}

void cases(benchmark::internal::Benchmark* b) {
  for (int N : {300, 3000, 30000})
    for (int J : {20, 40})
      for (int groups : {1, 3})
        for (int threads : {1, 0}) b->Args({N, J, groups, threads, 0});
  // Stored samples take N x JC x samples doubles in each of the caller's
  // seven buffers.
  for (int N : {300, 3000})
    for (int threads : {1, 0}) b->Args({N, 20, 1, threads, 1});
}

BENCHMARK(BM_vorn_mg)
    ->ArgNames({"N", "J", "groups", "threads", "store"})
    ->Apply(cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "vorn_mg"); }
