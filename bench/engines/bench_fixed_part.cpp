// What a run of each engine pays once, against what one more bootstrap
// sample costs: the fixed part (a whole call without samples, set-up,
// observed sample, quality measures, report and output copy) over one
// sample, on one thread, at N = 3,000 and 30,000. A short run waits for the
// fixed part, so it should cost no more than 20 samples.
//
// Each case runs in a child of its own on the comparison benchmarks' data
// (J = 20, P = 4; engine_multilevel three groups, the others one). After a
// warm-up, every repeat times a call without samples and the two runs that
// give one sample's marginal cost as the other benchmarks take it (both
// start their workers; the difference over the difference of the counts).
// Counters (medians; `_min` the fastest):
//   fixed_ms         the warm call without samples
//   fixed_minflt     its minor page faults (memory new to the call)
//   fixed_sys_ms     its system time (mostly those faults)
//   sample_ms        one bootstrap sample
//   fixed_per_sample fixed_ms / sample_ms; target <= 20
// The first-call rows time the same call without samples as the first of
// fresh processes (the engine loaded before the clock starts, nothing warm):
// first_ms, first_minflt,
// first_sys_ms, and first_per_sample over the warm rows' sample_ms.
// The baseline rows time engine_basic's warm call without samples against
// the build in $VELMORA_BASELINE_FUNC_DIR (skipped without it), the two in
// children taking turns: fixed_ms, baseline_fixed_ms and their ratio
// fixed_per_baseline; target <= 0.5.
// The all-threads rows time a warm call of 4 samples per thread at
// N = 30,000 on all threads, every worker started, its caller's buffers
// fresh: call_ms, call_sys_ms (system time of the call, all threads) and
// call_minflt (minor page faults: memory new to the call), medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_child.h"
#include "vorn_lint_library.h"
#include "vorn_mg_ho2_library.h"
#include "vorn_multilevel_library.h"
#include "vorn_reg_library.h"

namespace {

namespace vb = velmora::bench;
namespace bt = velmora::basic::testing;
namespace lt = velmora::interaction::testing;
namespace rt = velmora::regularized::testing;
namespace ht = velmora::higher_order::testing;
namespace mt = velmora::multilevel::testing;

enum Engine { kBasic, kInteraction, kRegularized, kHigherOrder, kMultilevel };
const char* const kEngineNames[] = {"basic", "interaction", "regularized", "higher_order", "multilevel"};
constexpr double kTarget = 20;

// The engine's whole analysis with R samples, on the comparison benchmarks'
// model, its report written as Main asks for it.
struct Analysis {
  Engine engine;
  bt::MgModel basic;
  lt::LintModel lint;
  ht::Ho2Model ho2;

  Analysis(Engine e, int N) : engine(e) {
    if (e == kInteraction) {
      lint = {bt::make_model(N, 20, 4, 1, 3), {{1, 2}, {2, 3}}};
    } else if (e == kHigherOrder) {
      ho2 = ht::make_ho2_model(N, 4, 1, 5, 1);
    } else {
      basic = bt::make_model(N, 20, 4, e == kMultilevel ? 3 : 1, 3);
    }
  }

  // Loads the engine module, as a caller does once before its first call.
  void load() const {
    if (engine == kBasic) bt::load_vorn_mg();
    if (engine == kInteraction) lt::load_vorn_lint();
    if (engine == kRegularized) rt::load_vorn_reg();
    if (engine == kHigherOrder) ht::load_vorn_mg_ho2();
    if (engine == kMultilevel) mt::load_vorn_multilevel();
  }

