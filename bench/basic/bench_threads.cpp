// engine_basic's threads against one thread and against processes, each
// case N = 3,000, J = 20, P = 4, one group, every run a whole call (its
// fixed part included):
//   processes     a warm call of eight threads against eight warm
//                 one-thread processes started at once on the same work
//                 (each an eighth of the samples): the processes' time for
//                 the work (the slowest of them) over the threads' time,
//                 their throughput's ratio; target >= 0.9
//   warm_speedup  a warm call of 400 samples, one thread's seconds over
//                 eight threads'; target >= 5
//   first_speedup a fresh process's first call of 200 samples, one
//                 thread's seconds over 4 threads' (target >= 2.4) and
//                 over 8 threads' (target >= 3)
// The compared runs take turns repeat by repeat, so that a change in the
// machine's load falls on all alike. VELMORA_BENCH_REPEATS sets the
// repeats (at least 5); VELMORA_BENCH_SAMPLES the samples of a warm call
// (400 by default, a process's share an eighth of them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

constexpr int kN = 3000, kJ = 20, kEight = 8;

// Wall seconds of one whole call with `samples` samples.
double timed_call(const MgModel& model, int samples) {
  MgOptions o;
  o.dirp = vb::timer_folder();
  o.nbt = samples;
  const auto start = std::chrono::steady_clock::now();
  run_vorn_mg(model, o);
  return vb::seconds_since(start);
}

// A child that warms up with one call, then times one call at each turn;
// its result holds the median and the minimum of the repeats.
vb::Child warm_child(int threads, int samples, std::vector<vb::Child*> others = {}) {
  return vb::start_child(
      [threads, samples] {
        vb::use_threads(threads);
        const MgModel model = make_model(kN, kJ, 4, 1, 3);
        timed_call(model, samples);
        std::vector<double> wall;
        for (int k = 0; k < vb::repeat_count(); ++k) {
          vb::wait_for_turn();
          wall.push_back(timed_call(model, samples));
          vb::end_turn();
        }
        vb::ChildResult r;
        r.set(vb::spread_of(wall));
        return r;
      },
      true, std::move(others));
}

// One turn given to every child at once; false when one died. Each
// child's turn ends when its call does, so this waits for the slowest.
bool give_turns_at_once(std::vector<vb::Child>& children) {
  const char go = 1;
  for (vb::Child& c : children)
    if (c.go < 0 || ::write(c.go, &go, 1) != 1) return false;
  bool ok = true;
  for (vb::Child& c : children) {
    char done = 0;
    ok = ::read(c.done, &done, 1) == 1 && ok;
  }
  return ok;
}

void BM_threads_against_processes(benchmark::State& state) {
  const int samples = vb::sample_count(400);
  const int share = std::max(1, samples / kEight);
  std::vector<double> threads_wall, processes_wall;
  for (auto _ : state) {
    // Eight one-thread children and one child of eight threads, the
    // processes' turn (all at once) and the threads' taking turns.
    std::vector<vb::Child> processes;
    processes.reserve(kEight);
    std::vector<vb::Child*> started;
    for (int k = 0; k < kEight; ++k) {
      processes.push_back(warm_child(1, share, started));
      started.push_back(&processes.back());
    }
    started.clear();
    for (vb::Child& c : processes) started.push_back(&c);
    vb::Child threads = warm_child(kEight, share * kEight, started);
    bool ok = threads.pid >= 0;
    for (vb::Child& c : processes) ok = ok && c.pid >= 0;
    for (int k = 0; ok && k < vb::repeat_count(); ++k) {
      auto t0 = std::chrono::steady_clock::now();
      ok = give_turns_at_once(processes);
      processes_wall.push_back(vb::seconds_since(t0));
      t0 = std::chrono::steady_clock::now();
      ok = ok && vb::give_turn(threads);
      threads_wall.push_back(vb::seconds_since(t0));
    }
    vb::ChildResult r;
    for (vb::Child& c : processes) ok = vb::finish_child(c, &r) && ok;
    ok = vb::finish_child(threads, &r) && ok;
    if (!ok) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(vb::spread_of(threads_wall).median);
  }
  const vb::Spread t = vb::spread_of(threads_wall), p = vb::spread_of(processes_wall);
  state.counters["threads_sec"] = t.median;
  state.counters["processes_sec"] = p.median;
  state.counters["samples"] = share * kEight;
  vb::report_ratio(state, vb::case_name("eight threads against eight processes", {{"N", kN}, {"J", kJ}}),
                   "processes", vb::ratio_of(p, t), 0.9, true);
}

void BM_warm_call(benchmark::State& state) {
  const int samples = vb::sample_count(400);
  std::vector<double> one, eight;
  for (auto _ : state) {
    vb::Child a = warm_child(1, samples);
    vb::Child b = warm_child(kEight, samples, {&a});
    bool ok = a.pid >= 0 && b.pid >= 0;
    for (int k = 0; ok && k < vb::repeat_count(); ++k) ok = vb::give_turn(a) && vb::give_turn(b);
    vb::ChildResult ra, rb;
    ok = vb::finish_child(a, &ra) && ok;
    ok = vb::finish_child(b, &rb) && ok;
    if (!ok) {
      state.SkipWithError("the analysis failed");
      return;
    }
    one = {ra.per_sample_min, ra.per_sample};
    eight = {rb.per_sample_min, rb.per_sample};
    state.SetIterationTime(rb.per_sample);
  }
  state.counters["one_sec"] = one[1];
  state.counters["eight_sec"] = eight[1];
  state.counters["samples"] = samples;
  vb::report_ratio(state, vb::case_name("warm call", {{"N", kN}, {"J", kJ}, {"samples", samples}}),
                   "warm_speedup", vb::ratio_of({one[0], one[1]}, {eight[0], eight[1]}), 5.0, true);
}

// Wall seconds of a fresh child's first call.
bool first_call(int threads, int samples, double* wall) {
  vb::ChildResult r;
  const bool ok = vb::run_in_child(
      [&] {
        vb::use_threads(threads);
        const MgModel model = make_model(kN, kJ, 4, 1, 3);
        vb::ChildResult c;
        c.per_sample = timed_call(model, samples);
        return c;
      },
      &r);
  *wall = r.per_sample;
  return ok;
}

void BM_first_call(benchmark::State& state) {
  const int samples = 200;
  const int counts[] = {1, 4, kEight};
  std::vector<double> wall[3];
  for (auto _ : state) {
    // One fresh child of each thread count in turn, every repeat.
    for (int k = 0; k < vb::repeat_count(); ++k)
      for (int c = 0; c < 3; ++c) {
        double w = 0;
        if (!first_call(counts[c], samples, &w)) {
          state.SkipWithError("the analysis failed");
          return;
        }
        wall[c].push_back(w);
      }
    state.SetIterationTime(vb::spread_of(wall[2]).median);
  }
  const vb::Spread one = vb::spread_of(wall[0]);
  const double targets[] = {0, 2.4, 3.0};
  for (int c = 1; c < 3; ++c) {
    const vb::Spread s = vb::spread_of(wall[c]);
    state.counters["sec_" + std::to_string(counts[c])] = s.median;
    vb::report_ratio(state,
                     vb::case_name("first call", {{"N", kN}, {"J", kJ}, {"samples", samples}, {"threads", counts[c]}}),
                     "first_speedup_" + std::to_string(counts[c]), vb::ratio_of(one, s), targets[c], true);
  }
  state.counters["sec_1"] = one.median;
}

BENCHMARK(BM_threads_against_processes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_warm_call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "threads"); }
