// Entry point of engine_integrated ("RAVOD"), a library outside this system.
//
// Components and common factors together: P counts both; construct_kind
// marks each as 0 component or 1 common factor. Main loads it like the
// engines of the system; it is not shipped.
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
  RAVOD_MG_INI_OUTPUTS = 26,
  RAVOD_MG_TABLE_OUTPUTS = 12,
  RAVOD_MG_ETC_OUTPUTS = 17,
  RAVOD_MG_ARGUMENTS = 96
};

typedef int32_t ravod_mg_t(
    // EngineInputs: matrices
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* construct_kind,
    const int32_t* construct_kind_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* loc_scale, const int32_t* loc_scale_size,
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
    // IniOutputs 0-25 (element 0 one 32-bit integer)
    int32_t* ini0, double* ini1, double* ini2, double* ini3, double* ini4, double* ini5,
    double* ini6, double* ini7, double* ini8, double* ini9, double* ini10, double* ini11,
    double* ini12, double* ini13, double* ini14, double* ini15, double* ini16, double* ini17,
    double* ini18, double* ini19, double* ini20, double* ini21, double* ini22, double* ini23,
    double* ini24, double* ini25,
    // TableOutputs 0-11
    double* table0, double* table1, double* table2, double* table3, double* table4,
    double* table5, double* table6, double* table7, double* table8, double* table9,
    double* table10, double* table11,
    // EtcOutputs 0-16
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4, double* etc5,
    double* etc6, double* etc7, double* etc8, double* etc9, double* etc10, double* etc11,
    double* etc12, double* etc13, double* etc14, double* etc15, double* etc16);

typedef ravod_mg_t* ravod_mg_fn;

VELMORA_ENGINE_EXPORT ravod_mg_t ravod_mg;

#ifdef __cplusplus
}
#endif

#define RAVOD_MG_SYMBOL "ravod_mg"

#ifdef __cplusplus
#include "velmora/api/buffer_shapes.h"

namespace velmora::api {

// Counts of one run; P counts components and common factors.
struct RavodMgCounts : EngineRunCounts {};

// IniOutputs elements of engine_integrated beyond the shared ones.
namespace ravod_mg_ini {
enum : int { unique_d2 = ini::shared_count, vif_measurement, vif_structural };
}

// EtcOutputs positions of the stored samples, SharedBootstrap arrays 0 to 4.
inline constexpr int ravod_mg_stored_sample_positions[5] = {etc::drawn_samples, etc::drawn_samples_raw,
                                                            etc::oob_samples, etc::oob_count,
                                                            etc::oob_group_counts};

// Each list ends at its last named element.
static_assert(int(ravod_mg_ini::vif_structural) + 1 == RAVOD_MG_INI_OUTPUTS);
static_assert(int(table::shared_count) == RAVOD_MG_TABLE_OUTPUTS);
static_assert(int(etc::sample_draws) + 1 == RAVOD_MG_ETC_OUTPUTS);

constexpr BufferShape ravod_mg_ini_shape(const RavodMgCounts& k, int e) {
  switch (e) {
    case ini::convergence: return shape1(1);  // the observed sample's flag alone
    case ravod_mg_ini::unique_d2: return shape2(k.J0, k.C);
    case ravod_mg_ini::vif_measurement: return shape3(k.J0, k.P, k.C);
    case ravod_mg_ini::vif_structural: return shape3(k.P, k.P, k.C);
    default: return common_ini_shape(common_shape_counts(k, k.P, k.C), e);
  }
}

constexpr BufferShape ravod_mg_table_shape(const RavodMgCounts& k, int e) {
  return common_table_shape(common_shape_counts(k, k.P, k.C), e);
}

constexpr BufferShape ravod_mg_etc_shape(const RavodMgCounts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P, k.C);
  if (e >= etc::drawn_samples)
    return stored_samples_shape(c, k.C, k.store_samples, k.store_draws, OobCountShape::column, etc::drawn_samples, e);
  return common_etc_shape(c, e);
}

}  // namespace velmora::api
#endif
