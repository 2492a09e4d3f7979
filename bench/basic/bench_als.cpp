// Time per ALS fit: the single-group routine at growing sample sizes, and
// the multigroup routine with ten groups, block by block against the dense
// formulation of the same passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "mg_als_calls.h"
#include "mg_als_dense_reference.h"

namespace velmora::testing {
namespace {

constexpr int32_t kJ = 30, kP = 6;

const Model& model(const std::vector<int32_t>& rows) {
  static std::vector<std::pair<std::vector<int32_t>, std::unique_ptr<Model>>> cache;
  for (auto& [key, m] : cache)
    if (key == rows) return *m;
  ModelOptions o;
  o.group_rows = rows;
  o.J = kJ;
  o.P = kP;
  o.seed = 42;
  cache.emplace_back(rows, std::make_unique<Model>());
  make_model(o, *cache.back().second);
  return *cache.back().second;
}

// The start values of every fit; the data are only read by these routines,
// so they are copied once, outside the timing.
void restart(const Model& m, Start& s) {
  copy(m.W, s.W);
  copy(m.A, s.A);
  copy(m.V, s.V);
}

void BM_SingleGroupFit(benchmark::State& state) {
  const Model& m = model({int32_t(state.range(0))});
  double passes = 0;
  Start s(m);
  for (auto _ : state) {
    restart(m, s);
    Fit fit;
    call(Routine::single_group, m, s, 300, 1e-10, fit);
    passes = fit.iterations;
    benchmark::DoNotOptimize(fit.criterion);
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_SingleGroupFit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MultigroupFit(benchmark::State& state) {
  const Model& m = model(std::vector<int32_t>(10, int32_t(state.range(0))));
  double passes = 0;
  Start s(m);
  for (auto _ : state) {
    restart(m, s);
    Fit fit;
    call(Routine::multigroup, m, s, 300, 1e-10, fit);
    passes = fit.iterations;
    benchmark::DoNotOptimize(fit.criterion);
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_MultigroupFit)->Arg(1000)->Unit(benchmark::kMillisecond);

// The full-row variants with ten groups: least-squares imputation with 5%
// of the cells missing, and optimal scaling of one indicator in three.
void BM_FullRowFit(benchmark::State& state) {
  const bool nonmetric = state.range(1) == 1;
  ModelOptions o;
  o.group_rows.assign(10, int32_t(state.range(0)));
  o.J = kJ;
  o.P = kP;
  o.seed = 42;
  if (nonmetric) {
    o.vartype.assign(size_t(kJ), 0);
    for (int32_t j = 0; j < kJ; j += 3) o.vartype[size_t(j)] = j % 2 ? 1 : 2;
  }
  Model m;
  make_model(o, m);
  if (!nonmetric) knock_out(m, 0.05, -999, 2);
  double passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Start s(m);
    state.ResumeTiming();
    Fit fit;
    call(nonmetric ? Routine::nonmetric : Routine::impute, m, s, 300, 1e-10, fit);
    passes = fit.iterations;
    benchmark::DoNotOptimize(fit.criterion);
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_FullRowFit)
    ->ArgNames({"rows_per_group", "nonmetric"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The same five passes (itmax 4, ceps 0) both ways; the ratio is the
// block-wise time over the dense time.
void BM_MultigroupBlockwiseVsDense(benchmark::State& state) {
  const Model& m = model(std::vector<int32_t>(10, int32_t(state.range(0))));
  using clock = std::chrono::steady_clock;
  double blockwise = 0, dense_time = 0;
  for (auto _ : state) {
    Start a(m), b(m);
    Fit fa, fb;
    const auto t0 = clock::now();
    call(Routine::multigroup, m, a, 4, 0, fa);
    const auto t1 = clock::now();
    dense::als(dense::Variant::multigroup, m, b, 4, 0, -999, fb);
    const auto t2 = clock::now();
    blockwise = std::chrono::duration<double>(t1 - t0).count();
    dense_time = std::chrono::duration<double>(t2 - t1).count();
    if (!same_bits(fa.criterion, fb.criterion)) state.SkipWithError("block-wise and dense fits differ");
  }
  state.counters["blockwise_s"] = blockwise;
  state.counters["dense_s"] = dense_time;
  state.counters["ratio"] = blockwise / dense_time;
}
BENCHMARK(BM_MultigroupBlockwiseVsDense)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velmora::testing

BENCHMARK_MAIN();
