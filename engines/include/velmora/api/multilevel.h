// Entry point of engine_multilevel ("Multilevel VORN").
//
// Always several groups; TableOutputs 14 and 15 hold between-group standard deviations
// (IniOutputs 25 and 26 their variances).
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
  VORN_MULTILEVEL_INI_OUTPUTS = 31,
  VORN_MULTILEVEL_TABLE_OUTPUTS = 16,
  VORN_MULTILEVEL_ETC_OUTPUTS = 19,
  VORN_MULTILEVEL_ARGUMENTS = 105
};

typedef int32_t vorn_multilevel_t(
    // EngineInputs: matrices
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype,
    const int32_t* Loadtype_size, const double* loc_scale, const int32_t* loc_scale_size,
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
    // IniOutputs 0-30 (element 0 1 + EST 32-bit integers: the convergence flags)
    int32_t* ini0, double* ini1, double* ini2, double* ini3, double* ini4, double* ini5,
    double* ini6, double* ini7, double* ini8, double* ini9, double* ini10, double* ini11,
    double* ini12, double* ini13, double* ini14, double* ini15, double* ini16, double* ini17,
    double* ini18, double* ini19, double* ini20, double* ini21, double* ini22, double* ini23,
    double* ini24, double* ini25, double* ini26, double* ini27, double* ini28, double* ini29,
    double* ini30,
    // TableOutputs 0-15
    double* table0, double* table1, double* table2, double* table3, double* table4,
    double* table5, double* table6, double* table7, double* table8, double* table9,
    double* table10, double* table11, double* table12, double* table13, double* table14,
    double* table15,
    // EtcOutputs 0-18
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4, double* etc5,
    double* etc6, double* etc7, double* etc8, double* etc9, double* etc10, double* etc11,
    double* etc12, double* etc13, double* etc14, double* etc15, double* etc16, double* etc17, double* etc18);

typedef vorn_multilevel_t* vorn_multilevel_fn;

VELMORA_ENGINE_EXPORT vorn_multilevel_t vorn_multilevel;

#ifdef __cplusplus
}
#endif

#define VORN_MULTILEVEL_SYMBOL "vorn_multilevel"

#ifdef __cplusplus
#include "velmora/api/buffer_shapes.h"

namespace velmora::api {

// Counts of one run; C is the number of groups, PD the nonzero entries of
// the path pattern (1 when there are none). The loading tables have CANC
// rows, the group-wise ones CANC * C.
struct VornMultilevelCounts : EngineRunCounts {};

// EtcOutputs positions of the stored samples, SharedBootstrap arrays 0 to 4.
// The elements of engine_multilevel beyond the shared ones: the group-wise
// paths and loadings and their between-group variances.
namespace vorn_multilevel_ini {
enum : int {
  group_paths = ini::shared_count,  // 1 x paths C
  group_loadings,                   // 1 x loadings C
  path_variances,                   // 1 x paths
  loading_variances,                // 1 x loadings
  path_variance_matrix,             // P x P
  loading_variance_matrix,          // P x J0
  vif_measurement,
  vif_structural
};
}
namespace vorn_multilevel_table {
enum : int {
  group_paths = table::shared_count,
  group_loadings,
  between_paths,     // standard deviations across the groups
  between_loadings
};
}
namespace vorn_multilevel_etc {
// The group replicates follow the seven stored samples; the draws close the list.
enum : int { group_path_replicates = etc::shared_count, group_loading_replicates, sample_draws };
}

inline constexpr int vorn_multilevel_stored_sample_positions[5] = {etc::drawn_samples, etc::drawn_samples_raw,
                                                                   etc::oob_samples, etc::oob_count,
                                                                   etc::oob_group_counts};

// Each list ends at its last named element.
static_assert(int(vorn_multilevel_ini::vif_structural) + 1 == VORN_MULTILEVEL_INI_OUTPUTS);
static_assert(int(vorn_multilevel_table::between_loadings) + 1 == VORN_MULTILEVEL_TABLE_OUTPUTS);
static_assert(int(vorn_multilevel_etc::sample_draws) + 1 == VORN_MULTILEVEL_ETC_OUTPUTS);

// The groups are pooled in most elements: their shared rows read one group
// block; the group-wise loadings and paths have CANC C and PD C rows.
constexpr BufferShape vorn_multilevel_ini_shape(const VornMultilevelCounts& k, int e) {
  const std::int64_t P = k.P, C = k.C;
  switch (e) {
    case vorn_multilevel_ini::group_paths: return shape2(1, k.PD * C);
    case vorn_multilevel_ini::group_loadings: return shape2(1, k.CANC * C);
    case vorn_multilevel_ini::path_variances: return shape2(1, k.PD);
    case vorn_multilevel_ini::loading_variances: return shape2(1, k.CANC);
    case vorn_multilevel_ini::path_variance_matrix: return shape2(P, P);
    case vorn_multilevel_ini::loading_variance_matrix: return shape2(P, k.J0);
    case vorn_multilevel_ini::vif_measurement: return shape3(k.J0, P, C);
    case vorn_multilevel_ini::vif_structural: return shape3(P, P, C);
    default: return common_ini_shape(common_shape_counts(k, P, 1), e);
  }
}

constexpr BufferShape vorn_multilevel_table_shape(const VornMultilevelCounts& k, int e) {
  switch (e) {
    case vorn_multilevel_table::group_paths: return shape2(k.PD * k.C, 7);
    case vorn_multilevel_table::group_loadings: return shape2(k.CANC * k.C, 7);
    case vorn_multilevel_table::between_paths: return shape2(k.PD, 7);
    case vorn_multilevel_table::between_loadings: return shape2(k.CANC, 7);
    default: return common_table_shape(common_shape_counts(k, k.P, 1), e);
  }
}

constexpr BufferShape vorn_multilevel_etc_shape(const VornMultilevelCounts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P, 1);
  switch (e) {
    // One N x J0 slice per sample: the engine stores each drawn sample once.
    case vorn_multilevel_etc::group_path_replicates: return shape2(k.PD * k.C, c.EST);
    case vorn_multilevel_etc::group_loading_replicates: return shape2(k.CANC * k.C, c.EST);
    case vorn_multilevel_etc::sample_draws: return sample_draws_shape(c, k.store_samples || k.store_draws);
    default:
      if (e >= etc::drawn_samples)
        return stored_samples_shape(c, k.C, k.store_samples, k.store_draws, OobCountShape::row, etc::drawn_samples, e);
      return common_etc_shape(c, e);
  }
}

}  // namespace velmora::api
#endif
