// Time per ALS iteration of one observed-sample fit with a second-order
// component, beside engine_basic's fit of the four first-order components on
// the same data: continuous data, least-squares imputation with 5% of the
// cells missing, and optimal scaling of every third indicator (ordinal).
#include <benchmark/benchmark.h>

#include <chrono>

#include "ho2_als_fixture.h"

namespace velmora::testing {
namespace {

enum Variant : int64_t { kContinuous = 0, kImpute = 1, kNonmetric = 2 };

// Values other than kImpute and kNonmetric, kContinuous among them, fall through to the multigroup
// routine.
Routine routine_of(int64_t v) {
  return v == kImpute ? Routine::impute : v == kNonmetric ? Routine::nonmetric : Routine::multigroup;
}

Ho2Model model_of(int64_t variant) {
  Ho2Options o;
  o.base.group_rows = {1000, 1000, 1000};
  o.base.J = 20;
  o.base.P = 4;
  o.base.seed = 42;
  if (variant == kNonmetric) {
    o.base.vartype.assign(20, 0);
    // Marks j = 0, 3, ..., 18, so seven of the 20 indicators get type 2 and the other 13 keep 0.
    for (int32_t j = 0; j < 20; j += 3) o.base.vartype[size_t(j)] = 2;
  }
  o.members = {{0, 1, 2}};
  Ho2Model m;
  make_ho2_model(o, m);
  // Has to follow make_ho2_model, which fills m; both fits read m.base, so they meet the same
  // missing cells.
  if (variant == kImpute) knock_out(m.base, 0.05, -999.0, 5);
  return m;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Ho2Fit(benchmark::State& state) {
  const int64_t variant = state.range(0);
  const Routine r = routine_of(variant);
  const Ho2Model m = model_of(variant);
  double ho2_per_it = 0, basic_per_it = 0, ho2_it = 0, basic_it = 0;
  for (auto _ : state) {
    // Start and result objects are new in each pass and built before the clock is read, which
    // keeps their construction out of the time.
    Ho2Start s(m);
    Ho2Fit fit;
    auto t0 = std::chrono::steady_clock::now();
    ho2_call(r, m, s, 300, 1e-10, fit);
    const double ho2_time = seconds_since(t0);
    // Only the second-order fit counts as the benchmark's time; the basic fit below runs in the
    // same pass but reaches the counters alone.
    state.SetIterationTime(ho2_time);

    Start b(m.base);
    Fit one;
    t0 = std::chrono::steady_clock::now();
    call(r, m.base, b, 300, 1e-10, one);
    const double basic_time = seconds_since(t0);
    benchmark::DoNotOptimize(fit.f + one.criterion);

    ho2_it = fit.it;
    basic_it = one.iterations;
    // Overwritten in each pass, so the counters show the last one. The floor of 1 avoids dividing
    // by zero: 0.03 s over 15 iterations gives 0.002 s, reported as 2 ms.
    ho2_per_it = ho2_time / std::max(fit.it, 1.0);
    basic_per_it = basic_time / std::max(one.iterations, 1.0);
  }
  state.counters["ho2_iterations"] = ho2_it;
  state.counters["basic_iterations"] = basic_it;
  state.counters["ho2_ms_per_iteration"] = 1e3 * ho2_per_it;
  state.counters["basic_ms_per_iteration"] = 1e3 * basic_per_it;
  state.counters["ratio"] = ho2_per_it / basic_per_it;
}
BENCHMARK(BM_Ho2Fit)
    ->ArgName("variant")
    ->Arg(kContinuous)
    ->Arg(kImpute)
    ->Arg(kNonmetric)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::testing

BENCHMARK_MAIN();
