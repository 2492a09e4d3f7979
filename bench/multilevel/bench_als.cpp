// Time per multilevel fit beside engine_basic's single-group fit (one
// group) and multigroup fit (three groups) on the same data: ten passes each
// (itmax 9, ceps 0), J = 20, P = 4. Both iterate on group cross-products, so
// the ratio should stay flat in N.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "mg_als_calls.h"
#include "ml_als_multilevel.h"
#include "ml_arrays.h"
#include "ml_standardize.h"

namespace velmora::testing {
namespace {

using runtime::elem;

const Model& model(int32_t rows, int32_t groups) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Model>> cache;
  auto& slot = cache[{rows, groups}];
  if (!slot) {
    ModelOptions o;
    o.group_rows.assign(size_t(groups), rows / groups);
    o.J = 20;
    o.P = 4;
    o.seed = 42;
    o.sign_fixing = false;
    slot = std::make_unique<Model>();
    make_model(o, *slot);
  }
  return *slot;
}

// The multilevel layout of the model's first group block, on its raw data
// standardised over the whole sample.
struct Multilevel {
  Holder Z, Wp, Ap, Dp, W, A, D, V, W0, A0, D0, V0, eq, signs, Ca, Ba, dC, dB, F, rs, rc;
  std::vector<double> sizes;
  double K = 0;
  int32_t J = 0, P = 0, C = 0;
  explicit Multilevel(const Model& m) : J(m.J), P(m.P), C(m.C) {
    const int32_t T = J + 3 * P, N = m.N;
    Holder X, raw;
    multilevel::copy_array(m.raw, X);
    multilevel::ml_standardize_data(X, N, Z, raw);
    zeros(Wp, J, P); zeros(W0, J, P); zeros(Ap, P, T); zeros(A0, P, T);
    zeros(Dp, int64_t(C) * T, J + P); zeros(D0, int64_t(C) * T, J + P); zeros(V0, J, J + P);
    for (int32_t j = 0; j < J; ++j) {
      cell(Wp, j, m.component_of(j)) = 99;
      cell(W0, j, m.component_of(j)) = 1;
      cell(V0, j, j) = 1;
      cell(V0, j, J + m.component_of(j)) = 1;
    }
    for (int32_t p = 0; p < P; ++p) {
      for (int32_t c = 0; c < J + P; ++c) {
        const double v = cell(m.lpp, p, c);
        if (v < 1) continue;
        const int32_t col = c < J ? c : J + P + (c - J);
        cell(Ap, p, col) = 99;
        for (int32_t g = 0; g < C; ++g) cell(Dp, g * T + (c < J ? J + p : J + 2 * P + p), c) = 99;
        K += 1;
      }
      cell(Ap, p, J + p) = cell(A0, p, J + p) = 1;
      cell(Ap, p, J + 2 * P + p) = cell(A0, p, J + 2 * P + p) = 1;
      for (int32_t g = 0; g < C; ++g) {
        cell(Dp, g * T + J + P + p, J + p) = cell(D0, g * T + J + P + p, J + p) = 1;
      }
    }
    for (int32_t g = 0; g < C; ++g)
      for (int32_t j = 0; j < J; ++j) cell(Dp, g * T + j, j) = cell(D0, g * T + j, j) = 1;
    zeros(signs, 1, P);
    zeros(eq, 0, 0);
    sizes.assign(m.sizes.begin(), m.sizes.end());
  }
  double fit() {
    multilevel::copy_array(W0, W); multilevel::copy_array(A0, A);
    multilevel::copy_array(D0, D); multilevel::copy_array(V0, V);
    double f = 0, it = 0, imp = 0;
    multilevel::ml_als_multilevel(Z, Wp, Ap, Dp, W, A, D, V, K, eq, J, P, C, sizes.data(), 9, 0,
                                  signs, Ca, Ba, dC, dB, F, &f, rs, rc, &it, &imp);
    return f;
  }
};

void BM_MultilevelFit(benchmark::State& state) {
  const Model& m = model(int32_t(state.range(0)), int32_t(state.range(1)));
  Multilevel ml(m);
  const Routine basic = m.C == 1 ? Routine::single_group : Routine::multigroup;
  using clock = std::chrono::steady_clock;
  double ml_time = 0, basic_time = 0;
  int64_t fits = 0;
  Start sb(m);
  for (auto _ : state) {
    state.PauseTiming();
    copy(m.W, sb.W), copy(m.A, sb.A), copy(m.V, sb.V);
    state.ResumeTiming();
    Fit fb;
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(ml.fit());
    const auto t1 = clock::now();
    call(basic, m, sb, 9, 0, fb);
    const auto t2 = clock::now();
    ml_time += std::chrono::duration<double>(t1 - t0).count();
    basic_time += std::chrono::duration<double>(t2 - t1).count();
    ++fits;
  }
  state.counters["ml_ms"] = 1e3 * ml_time / double(fits);
  state.counters["basic_ms"] = 1e3 * basic_time / double(fits);
  state.counters["ratio"] = ml_time / basic_time;
}
BENCHMARK(BM_MultilevelFit)
    ->ArgNames({"N", "C"})
    ->ArgsProduct({{300, 3000, 30000}, {1, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::testing

BENCHMARK_MAIN();
