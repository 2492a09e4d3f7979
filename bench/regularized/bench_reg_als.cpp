// Time per penalized fit beside engine_basic's multigroup fit on the same
// data: ten passes each (itmax 9, ceps 0), J = 20, P = 4, one and three
// groups, ridge and lasso with every lambda 0.1. The ratio should stay flat
// in N: both iterate on the groups' Cholesky factors.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "reg_als_fixture.h"

namespace velmora::testing {
namespace {

const Model& model(int32_t rows, int32_t groups) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Model>> cache;
  auto& slot = cache[{rows, groups}];
  if (!slot) {
    ModelOptions o;
    o.group_rows.assign(size_t(groups), rows / groups);
    o.J = 20;
    o.P = 4;
    o.seed = 42;
    slot = std::make_unique<Model>();
    make_model(o, *slot);
  }
  return *slot;
}

void BM_PenalizedFit(benchmark::State& state) {
  const Model& m = model(int32_t(state.range(0)), int32_t(state.range(1)));
  const Penalties pen{double(state.range(2)), 0.1, 0.1, 0.1};
  using clock = std::chrono::steady_clock;
  double reg_time = 0, basic_time = 0;
  int64_t fits = 0;
  Start sr = reg_start(m), sb(m);
  for (auto _ : state) {
    state.PauseTiming();
    copy(m.W, sr.W), copy(m.A, sr.A), copy(m.V, sr.V);
    copy(m.W, sb.W), copy(m.A, sb.A), copy(m.V, sb.V);
    state.ResumeTiming();
    Fit fr, fb;
    const auto t0 = clock::now();
    call_penalized(m, sr.Z, sr, 9, 0, pen, fr);
    const auto t1 = clock::now();
    call(Routine::multigroup, m, sb, 9, 0, fb);
    const auto t2 = clock::now();
    reg_time += std::chrono::duration<double>(t1 - t0).count();
    basic_time += std::chrono::duration<double>(t2 - t1).count();
    ++fits;
    benchmark::DoNotOptimize(fr.criterion);
  }
  state.counters["reg_ms"] = 1e3 * reg_time / double(fits);
  state.counters["basic_ms"] = 1e3 * basic_time / double(fits);
  state.counters["ratio"] = reg_time / basic_time;
}
BENCHMARK(BM_PenalizedFit)
    ->ArgNames({"N", "C", "lnorm"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 3}, {2, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::testing

BENCHMARK_MAIN();
