// Inputs of whole interaction runs for the driver tests: P components of
// `per` indicators each, the product terms of `pairs` and the paths of
// `paths` (from, to over the components followed by the terms), with data
// in which the last component depends on the others and on their products.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <velmora/runtime/run/engine_inputs.h>

#include "lint_driver.h"
#include "lint_inputs.h"

namespace velmora::testing {

namespace vi = velmora::interaction;
using namespace velmora::runtime;

// Builds the complete input record of an interaction run from a small model description and keeps
// it next to the records and state the run works on. model_inputs turns a LintModel into generated
// data, patterns marked with 99 and run settings. LintRun does this on construction, so a test can
// still change the inputs before it calls go().
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct LintModel {
  int32_t N = 100, P = 3, per = 3;
  std::vector<std::pair<int32_t, int32_t>> pairs{{1, 2}};
  // Numbers are 1-based and the terms follow the P components: with P = 3 the single pair is node
  // 4, so {4, 3} leads from the term into the last component.
  std::vector<std::pair<int32_t, int32_t>> paths{{1, 3}, {2, 3}, {4, 3}};
  uint64_t seed = 4242;
  int32_t J() const { return P * per; }
  int32_t NP() const { return P + int32_t(pairs.size()); }
};

inline void put(DynArrayF64* a, std::vector<int32_t> size, const std::vector<double>& v) {
  copy_matrix(v.data(), size.data(), int32_t(size.size()), a);
}

inline std::vector<double> values(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + element_count(a));
}

// An empty array counts as all zero, and a NaN entry gives false because it compares unequal to 0.
inline bool all_zero(const DynArrayF64* a) {
  for (int64_t k = 0; k < element_count(a); ++k)
    if (a->data[k] != 0) return false;
  return true;
}

inline void model_inputs(const LintModel& m, vi::LintInputs* in, double nbt = 0, double itmax = 300,
                         double ceps = 1e-8) {
  uint64_t s = m.seed;
  auto u = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits over 2^53 give a value in [0, 1) that depends on the seed alone, not on a
    // standard library's distributions.
    return double(s >> 11) / 9007199254740992.0;
  };
  // Three uniforms less 1.5 have mean 0 and variance 1/4, and stay within 1.5 of 0.
  auto normal = [&u] { return u() + u() + u() - 1.5; };
  const int32_t N = m.N, P = m.P, J = m.J(), NP = m.NP(), I = NP - P;
  std::vector<double> Z(size_t(N) * J);
  for (int32_t r = 0; r < N; ++r) {
    std::vector<double> f(static_cast<size_t>(P), 0.0);
    for (int32_t p = 0; p + 1 < P; ++p) f[size_t(p)] = normal();
    double last = 0.5 * normal();
    for (int32_t p = 0; p + 1 < P; ++p) last += 0.4 * f[size_t(p)];
    for (const auto& [a, b] : m.pairs) last += 0.3 * f[size_t(a - 1)] * f[size_t(b - 1)];
    f[size_t(P - 1)] = last;
    for (int32_t j = 0; j < J; ++j) Z[size_t(j) * N + r] = (0.7 + 0.05 * (j % m.per)) * f[size_t(j / m.per)] + 0.4 * normal();
  }
  std::vector<double> W(size_t(J) * P, 0), C(size_t(P) * J, 0), B(size_t(NP) * NP, 0), IA(size_t(I) * 2);
  for (int32_t j = 0; j < J; ++j) {
    W[size_t(j / m.per) * J + j] = 99;
    C[size_t(j) * P + j / m.per] = 99;
  }
  // Column-major with the source as the row: the default path {4, 3} with NP = 4 marks element 2 *
  // 4 + 3 = 11.
  for (const auto& [from, to] : m.paths) B[size_t(to - 1) * NP + from - 1] = 99;
  for (int32_t t = 0; t < I; ++t) {
    IA[size_t(t)] = m.pairs[size_t(t)].first;
    IA[size_t(I + t)] = m.pairs[size_t(t)].second;
  }
  put(in->Z, {N, J}, Z);
  put(in->G, {0, 1}, {});
  put(in->W, {J, P}, W);
  put(in->C, {P, J}, C);
  put(in->B, {NP, NP}, B);
  // Without pairs the array is 0 by 0, not 0 by 2.
  put(in->IA, {I, I > 0 ? 2 : 0}, IA);
  put(in->Loadtype, {1, P}, std::vector<double>(size_t(P), 1));
  put(in->loc_scale, {1, P}, std::vector<double>(size_t(P), 0));
  put(in->lambda_B_grid, {1, 1}, {0});
  put(in->boot_samples, {0, 0, 0}, {});
  in->nbt = nbt;
  in->itmax = itmax;
  in->ceps = ceps;
  in->moption = 0;
  in->missing_value = -9999;
  in->lnorm = 0;
  in->nfold = 5;
  in->ini_flag = 0;
  in->progress_mode = 0;
}

struct LintRun {
  vi::LintInputs in;
  vi::LintRecords rec;
  vi::LintRunState run;
  explicit LintRun(const LintModel& m = {}, double nbt = 0, double itmax = 300, double ceps = 1e-8) {
    model_inputs(m, &in, nbt, itmax, ceps);
  }
  void go() { vi::lint_run(in, rec, run); }
};

}  // namespace velmora::testing
