// Loads engine_interaction.so by path and runs whole analyses on
// engine_basic's generated chain models with product terms added, with
// canary-guarded output buffers allocated from the shapes of the interface
// header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <velmora/api/interaction.h>

#include "../support/vorn_mg_library.h"

namespace velmora::interaction::testing {

using basic::testing::MgModel;
using basic::testing::MgOptions;
using basic::testing::MgStoredSamples;

// The outputs come in three groups, ini, table and etc, and call_entry is given their counts in
// the same order. It has to be a compile-time constant because the buffer type below takes it as a
// template argument.
inline constexpr engine_testing::EngineShapes<api::VornLintCounts> kVornLintShapes{
    VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS,
    api::vorn_lint_ini_shape, api::vorn_lint_table_shape, api::vorn_lint_etc_shape};

// The 55 output buffers of one vorn_lint call.
using VornLintBuffers = engine_testing::ShapedBuffers<api::VornLintCounts, kVornLintShapes>;

// A chain model with product terms of component pairs (1-based), each
// term a source of the last component.
struct LintModel {
  MgModel m;
  std::vector<std::pair<int, int>> pairs;
  // Terms are numbered after the components: with 4 components and 2 terms NP is 6, and the terms
  // have the 0-based positions 4 and 5.
  int NP() const { return m.P + int(pairs.size()); }
  // The path pattern over the components and terms, NP x NP.
  std::vector<double> paths() const {
    const int P = m.P, NP = this->NP();
    std::vector<double> B(size_t(NP) * NP, 0);
    // Columns are targets and rows are sources. The copy widens the stride from P to NP: with P =
    // 3 and one term, the path from component 1 to 3 moves from index 6 to index 8.
    for (int to = 0; to < P; ++to)
      for (int from = 0; from < P; ++from) B[size_t(to) * NP + from] = m.B[size_t(to) * P + from];
    // With P = 3 and one term this sets index 2 * 4 + 3 = 11, the last row of the third column.
    // The terms' own columns stay zero, so no path leads into a term.
    for (int t = 0; t < int(pairs.size()); ++t) B[size_t(P - 1) * NP + P + t] = 99;
    return B;
  }
  // The pair list, I x 2.
  std::vector<double> terms() const {
    const size_t I = pairs.size();
    // The first members of all pairs come first, then the second ones: (1, 2) and (2, 3) are
    // stored as 1, 2, 2, 3. At least one cell is kept so that there is an element to point at
    // without pairs; the size passed along then says 0 x 0.
    std::vector<double> IA(std::max<size_t>(2 * I, 1), 0);
    for (size_t t = 0; t < I; ++t) {
      IA[t] = pairs[t].first;
      IA[I + t] = pairs[t].second;
    }
    return IA;
  }
};

// engine_basic's options with the penalty type, the folds and the path grid.
struct LintOptions : MgOptions {
  double lnorm = 0, nfold = 3;
  std::vector<double> grid{0};
};

inline api::VornLintCounts counts_of(const LintModel& lm, const LintOptions& o) {
  const MgModel& m = lm.m;
  const api::VornMgCounts b = basic::testing::counts_of(m, o);
  api::VornLintCounts k;
  k.N = b.N; k.J0 = b.J0; k.J = b.J; k.P = b.P; k.C = b.C; k.nbt = b.nbt;
  k.CANC = b.CANC; k.store_samples = b.store_samples;
  k.I = int64_t(lm.pairs.size());
  k.nl = int64_t(o.grid.size());
  k.PD = 0;
  // Counts the nonzero cells of the widened pattern, so each term adds one: two paths among the
  // components and one term give 3. The minimum of 1 applies to a model without paths.
  for (double v : lm.paths()) k.PD += v != 0;
  if (k.PD == 0) k.PD = 1;
  // Listwise deletion keeps the complete rows only.
  if (o.moption == 1) {
    // The count starts again from zero, replacing the one taken over from b. A row counts once,
    // and only if none of its J cells equals the missing value.
    k.N = 0;
    for (int n = 0; n < m.N; ++n) {
      bool complete = true;
      for (int j = 0; j < m.J; ++j) complete = complete && m.Z[size_t(j) * m.N + n] != o.missing_value;
      k.N += complete;
    }
  }
  return k;
}

inline vorn_lint_fn load_vorn_lint() {
  // The library is loaded at the first call; later calls return the same pointer.
  static vorn_lint_fn fn =
      engine_testing::load_engine_entry<vorn_lint_fn>("engine_interaction.so", VORN_LINT_SYMBOL);
  return fn;
}

// The buffers are sized from the counts on construction, so the counts must be final by then. The
// result stays -1 until the engine has returned.
struct LintCall {
  api::VornLintCounts counts;
  VornLintBuffers out;
  int32_t result = -1;
  explicit LintCall(const api::VornLintCounts& k) : counts(k), out(k) {}
};

inline LintCall run_vorn_lint(const LintModel& lm, const LintOptions& o) {
  const MgModel& m = lm.m;
  LintCall call(counts_of(lm, o));
  const int NP = lm.NP(), I = int(lm.pairs.size());
  // These are named locals because the engine gets bare pointers into them, which must stay valid
  // until the call returns.
  const std::vector<double> B = lm.paths(), IA = lm.terms();
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  // Without groups the declared size is 0 x 1, and one dummy cell stands behind the pointer.
  std::vector<double> G = m.G.empty() ? std::vector<double>(1, 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P}, C_size[2] = {m.P, m.J}, B_size[2] = {NP, NP};
  const int32_t IA_size[2] = {I, I > 0 ? 2 : 0};
  const int32_t P_row[2] = {1, m.P}, grid_size[2] = {1, int32_t(o.grid.size())};
  const double none = 0;
  engine_testing::CallTexts t(o.dirp, o.model_name, m.indicators, m.components);
  engine_testing::SharedBootstrapArgs shared;
  // Storing wins if both options are set. For a reuse run the samples are passed by pointer, so
  // the object behind o.reuse must live through the call.
  if (o.store) {
    shared.store();
  } else if (o.reuse != nullptr) {
    const MgStoredSamples& r = *o.reuse;
    shared.reuse({r.boot.data(), r.boot_raw.data(), r.oob.data(), r.oob_count.data(),
                  r.oob_group_counts.data()},
                 {r.boot_size, r.boot_raw_size, r.oob_size, r.count_size, r.group_size});
  }
  const double* const* s = shared.data;
  const int32_t* const* z = shared.size;
  auto size = [&](const char* name, const int32_t* own) { return basic::testing::size_of(m, name, own); };
  // Every array goes in as data followed by its size. The order is the engine's own parameter
  // order, and swapping two pairs of the same types would still compile.
  call.result = engine_testing::call_entry<VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS,
                                           VORN_LINT_ETC_OUTPUTS>(
      load_vorn_lint(), call.out, m.Z.data(), Z_size, G.data(), size("G", G_size), m.W.data(),
      size("W", W_size), m.C.data(), size("C", C_size), B.data(), size("B", B_size), IA.data(),
      IA_size, m.Loadtype.data(), size("Loadtype", P_row), o.grid.empty() ? &none : o.grid.data(),
      grid_size, m.loc_scale.data(), P_row, o.nbt, o.itmax, o.ceps, o.moption, o.missing_value,
      o.lnorm, o.ini_flag, o.progress_mode, o.nfold, t.dirp.data(), t.dirp_size, t.nmdl.data(),
      t.nmdl_size, t.nz.data(), t.nz_size, t.nr.data(), t.nr_size, s[0], z[0], s[1], z[1], s[2],
      z[2], s[3], z[3], s[4], z[4]);
  return call;
}

// The samples a store run left, from the EtcOutputs positions of the
// shared-bootstrap arrays.
inline MgStoredSamples stored_samples(LintCall& c) {
  MgStoredSamples s;
  const int64_t N = c.counts.N, JC = c.counts.J0 * c.counts.C, EST = c.counts.nbt;
  // One sample is N rows by J0 * C columns. With N = 100, J0 = 9, C = 2 and 50 samples this makes
  // 100 * 18 * 50 = 90000 values in each of the three large arrays.
  const int64_t n3 = N * JC * EST;
  const int* at = api::vorn_lint_stored_sample_positions;
  // The values are copied, so the result can outlive the call's buffers and be handed to a later
  // run through the reuse option.
  s.boot.assign(c.out.etc(at[0]), c.out.etc(at[0]) + n3);
  s.boot_raw.assign(c.out.etc(at[1]), c.out.etc(at[1]) + n3);
  s.oob.assign(c.out.etc(at[2]), c.out.etc(at[2]) + n3);
  s.oob_count.assign(c.out.etc(at[3]), c.out.etc(at[3]) + EST);
  s.oob_group_counts.assign(c.out.etc(at[4]), c.out.etc(at[4]) + c.counts.C * EST);
  for (int32_t* z : {s.boot_size, s.boot_raw_size, s.oob_size}) {
    z[0] = int32_t(N); z[1] = int32_t(JC); z[2] = int32_t(EST);
  }
  // The counts have one entry per sample, the group counts one row per group and one column per
  // sample, in line with the lengths copied above.
  s.count_size[0] = int32_t(EST); s.count_size[1] = 1;
  s.group_size[0] = int32_t(c.counts.C); s.group_size[1] = int32_t(EST);
  return s;
}

}  // namespace velmora::interaction::testing
