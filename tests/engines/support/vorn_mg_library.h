// Loads func/engine_basic.so by path through the interface header and runs
// whole analyses on generated models, with canary-guarded output buffers
// allocated from the shared shape definition. The models, options and counts
// serve every engine whose inputs are vorn_mg's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <velmora/api/vorn_mg.h>
#include <velmora/api/vorn_mg_shapes.h>

#include "call_inputs.h"
#include "engine_buffers.h"
#include "engine_library.h"

namespace velmora::basic::testing {

using engine_testing::kCanaryBits;
using engine_testing::kCanaryElements;
using engine_testing::name_text;

inline constexpr engine_testing::EngineShapes<api::VornMgCounts> kVornMgShapes{
    VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS,
    api::vorn_mg_ini_shape, api::vorn_mg_table_shape, api::vorn_mg_etc_shape};

// The 53 output buffers of one vorn_mg call.
using VornMgBuffers = engine_testing::ShapedBuffers<api::VornMgCounts, kVornMgShapes>;

// One model as the caller passes it: column-major matrices.
struct MgModel {
  int N = 0, J = 0, P = 0;
  std::vector<double> Z, G;  // G empty: no grouping variable
  std::vector<double> W, C, B, Loadtype, Vartype, loc_scale;
  std::vector<std::string> indicators, components;
  // Size pairs passed in place of the model's own ("W", "C", "B",
  // "Loadtype", "Vartype", "G"): inputs that do not fit one another.
  std::map<std::string, std::array<int32_t, 2>> sizes;

