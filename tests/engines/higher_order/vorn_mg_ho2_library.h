// Loads func/engine_higher_order.so by path through the interface header and
// runs whole analyses of models with second-order components, with
// canary-guarded output buffers allocated from the shared shape definition.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <velmora/api/higher_order.h>
#include <velmora/api/run_counts.h>

#include "../support/call_inputs.h"
#include "../support/engine_buffers.h"
#include "../support/engine_library.h"
#include "../support/vorn_mg_library.h"

namespace velmora::higher_order::testing {

inline constexpr engine_testing::EngineShapes<api::VornHo2Counts> kVornHo2Shapes{
    VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS,
    api::vorn_ho2_ini_shape, api::vorn_ho2_table_shape, api::vorn_ho2_etc_shape};

using VornHo2Buffers = engine_testing::ShapedBuffers<api::VornHo2Counts, kVornHo2Shapes>;

// One model as the caller passes it: column-major matrices; B over the NP
// constructs, first-order components first.
struct Ho2Model {
  int N = 0, J = 0, P1 = 0, P2 = 0;
  std::vector<double> Z, G;  // G empty: no grouping variable
  std::vector<double> W, W2, C, B, Loadtype, L2, Vartype, loc_scale, hi_loc_scale;
  std::vector<std::string> indicators, components;
  // Size pairs passed in place of the model's own ("G", "Loadtype"): inputs
  // that do not fit one another.
  std::map<std::string, std::array<int32_t, 2>> sizes;

