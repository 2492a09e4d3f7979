// Calls func/engine_multilevel.so, loaded by path, through the interface
// header, with canary-guarded output buffers allocated from the shared shape
// definition. Models come from engine_basic's generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <velmora/api/multilevel.h>

#include "../support/vorn_mg_library.h"
#include "../support/engine_buffers.h"
#include "../support/engine_library.h"

namespace velmora::multilevel::testing {

using basic::testing::MgModel;
using basic::testing::make_model;
using basic::testing::name_text;

inline constexpr engine_testing::EngineShapes<api::VornMultilevelCounts> kMultilevelShapes{
    VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS, VORN_MULTILEVEL_ETC_OUTPUTS,
    api::vorn_multilevel_ini_shape, api::vorn_multilevel_table_shape,
    api::vorn_multilevel_etc_shape};
using MlBuffers = engine_testing::EngineBuffers<api::VornMultilevelCounts>;

struct MlOptions {
  double nbt = 0, itmax = 100, ceps = 1e-5, moption = 0, missing_value = -9999, ini_flag = 0;
  double progress_mode = 0;
  std::string dirp, model_name;
  bool store = false;
  int reuse = 0;  // reuse this many zero samples of N x J each
};

// Caller-side counts, as Main derives them.
inline api::VornMultilevelCounts multilevel_counts(const MgModel& m, const MlOptions& o) {
  basic::testing::MgOptions mo;
  mo.nbt = o.reuse > 0 ? o.reuse : o.nbt;
  mo.store = o.store;
  const api::VornMgCounts b = basic::testing::counts_of(m, mo);
  api::VornMultilevelCounts k;
  k.N = b.N; k.J0 = b.J0; k.J = b.J; k.P = b.P; k.C = b.C; k.nbt = b.nbt;
  k.PD = b.PD; k.CANC = b.CANC; k.store_samples = b.store_samples;
  if (o.moption == 1) {
    k.N = 0;
    for (int n = 0; n < m.N; ++n) {
      bool complete = true;
      for (int j = 0; j < m.J; ++j) complete = complete && m.Z[size_t(j) * m.N + n] != o.missing_value;
      k.N += complete;
    }
  }
  return k;
}

inline vorn_multilevel_fn load_vorn_multilevel() {
  static vorn_multilevel_fn fn = reinterpret_cast<vorn_multilevel_fn>(
      engine_testing::load_engine_symbol("engine_multilevel.so", VORN_MULTILEVEL_SYMBOL));
  return fn;
}

struct MlCall {
  api::VornMultilevelCounts counts;
  MlBuffers out;
  int32_t result = -1;
  explicit MlCall(const api::VornMultilevelCounts& k) : counts(k), out(k, kMultilevelShapes) {}
};

inline MlCall run_vorn_multilevel(const MgModel& m, const MlOptions& o) {
  MlCall call(multilevel_counts(m, o));
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  std::vector<double> G = m.G.empty() ? std::vector<double>(1, 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P}, C_size[2] = {m.P, m.J}, B_size[2] = {m.P, m.P};
  const int32_t P_row[2] = {1, m.P};
  const int32_t dirp_size[2] = {1, int32_t(o.dirp.size())};
  const int32_t nmdl_size[2] = {1, int32_t(o.model_name.size())};
  std::string nz = name_text(m.indicators), nr = name_text(m.components);
  const int32_t nz_size[2] = {1, int32_t(m.indicators.size())};
  const int32_t nr_size[2] = {1, int32_t(m.components.size())};
  std::string dirp = o.dirp, nmdl = o.model_name;

  double dummy[5] = {};
  const int32_t none3[3] = {0, 0, 0}, none2[2] = {0, 0};
  const int32_t store3[3] = {1, 1, 1}, store2[2] = {1, 1};
  const int32_t N = int32_t(call.counts.N), C = int32_t(call.counts.C), K = o.reuse;
  const int32_t reuse3[3] = {N, m.J, K}, reuse_count[2] = {K, 1}, reuse_groups[2] = {C, K};
  std::vector<double> slices(size_t(N) * m.J * std::max(K, 1), 0.0), counts(std::max(K, 1), 0.0),
      groups(size_t(C) * std::max(K, 1), 0.0);
  const double *s1 = dummy, *s2 = dummy + 1, *s3 = dummy + 2, *s4 = dummy + 3, *s5 = dummy + 4;
  const int32_t *z1 = none3, *z2 = none3, *z3 = none3, *z4 = none2, *z5 = none2;
  if (o.store) {
    z1 = z2 = z3 = store3;
    z4 = z5 = store2;
  } else if (K > 0) {
    s1 = s2 = s3 = slices.data();
    s4 = counts.data();
    s5 = groups.data();
    z1 = z2 = z3 = reuse3;
    z4 = reuse_count;
    z5 = reuse_groups;
  }

  MlBuffers& b = call.out;
  call.result = load_vorn_multilevel()(
      m.Z.data(), Z_size, G.data(), G_size, m.W.data(), W_size, m.C.data(), C_size, m.B.data(),
      B_size, m.Loadtype.data(), P_row, m.loc_scale.data(), P_row, o.nbt, o.itmax, o.ceps,
      o.moption, o.missing_value, o.ini_flag, o.progress_mode, dirp.data(), dirp_size,
      nmdl.data(), nmdl_size, nz.data(), nz_size, nr.data(), nr_size, s1, z1, s2, z2, s3, z3, s4,
      z4, s5, z5, b.converged(), b.ini(1), b.ini(2), b.ini(3), b.ini(4), b.ini(5), b.ini(6),
      b.ini(7), b.ini(8), b.ini(9), b.ini(10), b.ini(11), b.ini(12), b.ini(13), b.ini(14),
      b.ini(15), b.ini(16), b.ini(17), b.ini(18), b.ini(19), b.ini(20), b.ini(21), b.ini(22),
      b.ini(23), b.ini(24), b.ini(25), b.ini(26), b.ini(27), b.ini(28), b.ini(29), b.ini(30),
      b.table(0), b.table(1), b.table(2), b.table(3), b.table(4), b.table(5), b.table(6),
      b.table(7), b.table(8), b.table(9), b.table(10), b.table(11), b.table(12), b.table(13),
      b.table(14), b.table(15), b.etc(0), b.etc(1), b.etc(2), b.etc(3), b.etc(4), b.etc(5),
      b.etc(6), b.etc(7), b.etc(8), b.etc(9), b.etc(10), b.etc(11), b.etc(12), b.etc(13),
      b.etc(14), b.etc(15), b.etc(16), b.etc(17));
  return call;
}

}  // namespace velmora::multilevel::testing