  int groups() const { return engine_testing::group_count(G); }
};

// The size pair a call passes for input `name`: the model's own (`own`)
// unless the model (any with MgModel's `sizes`) announces another.
template <class Model>
const int32_t* size_of(const Model& m, const char* name, const int32_t* own) {
  const auto it = m.sizes.find(name);
  return it == m.sizes.end() ? own : it->second.data();
}

// A chain of P components eta1 -> eta2 -> ..., J / P indicators each,
// generated from latent scores with noise; groups take turns over the rows.
inline MgModel make_model(int N, int J, int P, int groups, unsigned seed = 7) {
  MgModel m;
  m.N = N; m.J = J; m.P = P;
  m.Z.assign(size_t(N) * J, 0);
  m.W.assign(size_t(J) * P, 0);
  m.C.assign(size_t(P) * J, 0);
  m.B.assign(size_t(P) * P, 0);
  m.Loadtype.assign(P, 1);
  m.Vartype.assign(J, 0);
  m.loc_scale.assign(P, 0);
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  const int per = J / P;
  auto component_of = [&](int j) { return std::min(j / per, P - 1); };
  for (int j = 0; j < J; ++j) {
    m.W[size_t(component_of(j)) * J + j] = 99;
    m.C[size_t(j) * P + component_of(j)] = 99;
  }
  for (int p = 0; p + 1 < P; ++p) m.B[size_t(p + 1) * P + p] = 99;  // p -> p + 1
  for (int n = 0; n < N; ++n) {
    std::vector<double> eta(P);
    for (int p = 0; p < P; ++p) eta[p] = (p == 0 ? 0 : 0.6 * eta[p - 1]) + normal(gen);
    for (int j = 0; j < J; ++j)
      m.Z[size_t(j) * N + n] = (0.8 + 0.05 * (j % 3)) * eta[component_of(j)] + 0.6 * normal(gen);
  }
  if (groups > 1) {
    m.G.resize(N);
    for (int n = 0; n < N; ++n) m.G[n] = 1 + n % groups;
  }
  for (int j = 0; j < J; ++j) m.indicators.push_back("x" + std::to_string(j + 1));
  for (int p = 0; p < P; ++p) m.components.push_back("eta" + std::to_string(p + 1));
  return m;
}

// Shared bootstrap arrays of a chain head: the samples a store run left.
struct MgStoredSamples {
  std::vector<double> boot, boot_raw, oob, oob_count, oob_group_counts;
  int32_t boot_size[3]{}, boot_raw_size[3]{}, oob_size[3]{}, count_size[2]{}, group_size[2]{};
};

// A chain head's draws as a replay is handed them: N x samples x 1.
struct MgGivenDraws {
  std::vector<double> positions;
  int32_t size[3]{};
};

struct MgOptions {
  double nbt = 0, itmax = 100, ceps = 1e-5, moption = 0, missing_value = -9999, ini_flag = 0;
  double progress_mode = 1;
  std::string dirp;        // timer folder
  std::string model_name;  // empty: the engine names it M01
  bool store = false;      // store this run's samples
  const MgStoredSamples* reuse = nullptr;  // reuse a store run's samples
  bool store_draws = false;                // keep each sample's draw alone
  const MgGivenDraws* replay = nullptr;    // replay a head's draws
  // The caller's group count in place of the model's: Main counts none in
  // a group column of no rows.
  int counted_groups = -1;
};

// Caller-side counts of a model, as Main derives them.
inline api::VornMgCounts counts_of(const MgModel& m, const MgOptions& o) {
  api::VornMgCounts k;
  k.N = m.N; k.J0 = m.J; k.P = m.P; k.C = o.counted_groups >= 0 ? o.counted_groups : m.groups();
  k.nbt = o.reuse ? int64_t(o.reuse->boot_size[2]) : o.replay ? int64_t(o.replay->size[1]) : api::bootstrap_count(o.nbt);
  k.J = 0;
  for (double w : m.W) k.J += w == 99;
  k.CANC = 0;
  for (int p = 0; p < m.P; ++p)
    if (m.Loadtype[p] == 1)
      for (int j = 0; j < m.J; ++j) k.CANC += m.C[size_t(j) * m.P + p] != 0;
  if (k.CANC == 0) k.CANC = 1;
  k.PD = 0;
  for (double b : m.B) k.PD += b != 0;
  if (k.PD == 0) k.PD = 1;
  k.store_samples = o.store;
  k.store_draws = o.store_draws;
  return k;
}

// The shared-bootstrap arguments of a run: stored, reused or neither.
inline void share_samples(const MgOptions& o, engine_testing::SharedBootstrapArgs* shared) {
  if (o.store) {
    shared->store();
  } else if (o.store_draws) {
    shared->store_draws();
  } else if (o.replay != nullptr) {
    shared->replay_draws(o.replay->positions.data(), o.replay->size);
  } else if (o.reuse != nullptr) {
    const MgStoredSamples& r = *o.reuse;
    shared->reuse({r.boot.data(), r.boot_raw.data(), r.oob.data(), r.oob_count.data(),
                   r.oob_group_counts.data()},
                  {r.boot_size, r.boot_raw_size, r.oob_size, r.count_size, r.group_size});
  }
}

// The samples a store run left in the five EtcOutputs positions `at` of
// the shared arrays, as a chain head hands them to the next model: N rows,
// JC columns, EST samples of C groups.
template <class Buffers>
MgStoredSamples stored_samples_at(Buffers& out, int64_t N, int64_t JC, int64_t EST, int64_t C,
                                  const int (&at)[5]) {
  MgStoredSamples s;
  const int64_t n3 = N * JC * EST;
  s.boot.assign(out.etc(at[0]), out.etc(at[0]) + n3);
  s.boot_raw.assign(out.etc(at[1]), out.etc(at[1]) + n3);
  s.oob.assign(out.etc(at[2]), out.etc(at[2]) + n3);
  s.oob_count.assign(out.etc(at[3]), out.etc(at[3]) + EST);
  s.oob_group_counts.assign(out.etc(at[4]), out.etc(at[4]) + C * EST);
  for (int32_t* z : {s.boot_size, s.boot_raw_size, s.oob_size}) {
    z[0] = int32_t(N); z[1] = int32_t(JC); z[2] = int32_t(EST);
  }
  s.count_size[0] = int32_t(EST); s.count_size[1] = 1;
  s.group_size[0] = int32_t(C); s.group_size[1] = int32_t(EST);
  return s;
}

// The engine module, loaded once per process and never unloaded.
inline vorn_mg_fn load_vorn_mg() {
  static vorn_mg_fn fn =
      engine_testing::load_engine_entry<vorn_mg_fn>("engine_basic.so", VORN_MG_SYMBOL);
  return fn;
}

// One call with everything it passed and received.
struct MgCall {
  api::VornMgCounts counts;
  VornMgBuffers out;
  int32_t result = 0;
  std::string nz, nr;  // the name texts after the call (split in place)
  explicit MgCall(const api::VornMgCounts& k) : counts(k), out(k) {}
};

// Calls vorn_mg once into `call`, whose zero-filled buffers were made for
// counts_of(m, o), with one-element shared-bootstrap dummies unless storing
// or reusing.
inline void run_vorn_mg_into(const MgModel& m, const MgOptions& o, MgCall& call) {
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  std::vector<double> G = m.G.empty() ? std::vector<double>(std::max(m.N, 1), 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P}, C_size[2] = {m.P, m.J}, B_size[2] = {m.P, m.P};
  const int32_t P_row[2] = {1, m.P}, J_row[2] = {1, m.J};
  auto size_of = [&](const char* name, const int32_t* own) { return testing::size_of(m, name, own); };
  engine_testing::CallTexts t(o.dirp, o.model_name, m.indicators, m.components);
  engine_testing::SharedBootstrapArgs shared;
  share_samples(o, &shared);
  const double* const* s = shared.data;
  const int32_t* const* z = shared.size;

  call.result = engine_testing::call_entry<VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS,
                                           VORN_MG_ETC_OUTPUTS>(
      load_vorn_mg(), call.out, m.Z.data(), Z_size, G.data(), size_of("G", G_size), m.W.data(),
      size_of("W", W_size), m.C.data(), size_of("C", C_size), m.B.data(), size_of("B", B_size),
      m.Loadtype.data(), size_of("Loadtype", P_row), m.Vartype.data(), size_of("Vartype", J_row),
      m.loc_scale.data(), P_row, o.replay ? 0.0 : o.nbt, o.itmax, o.ceps, o.moption, o.missing_value, o.ini_flag,
      o.progress_mode, t.dirp.data(), t.dirp_size, t.nmdl.data(), t.nmdl_size, t.nz.data(),
      t.nz_size, t.nr.data(), t.nr_size, s[0], z[0], s[1], z[1], s[2], z[2], s[3], z[3], s[4],
      z[4]);
  call.nz.assign(t.nz.begin(), t.nz.end());
  call.nr.assign(t.nr.begin(), t.nr.end());
}

// Runs vorn_mg once with the caller's conventions.
inline MgCall run_vorn_mg(const MgModel& m, const MgOptions& o) {
  MgCall call(counts_of(m, o));
  run_vorn_mg_into(m, o, call);
  return call;
}

// The draws a store run left, as a replay is handed them.
inline MgGivenDraws drawn_positions(MgCall& c) {
  MgGivenDraws d;
  const int64_t EST = api::buffered_sample_count(c.counts.nbt);
  d.positions.assign(c.out.etc(api::etc::sample_draws), c.out.etc(api::etc::sample_draws) + c.counts.N * EST);
  d.size[0] = int32_t(c.counts.N);
  d.size[1] = int32_t(EST);
  d.size[2] = 1;
  return d;
}

// The samples a store run left in EtcOutputs 9-13.
inline MgStoredSamples stored_samples(MgCall& c) {
  return stored_samples_at(c.out, c.counts.N, c.counts.J0 * c.counts.C, api::buffered_sample_count(c.counts.nbt),
                           c.counts.C, {9, 10, 11, 12, 13});
}

}  // namespace velmora::basic::testing
