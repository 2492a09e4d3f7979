// Time per multilevel fit beside engine_basic's single-group fit (one
// group) and multigroup fit (three groups) on the same data: ten passes each
// (itmax 9, ceps 0), J = 20, P = 4. Both iterate on group cross-products, so
// the ratio should stay flat in N.
//
// Before the timings it counts the allocations of one fit at J = 60, P = 6,
// C = 99, with a fresh and with a kept working state, and prints the largest
// one and the peak of bytes in use beside (K C)^2 doubles, the size of the
// dense projector the fit must not form.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "mg_als_calls.h"
#include "ml_als_multilevel.h"
#include "ml_arrays.h"
#include "ml_standardize.h"

// Every allocation of the process passes through these three (operator
// new calls malloc); they count while `counting` is set.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
struct AllocationCount {
  std::atomic<bool> counting{false};
  std::atomic<int64_t> calls{0}, largest{0}, live{0}, peak{0};
  void start() {
    calls = 0, largest = 0, live = 0, peak = 0;
    counting = true;
  }
  void add(void* p, size_t asked) {
    if (!counting || p == nullptr) return;
    ++calls;
    int64_t prev = largest.load();
    while (int64_t(asked) > prev && !largest.compare_exchange_weak(prev, int64_t(asked))) {
    }
    const int64_t now = live += int64_t(malloc_usable_size(p));
    prev = peak.load();
    while (now > prev && !peak.compare_exchange_weak(prev, now)) {
    }
  }
  void remove(void* p) {
    if (counting && p != nullptr) live -= int64_t(malloc_usable_size(p));
  }
};
AllocationCount allocations;
}  // namespace

extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  allocations.add(p, n);
  return p;
}
extern "C" void* calloc(size_t k, size_t n) {
  void* p = __libc_calloc(k, n);
  allocations.add(p, k * n);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  allocations.remove(old);
  void* p = __libc_realloc(old, n);
  allocations.add(p, n);
  return p;
}
extern "C" void free(void* p) {
  allocations.remove(p);
  __libc_free(p);
}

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
  multilevel::MlAlsWork work;
  // groups > 0 splits the model's rows into that many groups of (nearly)
  // equal size instead of the model's own.
  explicit Multilevel(const Model& m, int32_t groups = 0) : J(m.J), P(m.P), C(groups > 0 ? groups : m.C) {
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
    if (groups > 0) {
      sizes.assign(size_t(C), double(N / C));
      sizes.back() += double(N % C);
    } else {
      sizes.assign(m.sizes.begin(), m.sizes.end());
    }
  }
  // kept: with the working state of the previous fit.
  double fit(bool kept = false) {
    multilevel::copy_array(W0, W); multilevel::copy_array(A0, A);
    multilevel::copy_array(D0, D); multilevel::copy_array(V0, V);
    double f = 0, it = 0, imp = 0;
    multilevel::ml_als_multilevel(Z, Wp, Ap, Dp, W, A, D, V, K, eq, J, P, C, sizes.data(), 9, 0,
                                  signs, Ca, Ba, dC, dB, F, &f, rs, rc, &it, &imp,
                                  kept ? &work : nullptr);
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

// One fit at J = 60, P = 6 over 99 groups of 30 rows (the model is drawn as
// one group; only the multilevel layout splits it).
void report_allocations() {
  ModelOptions o;
  o.group_rows = {99 * 30};
  o.J = 60;
  o.P = 6;
  o.seed = 7;
  o.sign_fixing = false;
  Model m;
  make_model(o, m);
  Multilevel ml(m, 99);
  ml.fit(true);  // the output records and the working state take their shapes
  const double KC = ml.K * ml.C, dense = 8.0 * KC * KC;
  std::printf("One fit at J = %d, P = %d, C = %d (K = %g); (K C)^2 doubles are %.0f bytes.\n", ml.J,
              ml.P, ml.C, ml.K, dense);
  for (const bool kept : {false, true}) {
    allocations.start();
    ml.fit(kept);
    allocations.counting = false;
    std::printf(
        "  %s: %lld allocations, the largest %lld bytes, at most %lld bytes in use at once "
        "(%.2g of (K C)^2 doubles).\n",
        kept ? "kept working state" : "fresh working state", (long long)allocations.calls.load(),
        (long long)allocations.largest.load(), (long long)allocations.peak.load(),
        double(allocations.peak.load()) / dense);
  }
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  velmora::testing::report_allocations();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
