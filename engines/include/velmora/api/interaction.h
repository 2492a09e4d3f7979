// Entry point of engine_interaction ("Component Interaction").
//
// B is the extended path pattern over components and interaction terms, IA
// the 1-based component pairs of the terms ({0, 0} without), lambda_B_grid
// the path penalties; lnorm the penalty type, nfold the folds.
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
  VORN_LINT_INI_OUTPUTS = 27,
  VORN_LINT_TABLE_OUTPUTS = 12,
  VORN_LINT_ETC_OUTPUTS = 17,
  VORN_LINT_ARGUMENTS = 101
};

typedef int32_t vorn_lint_t(
    // EngineInputs: matrices
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* IA, const int32_t* IA_size,
    const double* Loadtype, const int32_t* Loadtype_size, const double* lambda_B_grid,
    const int32_t* lambda_B_grid_size, const double* loc_scale, const int32_t* loc_scale_size,
    // scalars
    double nbt, double itmax, double ceps, double moption, double missing_value, double lnorm,
    double ini_flag, double progress_mode, double nfold,
    // texts: timer folder, model name, indicator and component names (split in place)
    const char* dirp, const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size,
    char* nz, const int32_t* nz_size, char* nr, const int32_t* nr_size,
    // SharedBootstrap: 3, 3, 3, 2 and 2 size entries
    const double* boot_samples, const int32_t* boot_samples_size,
    const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
    const double* oob_samples, const int32_t* oob_samples_size, const double* oob_count,
    const int32_t* oob_count_size, const double* oob_group_counts,
    const int32_t* oob_group_counts_size,
    // IniOutputs 0-26 (element 0 1 + EST 32-bit integers: the convergence flags)
    int32_t* ini0, double* ini1, double* ini2, double* ini3, double* ini4, double* ini5,
    double* ini6, double* ini7, double* ini8, double* ini9, double* ini10, double* ini11,
    double* ini12, double* ini13, double* ini14, double* ini15, double* ini16, double* ini17,
    double* ini18, double* ini19, double* ini20, double* ini21, double* ini22, double* ini23,
    double* ini24, double* ini25, double* ini26,
    // TableOutputs 0-11
    double* table0, double* table1, double* table2, double* table3, double* table4,
    double* table5, double* table6, double* table7, double* table8, double* table9,
    double* table10, double* table11,
    // EtcOutputs 0-16
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4, double* etc5,
    double* etc6, double* etc7, double* etc8, double* etc9, double* etc10, double* etc11,
    double* etc12, double* etc13, double* etc14, double* etc15, double* etc16);

typedef vorn_lint_t* vorn_lint_fn;

VELMORA_ENGINE_EXPORT vorn_lint_t vorn_lint;

#ifdef __cplusplus
}
#endif

#define VORN_LINT_SYMBOL "vorn_lint"

#ifdef __cplusplus
#include "velmora/api/buffer_shapes.h"

namespace velmora::api {

// Counts of one run; NP = P + I.
struct VornLintCounts : EngineRunCounts {
  std::int64_t I = 0;     // interaction terms
  std::int64_t nl = 1;    // length of lambda_B_grid
};

// IniOutputs elements of engine_interaction beyond the shared ones: the
// cross-validation's choice and table, then the VIF arrays.
namespace vorn_lint_ini {
enum : int {
  cv_choice = ini::shared_count,  // 1 x 5, as engine_regularized's
  cv_errors,                      // a row per path penalty of the grid
  vif_measurement,
  vif_structural
};
}

// EtcOutputs positions of the stored samples, SharedBootstrap arrays 0 to 4.
inline constexpr int vorn_lint_stored_sample_positions[5] = {etc::drawn_samples_z, etc::drawn_samples_raw,
                                                             etc::oob_samples_z, etc::oob_count,
                                                             etc::oob_group_counts};

// Each list ends at its last named element.
static_assert(int(vorn_lint_ini::vif_structural) + 1 == VORN_LINT_INI_OUTPUTS);
static_assert(int(table::shared_count) == VORN_LINT_TABLE_OUTPUTS);
static_assert(int(etc::sample_draws) + 1 == VORN_LINT_ETC_OUTPUTS);

constexpr BufferShape vorn_lint_ini_shape(const VornLintCounts& k, int e) {
  const std::int64_t NP = k.P + k.I;
  switch (e) {
    case ini::indicator_component_correlations: return shape2(k.J0 * k.C, k.P * k.C);
    case vorn_lint_ini::cv_choice: return shape2(1, 5);
    case vorn_lint_ini::cv_errors: return shape2(k.nl > 0 ? k.nl : 1, 4);
    case vorn_lint_ini::vif_measurement: return shape3(k.J0, k.P, k.C);
    case vorn_lint_ini::vif_structural: return shape3(NP, NP, k.C);
    default: return common_ini_shape(common_shape_counts(k, NP, k.C), e);
  }
}

constexpr BufferShape vorn_lint_table_shape(const VornLintCounts& k, int e) {
  const std::int64_t NP = k.P + k.I;
  if (e == table::component_correlations) return shape2(NP * (NP - 1) / 2 * k.C, 7);
  return common_table_shape(common_shape_counts(k, NP, k.C), e);
}

constexpr BufferShape vorn_lint_etc_shape(const VornLintCounts& k, int e) {
  const CommonShapeCounts c = common_shape_counts(k, k.P + k.I, k.C);
  if (e >= etc::drawn_samples)
    return stored_samples_shape(c, k.C, k.store_samples, k.store_draws, OobCountShape::column, etc::drawn_samples, e);
  return common_etc_shape(c, e);
}

}  // namespace velmora::api
#endif