  int NP() const { return P1 + P2; }
  int groups() const { return engine_testing::group_count(G); }
  double& w(int j, int p) { return W[size_t(p) * J + j]; }
  double& c(int p, int j) { return C[size_t(j) * P1 + p]; }
  double& b(int from, int to) { return B[size_t(to) * NP() + from]; }
  double& w2(int p, int h) { return W2[size_t(h) * P1 + p]; }
  double w(int j, int p) const { return W[size_t(p) * J + j]; }
  double b(int from, int to) const { return B[size_t(to) * NP() + from]; }
  double w2(int p, int h) const { return W2[size_t(h) * P1 + p]; }
};

// P1 first-order components of `per` indicators each. With P2 = 1 the
// first P1 - 1 components (the one, when P1 = 1) are the members of the second-order component,
// which leads into them and into the last first-order component; with
// P2 = 0 the first components lead into the last. Groups take turns over
// the rows.
inline Ho2Model make_ho2_model(int N, int P1, int P2, int per, int groups, unsigned seed = 11) {
  Ho2Model m;
  m.N = N; m.P1 = P1; m.P2 = P2; m.J = P1 * per;
  const int J = m.J, NP = m.NP();
  m.Z.assign(size_t(N) * J, 0);
  m.W.assign(size_t(J) * P1, 0);
  m.W2.assign(size_t(P1) * P2, 0);
  m.C.assign(size_t(P1) * J, 0);
  m.B.assign(size_t(NP) * NP, 0);
  m.Loadtype.assign(P1, 1);
  m.L2.assign(P2, 1);
  m.Vartype.assign(J, 0);
  m.loc_scale.assign(P1, 0);
  m.hi_loc_scale.assign(P2, 0);
  for (int j = 0; j < J; ++j) {
    m.w(j, j / per) = 99;
    m.c(j / per, j) = 99;
  }
  if (P2 > 0) {
    // A single first-order component is the member itself.
    const int members = P1 > 1 ? P1 - 1 : 1;
    for (int p = 0; p < members; ++p) {
      m.w2(p, 0) = 99;
      m.b(P1, p) = 99;
    }
    m.b(P1, P1 - 1) = 99;
  } else {
    for (int p = 0; p + 1 < P1; ++p) m.b(p, P1 - 1) = 99;
  }
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  for (int n = 0; n < N; ++n) {
    const double xi = normal(gen);
    std::vector<double> eta(P1);
    for (int p = 0; p < P1; ++p) eta[p] = (p + 1 < P1 ? 0.85 : 0.5) * xi + 0.5 * normal(gen);
    for (int j = 0; j < J; ++j)
      m.Z[size_t(j) * N + n] = (0.8 + 0.05 * (j % 3)) * eta[j / per] + 0.5 * normal(gen);
  }
  if (groups > 1) {
    m.G.resize(N);
    for (int n = 0; n < N; ++n) m.G[n] = 1 + n % groups;
  }
  for (int j = 0; j < J; ++j) m.indicators.push_back("x" + std::to_string(j + 1));
  for (int p = 0; p < P1; ++p) m.components.push_back("eta" + std::to_string(p + 1));
  for (int h = 0; h < P2; ++h) m.components.push_back("H" + std::to_string(h + 1));
  return m;
}

// The model as engine_basic takes it: the same patterns without a second level.
inline basic::testing::MgModel as_basic(const Ho2Model& h) {
  basic::testing::MgModel m;
  m.N = h.N; m.J = h.J; m.P = h.P1;
  m.Z = h.Z; m.G = h.G; m.W = h.W; m.C = h.C; m.B = h.B;
  m.Loadtype = h.Loadtype; m.Vartype = h.Vartype; m.loc_scale = h.loc_scale;
  m.indicators = h.indicators; m.components = h.components;
  return m;
}

struct Ho2Options {
  double nbt = 0, itmax = 100, ceps = 1e-5, moption = 0, missing_value = -9999, ini_flag = 0;
  double progress_mode = 1;
  std::string dirp, model_name;
  bool store = false;                                   // store this run's samples
  const basic::testing::MgStoredSamples* reuse = nullptr;  // reuse a store run's samples
  int counted_groups = -1;  // as MgOptions's
};

// Caller-side counts of a model, as Main counts them: the assignments of
// W, the members of Loadtype-1 components, the paths but those from a
// canonical second-order component to its members, the marks of W2.
inline api::VornHo2Counts ho2_counts_of(const Ho2Model& m, const Ho2Options& o) {
  // Read in place: a copy would fault in a second data set before every call.
  const Ho2Model& c = m;
  api::VornHo2Counts k;
  k.N = m.N; k.J0 = m.J; k.P = m.P1; k.H = m.P2;
  k.C = o.counted_groups >= 0 ? o.counted_groups : m.groups();
  k.nbt = o.reuse ? int64_t(o.reuse->boot_size[2]) : api::bootstrap_count(o.nbt);
  k.store_samples = o.store;
  k.J = 0;
  for (double w : m.W) k.J += w != 0;
  int64_t canc = 0;
  for (int p = 0; p < m.P1; ++p)
    if (m.Loadtype[p] == 1)
      for (int j = 0; j < m.J; ++j) canc += c.w(j, p) != 0;
  k.CANC = canc > 0 ? canc : 1;
  int64_t paths = 0;
  for (double b : m.B) paths += b != 0;
  k.PD = paths > 0 ? paths : 1;
  int64_t canb = paths;
  for (int h = 0; h < m.P2; ++h)
    for (int p = 0; p < m.P1; ++p)
      if (m.L2[h] == 0 && c.w2(p, h) != 0 && c.b(m.P1 + h, p) != 0) --canb;
  k.CANB = canb > 0 ? canb : 1;
  k.LIE = 0;
  for (double w : m.W2) k.LIE += w != 0;
  return k;
}

inline vorn_mg_ho2_fn load_vorn_mg_ho2() {
  static vorn_mg_ho2_fn fn = engine_testing::load_engine_entry<vorn_mg_ho2_fn>(
      "engine_higher_order.so", VORN_MG_HO2_SYMBOL);
  return fn;
}

struct Ho2Call {
  api::VornHo2Counts counts;
  VornHo2Buffers out;
  int32_t result = -1;
  explicit Ho2Call(const api::VornHo2Counts& k) : counts(k), out(k) {}
};

// Runs vorn_mg_ho2 once with the caller's conventions: zero-filled buffers,
// one-element shared-bootstrap dummies.
inline Ho2Call run_vorn_mg_ho2(const Ho2Model& m, const Ho2Options& o) {
  Ho2Call call(ho2_counts_of(m, o));
  const int NP = m.NP();
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  std::vector<double> G = m.G.empty() ? std::vector<double>(std::max(m.N, 1), 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P1}, W2_size[2] = {m.P1, m.P2}, C_size[2] = {m.P1, m.J};
  const int32_t B_size[2] = {NP, NP}, P1_row[2] = {1, m.P1}, P2_row[2] = {1, m.P2};
  const int32_t J_row[2] = {1, m.J};
  engine_testing::CallTexts t(o.dirp, o.model_name, m.indicators, m.components);
  engine_testing::SharedBootstrapArgs shared;
  if (o.store) {
    shared.store();
  } else if (o.reuse != nullptr) {
    const basic::testing::MgStoredSamples& r = *o.reuse;
    shared.reuse({r.boot.data(), r.boot_raw.data(), r.oob.data(), r.oob_count.data(),
                  r.oob_group_counts.data()},
                 {r.boot_size, r.boot_raw_size, r.oob_size, r.count_size, r.group_size});
  }
  const double* const* s = shared.data;
  const int32_t* const* z = shared.size;
  // Empty patterns still hand the engine a readable pointer.
  auto data = [](const std::vector<double>& v) { static double one = 0; return v.empty() ? &one : v.data(); };
  auto size = [&](const char* name, const int32_t* own) { return basic::testing::size_of(m, name, own); };
  call.result = engine_testing::call_entry<VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS,
                                           VORN_HO2_ETC_OUTPUTS>(
      load_vorn_mg_ho2(), call.out, m.Z.data(), Z_size, G.data(), size("G", G_size), m.W.data(),
      W_size, data(m.W2), W2_size, m.C.data(), C_size, m.B.data(), B_size, m.Loadtype.data(),
      size("Loadtype", P1_row), data(m.L2), P2_row, m.Vartype.data(), J_row, m.loc_scale.data(), P1_row,
      data(m.hi_loc_scale), P2_row, o.nbt, o.itmax, o.ceps, o.moption, o.missing_value,
      o.ini_flag, o.progress_mode, t.dirp.data(), t.dirp_size, t.nmdl.data(), t.nmdl_size,
      t.nz.data(), t.nz_size, t.nr.data(), t.nr_size, s[0], z[0], s[1], z[1], s[2], z[2], s[3],
      z[3], s[4], z[4]);
  return call;
}

// The samples a store run left in EtcOutputs 10-14, as a chain head hands
// them to the next model.
inline basic::testing::MgStoredSamples stored_samples(Ho2Call& c) {
  basic::testing::MgStoredSamples s;
  const int64_t N = c.counts.N, JC = c.counts.J0 * c.counts.C, R = c.counts.nbt;
  const int64_t n3 = N * JC * R;
  s.boot.assign(c.out.etc(10), c.out.etc(10) + n3);
  s.boot_raw.assign(c.out.etc(11), c.out.etc(11) + n3);
  s.oob.assign(c.out.etc(12), c.out.etc(12) + n3);
  s.oob_count.assign(c.out.etc(13), c.out.etc(13) + R);
  s.oob_group_counts.assign(c.out.etc(14), c.out.etc(14) + c.counts.C * R);
  for (int32_t* z : {s.boot_size, s.boot_raw_size, s.oob_size}) {
    z[0] = int32_t(N); z[1] = int32_t(JC); z[2] = int32_t(R);
  }
  s.count_size[0] = int32_t(R); s.count_size[1] = 1;
  s.group_size[0] = int32_t(c.counts.C); s.group_size[1] = int32_t(R);
  return s;
}

}  // namespace velmora::higher_order::testing
