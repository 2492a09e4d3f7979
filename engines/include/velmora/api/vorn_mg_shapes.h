// Shapes of the 53 output buffers of `vorn_mg` (analysis types "Basic VORN"
// and "Nonlinear VORN") as the caller allocates them. Main and the tests
// allocate from these functions, so both read the same layout the engine
// writes.
#pragma once

#include <cstdint>

#include "velmora/api/buffer_shapes.h"
#include "velmora/api/run_counts.h"
#include "velmora/api/vorn_mg.h"

namespace velmora::api {

// Counts of one run, taken from the model as the caller builds its inputs.
struct VornMgCounts {
  std::int64_t N = 0;     // data rows
  std::int64_t J0 = 0;    // used indicators: the columns of Z
  std::int64_t J = 0;     // assignments: the marks of the weight pattern
  std::int64_t P = 0;     // components
  std::int64_t C = 1;     // groups (1 without a grouping variable)
  std::int64_t nbt = 0;   // bootstrap samples requested
  std::int64_t PD = 1;    // path records, 1 when there are none
  std::int64_t CANC = 1;  // members of components with Loadtype 1, 1 when none
  // True when the run stores its bootstrap samples; the stored-sample
  // buffers are then allocated at full size, otherwise with one element.
  bool store_samples = false;
  // True when the run keeps its samples as their draws alone: the draws at
  // full size, the seven stored-sample buffers one element.
  bool store_draws = false;
};

// IniOutputs elements of engine_basic beyond the shared ones.
namespace vorn_mg_ini {
enum : int { vif_measurement = ini::shared_count, vif_structural = ini::shared_count + 1 };
}

// EtcOutputs positions of the stored samples, SharedBootstrap arrays 0 to 4.
inline constexpr int vorn_mg_stored_sample_positions[5] = {etc::drawn_samples, etc::drawn_samples_raw,
                                                           etc::oob_samples, etc::oob_count,
                                                           etc::oob_group_counts};

// Component pairs, at least one row.
constexpr std::int64_t vorn_mg_pairs(const VornMgCounts& k) {
  const std::int64_t nc = k.P * (k.P - 1) / 2;
  return nc > 1 ? nc : 1;
}

// Each list ends at its last named element.
static_assert(int(vorn_mg_ini::vif_structural) + 1 == VORN_MG_INI_OUTPUTS);
static_assert(int(table::shared_count) == VORN_MG_TABLE_OUTPUTS);
static_assert(int(etc::sample_draws) + 1 == VORN_MG_ETC_OUTPUTS);

// IniOutputs element e (0..24). Element 0 holds 1 + EST 32-bit integers:
// the observed sample's convergence flag, then one per bootstrap sample.
constexpr BufferShape vorn_mg_ini_shape(const VornMgCounts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P, k.C);
  switch (e) {
    case ini::indicator_component_correlations: return shape2(k.J0 * k.C, k.P);
    case vorn_mg_ini::vif_measurement: return shape3(k.J0, k.P, k.C);
    case vorn_mg_ini::vif_structural: return shape3(k.P, k.P, k.C);
    default: return common_ini_shape(c, e);
  }
}

// TableOutputs element e (0..11).
constexpr BufferShape vorn_mg_table_shape(const VornMgCounts& k, int e) {
  return common_table_shape(common_shape_counts(k, k.P, k.C), e);
}

// EtcOutputs element e (0..16). The replicate matrices have the rows of the
// tables of the same parameters.
constexpr BufferShape vorn_mg_etc_shape(const VornMgCounts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P, k.C);
  if (e >= etc::drawn_samples)
    return stored_samples_shape(c, k.C, k.store_samples, k.store_draws, OobCountShape::column, etc::drawn_samples, e);
  return common_etc_shape(c, e);
}

}  // namespace velmora::api
