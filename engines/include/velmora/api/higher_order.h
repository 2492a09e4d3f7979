// Entry point of engine_higher_order ("2nd-order Components").
//
// B is the extended path pattern over components and 2nd-order components;
// W2 marks the members of each 2nd-order component, L2 their Loadtype and
// hi_loc_scale their sign-fixing components.
//
// Same conventions as vorn_mg.h: a matrix is column-major doubles and one
// 32-bit size per dimension, a text is UTF-8 bytes and {1, n}, scalars are
// doubles, every output a caller-owned buffer the engine fills over its own
// array sizes without checking: allocate with the shapes below.
#pragma once

#include "velmora/api/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VORN_HO2_INI_OUTPUTS = 25,
  VORN_HO2_TABLE_OUTPUTS = 13,
  VORN_HO2_ETC_OUTPUTS = 18,
  VORN_HO2_ARGUMENTS = 103
};

typedef int32_t vorn_mg_ho2_t(
    // EngineInputs: matrices
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* W2, const int32_t* W2_size,
    const double* C, const int32_t* C_size, const double* B, const int32_t* B_size,
    const double* Loadtype, const int32_t* Loadtype_size, const double* L2,
    const int32_t* L2_size, const double* Vartype, const int32_t* Vartype_size,
    const double* loc_scale, const int32_t* loc_scale_size, const double* hi_loc_scale,
    const int32_t* hi_loc_scale_size,
    // scalars
    double nbt, double itmax, double ceps, double moption, double missing_value,
    double ini_flag, double progress_mode,
    // texts: timer folder, model name, indicator and component names (split in place)
    const char* dirp, const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size,
    char* nz, const int32_t* nz_size, char* nr, const int32_t* nr_size,
    // SharedBootstrap: 3, 3, 3, 2 and 2 size entries
    const double* boot_samples, const int32_t* boot_samples_size,
    const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
    const double* oob_samples, const int32_t* oob_samples_size, const double* oob_count,
    const int32_t* oob_count_size, const double* oob_group_counts,
    const int32_t* oob_group_counts_size,
    // IniOutputs 0-24 (element 0 1 + EST 32-bit integers: the convergence flags)
    int32_t* ini0, double* ini1, double* ini2, double* ini3, double* ini4, double* ini5,
    double* ini6, double* ini7, double* ini8, double* ini9, double* ini10, double* ini11,
    double* ini12, double* ini13, double* ini14, double* ini15, double* ini16, double* ini17,
    double* ini18, double* ini19, double* ini20, double* ini21, double* ini22, double* ini23,
    double* ini24,
    // TableOutputs 0-12
    double* table0, double* table1, double* table2, double* table3, double* table4,
    double* table5, double* table6, double* table7, double* table8, double* table9,
    double* table10, double* table11, double* table12,
    // EtcOutputs 0-17
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4, double* etc5,
    double* etc6, double* etc7, double* etc8, double* etc9, double* etc10, double* etc11,
    double* etc12, double* etc13, double* etc14, double* etc15, double* etc16, double* etc17);

typedef vorn_mg_ho2_t* vorn_mg_ho2_fn;

VELMORA_ENGINE_EXPORT vorn_mg_ho2_t vorn_mg_ho2;

#ifdef __cplusplus
}
#endif

#define VORN_MG_HO2_SYMBOL "vorn_mg_ho2"

#ifdef __cplusplus
#include "velmora/api/buffer_shapes.h"

namespace velmora::api {

// Counts of one run; NP = P + H.
struct VornHo2Counts : EngineRunCounts {
  std::int64_t H = 0;     // 2nd-order components
  std::int64_t CANB = 1;  // paths but those from a canonical 2nd-order component to its members, 1 when 0
  std::int64_t LIE = 0;   // marks of W2
};

// The elements of engine_higher_order beyond the shared ones. Its EtcOutputs
// put the second-order weight replicates behind the first-order ones, so
// every place from there on is its own.
namespace vorn_ho2_ini {
enum : int { vif_measurement = ini::shared_count, vif_structural };
}
namespace vorn_ho2_table {
enum : int { second_order_weights = table::shared_count };
}
namespace vorn_ho2_etc {
enum : int {
  second_order_weight_replicates = etc::weight_replicates + 1,
  loading_replicates,
  path_replicates,
  drawn_samples,  // the seven stored samples, in the shared order
  drawn_samples_raw,
  oob_samples,
  oob_count,
  oob_group_counts,
  drawn_samples_z,
  oob_samples_z,
  sample_draws
};
}

// EtcOutputs positions of the stored samples, SharedBootstrap arrays 0 to 4.
inline constexpr int vorn_ho2_stored_sample_positions[5] = {vorn_ho2_etc::drawn_samples,
                                                            vorn_ho2_etc::drawn_samples_raw,
                                                            vorn_ho2_etc::oob_samples, vorn_ho2_etc::oob_count,
                                                            vorn_ho2_etc::oob_group_counts};

// Each list ends at its last named element.
static_assert(vorn_ho2_ini::vif_structural + 1 == VORN_HO2_INI_OUTPUTS);
static_assert(vorn_ho2_table::second_order_weights + 1 == VORN_HO2_TABLE_OUTPUTS);
static_assert(vorn_ho2_etc::sample_draws + 1 == VORN_HO2_ETC_OUTPUTS);

constexpr BufferShape vorn_ho2_ini_shape(const VornHo2Counts& k, int e) {
  const std::int64_t NP = k.P + k.H, C = k.C;
  switch (e) {
    case ini::scores_standardized: case ini::scores_unstandardized: return shape2(k.N, NP);
    case ini::score_means: case ini::score_variances: return shape2(C, NP);
    case vorn_ho2_ini::vif_measurement: return shape3(k.J0, k.P, C);
    case vorn_ho2_ini::vif_structural: return shape3(NP, NP, C);
    default: return common_ini_shape(common_shape_counts(k, NP, C), e);
  }
}

constexpr BufferShape vorn_ho2_table_shape(const VornHo2Counts& k, int e) {
  const std::int64_t NP = k.P + k.H;
  switch (e) {
    case table::paths: return shape2(k.CANB * k.C, 7);
    case table::component_correlations: return shape2(NP * (NP - 1) / 2 * k.C, 7);
    case vorn_ho2_table::second_order_weights: return shape2(k.LIE * k.C, 7);
    default: return common_table_shape(common_shape_counts(k, NP, k.C), e);
  }
}

constexpr BufferShape vorn_ho2_etc_shape(const VornHo2Counts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P + k.H, k.C);
  switch (e) {
    case vorn_ho2_etc::second_order_weight_replicates: return shape2(k.LIE * k.C, c.EST);
    case vorn_ho2_etc::loading_replicates: return shape2(k.CANC * k.C, c.EST);
    case vorn_ho2_etc::path_replicates: return shape2(k.CANB * k.C, c.EST);
    default:
      if (e >= vorn_ho2_etc::drawn_samples)
        return stored_samples_shape(c, k.C, k.store_samples, k.store_draws, OobCountShape::column, vorn_ho2_etc::drawn_samples,
                                    e);
      return e <= etc::weight_replicates ? common_etc_shape(c, e) : no_shape();
  }
}

}  // namespace velmora::api
#endif
