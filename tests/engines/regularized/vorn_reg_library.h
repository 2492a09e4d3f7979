// Loads func/engine_regularized.so by path and runs whole analyses on
// engine_basic's generated models, with canary-guarded output buffers
// allocated from the shapes of the interface header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <velmora/api/regularized.h>

#include "../support/vorn_mg_library.h"

namespace velmora::regularized::testing {

using basic::testing::MgModel;
using basic::testing::MgOptions;
using basic::testing::MgStoredSamples;

inline constexpr engine_testing::EngineShapes<api::VornRegCounts> kVornRegShapes{
    VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS,
    api::vorn_reg_ini_shape, api::vorn_reg_table_shape, api::vorn_reg_etc_shape};

// The 58 output buffers of one vorn_reg call.
using VornRegBuffers = engine_testing::ShapedBuffers<api::VornRegCounts, kVornRegShapes>;

// engine_basic's options with the penalty type, the folds and the grids.
struct RegOptions : MgOptions {
  double lnorm = 2, nfold = 3;
  std::vector<double> grid_W{0}, grid_C{0}, grid_B{0};
  // Size the cross-validation buffers from the grids as sent, an empty one
  // giving 0 rows, instead of from at least one value each as Main does.
  bool buffers_from_sent_grids = false;
};

inline api::VornRegCounts counts_of(const MgModel& m, const RegOptions& o) {
  const api::VornMgCounts b = basic::testing::counts_of(m, o);
  api::VornRegCounts k;
  k.N = b.N; k.J0 = b.J0; k.J = b.J; k.P = b.P; k.C = b.C; k.nbt = b.nbt;
  k.PD = b.PD; k.CANC = b.CANC; k.store_samples = b.store_samples;
  const int64_t least = o.buffers_from_sent_grids ? 0 : 1;
  k.nW = std::max<int64_t>(least, int64_t(o.grid_W.size()));
  k.nC = std::max<int64_t>(least, int64_t(o.grid_C.size()));
  k.nB = std::max<int64_t>(least, int64_t(o.grid_B.size()));
  return k;
}

inline vorn_reg_fn load_vorn_reg() {
  static vorn_reg_fn fn =
      engine_testing::load_engine_entry<vorn_reg_fn>("engine_regularized.so", VORN_REG_SYMBOL);
  return fn;
}

struct RegCall {
  api::VornRegCounts counts;
  VornRegBuffers out;
  int32_t result = 0;
  explicit RegCall(const api::VornRegCounts& k) : counts(k), out(k) {}
};

inline RegCall run_vorn_reg(const MgModel& m, const RegOptions& o) {
  RegCall call(counts_of(m, o));
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  std::vector<double> G = m.G.empty() ? std::vector<double>(std::max(m.N, 1), 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P}, C_size[2] = {m.P, m.J}, B_size[2] = {m.P, m.P};
  const int32_t P_row[2] = {1, m.P};
  const int32_t gW[2] = {1, int32_t(o.grid_W.size())}, gC[2] = {1, int32_t(o.grid_C.size())},
                gB[2] = {1, int32_t(o.grid_B.size())};
  const double none = 0;
  auto grid = [&](const std::vector<double>& g) { return g.empty() ? &none : g.data(); };
  engine_testing::CallTexts t(o.dirp, o.model_name, m.indicators, m.components);
  engine_testing::SharedBootstrapArgs shared;
  basic::testing::share_samples(o, &shared);
  const double* const* s = shared.data;
  const int32_t* const* z = shared.size;
  auto size = [&](const char* name, const int32_t* own) { return basic::testing::size_of(m, name, own); };
  call.result = engine_testing::call_entry<VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS,
                                           VORN_REG_ETC_OUTPUTS>(
      load_vorn_reg(), call.out, m.Z.data(), Z_size, G.data(), size("G", G_size), m.W.data(),
      size("W", W_size), m.C.data(), size("C", C_size), m.B.data(), size("B", B_size),
      m.Loadtype.data(), size("Loadtype", P_row), m.loc_scale.data(), P_row, o.nbt, o.itmax, o.ceps,
      o.moption, o.missing_value, o.lnorm, o.ini_flag, o.progress_mode, o.nfold, grid(o.grid_W), gW,
      grid(o.grid_C), gC, grid(o.grid_B), gB, t.dirp.data(), t.dirp_size, t.nmdl.data(),
      t.nmdl_size, t.nz.data(), t.nz_size, t.nr.data(), t.nr_size, s[0], z[0], s[1], z[1], s[2],
      z[2], s[3], z[3], s[4], z[4]);
  return call;
}

// The samples a store run left, from EtcOutputs 14, 10, 11, 12 and 13.
inline MgStoredSamples stored_samples(RegCall& c) {
  return basic::testing::stored_samples_at(c.out, c.counts.N, c.counts.J0 * c.counts.C, c.counts.nbt,
                                           c.counts.C, api::vorn_reg_stored_sample_positions);
}

}  // namespace velmora::regularized::testing
