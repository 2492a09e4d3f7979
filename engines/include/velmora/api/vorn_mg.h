// Entry point of engine_basic ("Basic VORN" and "Nonlinear VORN" analyses).
//
// This is the one definition of the argument list: the engine defines
// `vorn_mg` against this declaration and Main calls it through `vorn_mg_fn`,
// so the two sides cannot disagree on the order or the types.
//
// Conventions of the arguments:
// - a matrix is two arguments: column-major doubles and one 32-bit size per
//   dimension ({rows, columns}; the first three stored-sample arrays have
//   three sizes). The caller owns it; the engine copies it.
// - a text is two arguments: UTF-8 bytes and the pair {1, n}; n is the byte
//   count for the folder and the model name and the number of names for a
//   name list (each name followed by one blank). The engine splits the name
//   lists in place, so `nz` and `nr` must be writable and stay valid for the
//   whole call.
// - every scalar is a double passed by value.
// - every output is a caller-owned buffer; IniOutputs element 0 is one 32-bit
//   integer, every other element doubles. The engine never checks a
//   buffer's size: allocate them with vorn_mg_shapes.h.
#pragma once

#include "velmora/api/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Number of output buffers in each list.
enum {
  VORN_MG_INI_OUTPUTS = 25,
  VORN_MG_TABLE_OUTPUTS = 12,
  VORN_MG_ETC_OUTPUTS = 17,
  VORN_MG_ARGUMENTS = 95
};

// The function type; a definition with any other list is a compile error.
typedef int32_t vorn_mg_t(
    // EngineInputs: model and data (arguments 1-31)
    const double* Z, const int32_t* Z_size,                // N x J data
    const double* G, const int32_t* G_size,                // N x 1 groups, {0, 1} without
    const double* W, const int32_t* W_size,                // J x P weight pattern
    const double* C, const int32_t* C_size,                // P x J loading pattern
    const double* B, const int32_t* B_size,                // P x P path pattern
    const double* Loadtype, const int32_t* Loadtype_size,  // 1 x P
    const double* Vartype, const int32_t* Vartype_size,    // 1 x J
    const double* loc_scale, const int32_t* loc_scale_size,  // 1 x P
    double nbt, double itmax, double ceps, double moption, double missing_value,
    double ini_flag, double progress_mode,
    const char* dirp, const int32_t* dirp_size,  // timer folder
    const char* nmdl, const int32_t* nmdl_size,  // model name
    char* nz, const int32_t* nz_size,            // indicator names, split in place
    char* nr, const int32_t* nr_size,            // component names, split in place
    // SharedBootstrap (arguments 32-41): 3, 3, 3, 2 and 2 size entries
    const double* boot_samples, const int32_t* boot_samples_size,
    const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
    const double* oob_samples, const int32_t* oob_samples_size,
    const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size,
    // IniOutputs 0-24 (arguments 42-66)
    int32_t* ini0, double* ini1, double* ini2, double* ini3, double* ini4,
    double* ini5, double* ini6, double* ini7, double* ini8, double* ini9,
    double* ini10, double* ini11, double* ini12, double* ini13, double* ini14,
    double* ini15, double* ini16, double* ini17, double* ini18, double* ini19,
    double* ini20, double* ini21, double* ini22, double* ini23, double* ini24,
    // TableOutputs 0-11 (arguments 67-78)
    double* table0, double* table1, double* table2, double* table3,
    double* table4, double* table5, double* table6, double* table7,
    double* table8, double* table9, double* table10, double* table11,
    // EtcOutputs 0-16 (arguments 79-95)
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4,
    double* etc5, double* etc6, double* etc7, double* etc8, double* etc9,
    double* etc10, double* etc11, double* etc12, double* etc13, double* etc14,
    double* etc15, double* etc16);

typedef vorn_mg_t* vorn_mg_fn;

// The result carries no information beyond what the caller writes into
// err_in_c.txt; the outputs and the progress text are what count.
VELMORA_ENGINE_EXPORT vorn_mg_t vorn_mg;

#ifdef __cplusplus
}
#endif

#define VORN_MG_SYMBOL "vorn_mg"

