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
#include "../support/call_inputs.h"
#include "../support/engine_buffers.h"
#include "../support/engine_library.h"

namespace velmora::multilevel::testing {

using basic::testing::MgModel;
using basic::testing::make_model;

// MlCall sizes its buffers from this table, and run_vorn_multilevel gives call_entry the same
// three output counts as template arguments, so the two places have to change together.
inline constexpr engine_testing::EngineShapes<api::VornMultilevelCounts> kMultilevelShapes{
    VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS, VORN_MULTILEVEL_ETC_OUTPUTS,
    api::vorn_multilevel_ini_shape, api::vorn_multilevel_table_shape,
    api::vorn_multilevel_etc_shape};
using MlBuffers = engine_testing::EngineBuffers<api::VornMultilevelCounts>;

// The numbers go to the engine as they stand. Of store, stored and reuse, set at most one: the
// call arguments prefer store, then stored, then reuse, while multilevel_counts takes its sample
// count from stored or reuse even when store is set.
struct MlOptions {
  double nbt = 0, itmax = 100, ceps = 1e-5, moption = 0, missing_value = -9999, ini_flag = 0;
  double progress_mode = 0;
  std::string dirp, model_name;
  bool store = false;
  int reuse = 0;  // reuse this many zero samples of N x J each
  // Not owned: the call hands over pointers into these arrays, so they must outlive it.
  const basic::testing::MgStoredSamples* stored = nullptr;  // reuse a store run's samples
  int counted_groups = -1;  // as MgOptions's
};

// Caller-side counts, as Main derives them.
inline api::VornMultilevelCounts multilevel_counts(const MgModel& m, const MlOptions& o) {
  basic::testing::MgOptions mo;
  // Reused samples decide the sample count, whatever nbt says: reuse = 5 with nbt = 0 gives
  // outputs sized for 5 samples, although the engine still receives nbt = 0.
  mo.nbt = o.stored != nullptr ? o.stored->boot_size[2] : o.reuse > 0 ? o.reuse : o.nbt;
  mo.store = o.store;
  mo.counted_groups = o.counted_groups;
  const api::VornMgCounts b = basic::testing::counts_of(m, mo);
  api::VornMultilevelCounts k;
  k.N = b.N; k.J0 = b.J0; k.J = b.J; k.P = b.P; k.C = b.C; k.nbt = b.nbt;
  k.PD = b.PD; k.CANC = b.CANC; k.store_samples = b.store_samples;
  // Under this option N counts only the rows without a missing cell: 10 rows of which 2 hold the
  // code give N = 8. J, P and the other counts stay as they were.
  if (o.moption == 1) {
    k.N = 0;
    for (int n = 0; n < m.N; ++n) {
      bool complete = true;
      // Z is stored column by column, so the stride is the model's own N, not the k.N being
      // counted: with 4 rows, row 1 of column 2 is element 9.
      for (int j = 0; j < m.J; ++j) complete = complete && m.Z[size_t(j) * m.N + n] != o.missing_value;
      k.N += complete;
    }
  }
  return k;
}

inline vorn_multilevel_fn load_vorn_multilevel() {
  // A function-local static, so the library is loaded on the first call and every later call
  // shares the entry.
  static vorn_multilevel_fn fn = engine_testing::load_engine_entry<vorn_multilevel_fn>(
      "engine_multilevel.so", VORN_MULTILEVEL_SYMBOL);
  return fn;
}

struct MlCall {
  api::VornMultilevelCounts counts;
  MlBuffers out;
  // Stays -1 until the engine has returned, so a call that was never made does not read as 0.
  int32_t result = -1;
  explicit MlCall(const api::VornMultilevelCounts& k) : counts(k), out(k, kMultilevelShapes) {}
};

inline MlCall run_vorn_multilevel(const MgModel& m, const MlOptions& o) {
  // The counts come first because constructing MlCall allocates the output buffers from them.
  MlCall call(multilevel_counts(m, o));
  const int32_t Z_size[2] = {m.N, m.J};
  const int32_t G_size[2] = {m.G.empty() ? 0 : m.N, 1};
  // A model without groups passes a 0 x 1 size, but still a pointer to one real element.
  std::vector<double> G = m.G.empty() ? std::vector<double>(1, 0) : m.G;
  const int32_t W_size[2] = {m.J, m.P}, C_size[2] = {m.P, m.J}, B_size[2] = {m.P, m.P};
  const int32_t P_row[2] = {1, m.P};
  engine_testing::CallTexts t(o.dirp, o.model_name, m.indicators, m.components);

  // N is the count after rows were dropped, so reused cubes have that many rows while Z_size keeps
  // the full m.N.
  const int32_t N = int32_t(call.counts.N), C = int32_t(call.counts.C), K = o.reuse;
  const int32_t reuse3[3] = {N, m.J, K}, reuse_count[2] = {K, 1}, reuse_groups[2] = {C, K};
  // Room for a reused cube only when samples are reused: any other call
  // allocates nothing data-sized beside its outputs.
  std::vector<double> slices(K > 0 ? size_t(N) * m.J * K : 1, 0.0), counts(std::max(K, 1), 0.0),
      groups(size_t(C) * std::max(K, 1), 0.0);
  engine_testing::SharedBootstrapArgs shared;
  if (o.store) {
    shared.store();
  } else if (o.stored != nullptr) {
    const basic::testing::MgStoredSamples& r = *o.stored;
    shared.reuse({r.boot.data(), r.boot_raw.data(), r.oob.data(), r.oob_count.data(),
                  r.oob_group_counts.data()},
                 {r.boot_size, r.boot_raw_size, r.oob_size, r.count_size, r.group_size});
  } else if (K > 0) {
    // One zero array serves as all three cubes, since their extents are equal.
    shared.reuse({slices.data(), slices.data(), slices.data(), counts.data(), groups.data()},
                 {reuse3, reuse3, reuse3, reuse_count, reuse_groups});
  }
  // Five pointer and size pairs in the order of the lists above: the three cubes, the counts, then
  // the group counts. They point into shared, which must live until the call returns.
  const double* const* s = shared.data;
  const int32_t* const* z = shared.size;

  auto size = [&](const char* name, const int32_t* own) { return basic::testing::size_of(m, name, own); };
  call.result = engine_testing::call_entry<VORN_MULTILEVEL_INI_OUTPUTS,
                                           VORN_MULTILEVEL_TABLE_OUTPUTS,
                                           VORN_MULTILEVEL_ETC_OUTPUTS>(
      load_vorn_multilevel(), call.out, m.Z.data(), Z_size, G.data(), size("G", G_size), m.W.data(),
      size("W", W_size), m.C.data(), size("C", C_size), m.B.data(), size("B", B_size),
      m.Loadtype.data(), size("Loadtype", P_row), m.loc_scale.data(), P_row, o.nbt, o.itmax, o.ceps,
      o.moption, o.missing_value, o.ini_flag, o.progress_mode, t.dirp.data(), t.dirp_size,
      t.nmdl.data(), t.nmdl_size, t.nz.data(), t.nz_size, t.nr.data(), t.nr_size, s[0], z[0], s[1],
      z[1], s[2], z[2], s[3], z[3], s[4], z[4]);
  return call;
}

// The samples a store run left in EtcOutputs 9-13.
inline basic::testing::MgStoredSamples stored_samples(MlCall& c) {
  // Without bootstrap samples the sample extent is taken as 1, not 0.
  return basic::testing::stored_samples_at(c.out, c.counts.N, c.counts.J0,
                                           c.counts.nbt > 0 ? c.counts.nbt : 1, c.counts.C,
                                           api::vorn_multilevel_stored_sample_positions);
}

}  // namespace velmora::multilevel::testing