  void run(int R) const {
    // The options every engine shares, on top of its own.
    auto with = [&](auto o) {
      o.nbt = R;
      o.dirp = vb::timer_folder();
      return o;
    };
    if (engine == kBasic) bt::run_vorn_mg(basic, with(bt::MgOptions{}));
    if (engine == kHigherOrder) ht::run_vorn_mg_ho2(ho2, with(ht::Ho2Options{}));
    if (engine == kInteraction) {
      lt::LintOptions o = with(lt::LintOptions{});
      o.lnorm = 2;
      o.grid = {0.1};
      lt::run_vorn_lint(lint, o);
    }
    if (engine == kRegularized) {
      rt::RegOptions o = with(rt::RegOptions{});
      o.lnorm = 2;
      o.grid_W = o.grid_C = o.grid_B = {0.1};
      rt::run_vorn_reg(basic, o);
    }
    if (engine == kMultilevel) {
      mt::MlOptions o = with(mt::MlOptions{});
      o.progress_mode = 1;
      mt::run_vorn_multilevel(basic, o);
    }
  }
};

struct Timed {
  double wall = 0, sys = 0, minflt = 0;
};
Timed timed_run(const Analysis& a, int R) {
  const vb::RunUsage u0 = vb::run_usage_now();
  a.run(R);
  const vb::RunUsage u1 = vb::run_usage_now();
  return {u1.wall - u0.wall, u1.sys - u0.sys, double(u1.minflt - u0.minflt)};
}

// The result's figures in the child's spare slots.
enum Slot { kFixedMin, kFixedMedian, kFixedFaults, kFixedSys };

vb::ChildResult measure_warm(Engine e, int N) {
  vb::use_threads(1);
  const Analysis a(e, N);
  vb::SampleCounts n = vb::steady_samples(vb::samples_for(N), 1);
  std::vector<double> fixed, faults, sys, low, high;
  for (int k = 0; k <= vb::repeat_count(); ++k) {
    const Timed f = timed_run(a, 0), l = timed_run(a, n.low), h = timed_run(a, n.high);
    if (k == 0) {
      n = vb::widened(n, l.wall, h.wall);
      continue;
    }
    fixed.push_back(f.wall);
    faults.push_back(f.minflt);
    sys.push_back(f.sys);
    low.push_back(l.wall);
    high.push_back(h.wall);
  }
  const double d = double(std::max(1, n.difference()));
  const vb::Spread f = vb::spread_of(fixed), l = vb::spread_of(low), h = vb::spread_of(high);
  vb::ChildResult r;
  r.set({std::max(0.0, h.min - l.min) / d, std::max(0.0, h.median - l.median) / d});
  r.more[kFixedMin] = f.min;
  r.more[kFixedMedian] = f.median;
  r.more[kFixedFaults] = vb::spread_of(faults).median;
  r.more[kFixedSys] = vb::spread_of(sys).median;
  r.repeat.samples = n.difference();
  return r;
}

std::map<std::pair<int, int>, vb::Spread>& sample_seconds() {
  static std::map<std::pair<int, int>, vb::Spread> s;
  return s;
}

std::string name_of(const char* what, Engine e, int N) {
  return vb::case_name(std::string(what) + " " + kEngineNames[e], {{"N", N}});
}

void BM_fixed_part(benchmark::State& state) {
  const Engine e = Engine(state.range(0));
  const int N = int(state.range(1));
  vb::ChildResult r;
  for (auto _ : state) {
    if (!vb::run_in_child([&] { return measure_warm(e, N); }, &r)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.more[kFixedMedian]);
  }
  const vb::Spread fixed{r.more[kFixedMin], r.more[kFixedMedian]};
  sample_seconds()[{e, N}] = r.spread();
  state.counters["fixed_ms"] = 1e3 * fixed.median;
  state.counters["fixed_ms_min"] = 1e3 * fixed.min;
  state.counters["fixed_minflt"] = r.more[kFixedFaults];
  state.counters["fixed_sys_ms"] = 1e3 * r.more[kFixedSys];
  state.counters["sample_ms"] = 1e3 * r.per_sample;
  state.counters["sample_ms_min"] = 1e3 * r.per_sample_min;
  state.counters["samples"] = r.repeat.samples;
  state.counters["peak_MiB"] = vb::mebibytes(r.peak_kb);
  vb::report_ratio(state, name_of("fixed part", e, N), "fixed_per_sample", vb::ratio_of(fixed, r.spread()),
                   kTarget);
}

// engine_basic's warm call without samples against the same call of the
// build in $VELMORA_BASELINE_FUNC_DIR: each in a child of its own, the
// children taking turns repeat by repeat, every turn a few calls.
constexpr double kBaselineTarget = 0.5;

auto fixed_call_job(int N, bool baseline) {
  return [=] {
    if (baseline) ::setenv("VELMORA_FUNC_DIR", std::getenv("VELMORA_BASELINE_FUNC_DIR"), 1);
    else ::unsetenv("VELMORA_FUNC_DIR");
    vb::use_threads(1);
    const Analysis a(kBasic, N);
    const int calls = N <= 3000 ? 20 : 4;
    std::vector<double> wall;
    for (int k = 0; k <= vb::repeat_count(); ++k) {
      vb::wait_for_turn();
      for (int c = 0; c < calls; ++c) {
        const Timed t = timed_run(a, 0);
        if (k > 0) wall.push_back(t.wall);
      }
      vb::end_turn();
    }
    vb::ChildResult r;
    r.set(vb::spread_of(wall));
    return r;
  };
}

void BM_fixed_against_baseline(benchmark::State& state) {
  const int N = int(state.range(0));
  if (std::getenv("VELMORA_BASELINE_FUNC_DIR") == nullptr) {
    state.SkipWithError("VELMORA_BASELINE_FUNC_DIR names no baseline");
    return;
  }
  vb::ChildResult now, before;
  for (auto _ : state) {
    if (!vb::run_in_children_taking_turns(fixed_call_job(N, false), fixed_call_job(N, true), &now, &before)) {
      state.SkipWithError("an analysis failed");
      return;
    }
    state.SetIterationTime(now.per_sample);
  }
  state.counters["fixed_ms"] = 1e3 * now.per_sample;
  state.counters["fixed_ms_min"] = 1e3 * now.per_sample_min;
  state.counters["baseline_fixed_ms"] = 1e3 * before.per_sample;
  vb::report_ratio(state, name_of("fixed part against baseline", kBasic, N), "fixed_per_baseline",
                   vb::ratio_of(now.spread(), before.spread()), kBaselineTarget);
}

// The first call of fresh processes, one child each repeat.
void BM_first_call(benchmark::State& state) {
  const Engine e = Engine(state.range(0));
  const int N = int(state.range(1));
  std::vector<double> wall, faults, sys;
  for (auto _ : state) {
    for (int k = 0; k < vb::repeat_count(); ++k) {
      vb::ChildResult r;
      const bool ok = vb::run_in_child(
          [&] {
            vb::use_threads(1);
            const Analysis a(e, N);
            a.load();
            const Timed t = timed_run(a, 0);
            vb::ChildResult c;
            c.more[0] = t.wall;
            c.more[1] = t.minflt;
            c.more[2] = t.sys;
            return c;
          },
          &r);
      if (!ok) {
        state.SkipWithError("the analysis failed");
        return;
      }
      wall.push_back(r.more[0]);
      faults.push_back(r.more[1]);
      sys.push_back(r.more[2]);
    }
    state.SetIterationTime(vb::spread_of(wall).median);
  }
  const vb::Spread w = vb::spread_of(wall);
  state.counters["first_ms"] = 1e3 * w.median;
  state.counters["first_ms_min"] = 1e3 * w.min;
  state.counters["first_minflt"] = vb::spread_of(faults).median;
  state.counters["first_sys_ms"] = 1e3 * vb::spread_of(sys).median;
  const auto sample = sample_seconds().find({e, N});
  if (sample != sample_seconds().end())
    vb::report_ratio(state, name_of("first call", e, N), "first_per_sample", vb::ratio_of(w, sample->second),
                     kTarget);
}

// A warm call on all threads, repeated in one child.
void BM_all_threads_call(benchmark::State& state) {
  const Engine e = Engine(state.range(0));
  const int N = int(state.range(1));
  vb::ChildResult r;
  for (auto _ : state) {
    const bool ok = vb::run_in_child(
        [&] {
          vb::use_threads(0);
          const Analysis a(e, N);
          const int samples = 4 * int(std::max(1u, std::thread::hardware_concurrency()));
          std::vector<double> wall, sys, faults;
          for (int k = 0; k <= vb::repeat_count(); ++k) {
            const Timed t = timed_run(a, samples);
            if (k == 0) continue;  // loading and the first touches
            wall.push_back(t.wall);
            sys.push_back(t.sys);
            faults.push_back(t.minflt);
          }
          vb::ChildResult c;
          c.more[0] = vb::spread_of(wall).median;
          c.more[1] = vb::spread_of(wall).min;
          c.more[2] = vb::spread_of(sys).median;
          c.more[3] = vb::spread_of(faults).median;
          c.more[4] = samples;
          return c;
        },
        &r);
    if (!ok) {
      state.SkipWithError("the analysis failed");
      return;
    }
    state.SetIterationTime(r.more[0]);
  }
  state.counters["call_ms"] = 1e3 * r.more[0];
  state.counters["call_ms_min"] = 1e3 * r.more[1];
  state.counters["call_sys_ms"] = 1e3 * r.more[2];
  state.counters["call_minflt"] = r.more[3];
  state.counters["samples"] = r.more[4];
  state.counters["peak_MiB"] = vb::mebibytes(r.peak_kb);
}

void engine_cases(benchmark::internal::Benchmark* b) {
  for (int e = kBasic; e <= kMultilevel; ++e)
    for (int N : {3000, 30000}) b->Args({e, N});
}

BENCHMARK(BM_fixed_part)
    ->ArgNames({"engine", "N"})
    ->Apply(engine_cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_against_baseline)
    ->ArgNames({"N"})
    ->Args({3000})->Args({30000})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_call)
    ->ArgNames({"engine", "N"})
    ->Apply(engine_cases)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_all_threads_call)
    ->ArgNames({"engine", "N"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int e = kBasic; e <= kMultilevel; ++e) b->Args({e, 30000});
    })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv, "fixed_part"); }
