// Entry points of the two effect engines: `id_effect` of effects_indirect
// (indirect effects along paths) and `md_effect` of effects_conditional
// (conditional effects, with moderated path coefficients).
//
// This is the one definition of their common argument list: each engine
// defines its entry point against this declaration and Main calls it
// through `id_effect_fn` / `md_effect_fn`.
//
// Conventions of the arguments:
// - a matrix is two arguments: column-major doubles and the pair
//   {rows, columns} as 32-bit integers.
// - `request` is the request text, terminated by a zero byte; the engine
//   splits it in place and reads nothing past the zero byte.
//   `request_size` is {S, 1}, S the number of paths in the text.
// - `groups` is G, the number of group blocks every table holds.
// - W, C and B are the weight, loading and path patterns. The engine
//   overwrites them with the parameter numbers (the k-th nonzero entry in
//   column-major order gets k), so the caller passes copies of its own.
// - the estimate tables have four columns (column 4, the estimate of the
//   observed sample, is read); the bootstrap matrices are parameters x
//   replicates. Every table holds G blocks of equal rows, group by group.
//
// Result buffer `out`: S * G * 6 doubles, the caller's zeros. On success it
// receives the effect table column-major, S * G rows of [group, path,
// estimate, standard error, 2.5% bound, 97.5% bound], row (g - 1) * S + s
// for path s of group g; group numbers start at 1. When the request or the
// tables fail the engine's checks (tables of unequal or partial blocks, an
// edge on a zero pattern entry or outside its pattern, no replicate, a
// malformed request), the engine writes nothing into `out`, so row 1 keeps
// group 0, which no result has; a line on standard output gives the reason.
#pragma once

#include "velmora/api/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EFFECT_ARGUMENTS = 22,
  EFFECT_TABLE_COLUMNS = 6
};

// The function type of both entry points; a definition with any other list
// is a compile error.
typedef void effect_entry_t(
    char* request, const int32_t* request_size,     // request text, {S, 1}
    double groups,                                  // G
    double* W, const int32_t* W_size,               // J x P weight pattern
    double* C, const int32_t* C_size,               // P x J loading pattern
    double* B, const int32_t* B_size,               // path pattern (md: with interaction terms)
    const double* W_est, const int32_t* W_est_size, // (n_W * G) x 4
    const double* C_est, const int32_t* C_est_size, // (n_C * G) x 4
    const double* B_est, const int32_t* B_est_size, // (n_B * G) x 4
    const double* W_boot, const int32_t* W_boot_size, // (n_W * G) x R
    const double* C_boot, const int32_t* C_boot_size, // (n_C * G) x R
    const double* B_boot, const int32_t* B_boot_size, // (n_B * G) x R
    double* out);                                   // S * G * 6

typedef effect_entry_t id_effect_t;
typedef effect_entry_t md_effect_t;
typedef id_effect_t* id_effect_fn;
typedef md_effect_t* md_effect_fn;

VELMORA_ENGINE_EXPORT id_effect_t id_effect;
VELMORA_ENGINE_EXPORT md_effect_t md_effect;

// Doubles of the result buffer for S paths and G groups.
static inline int64_t effect_table_count(int64_t paths, int64_t groups) {
  return paths * groups * EFFECT_TABLE_COLUMNS;
}

#ifdef __cplusplus
}
#endif

#define ID_EFFECT_SYMBOL "id_effect"
#define MD_EFFECT_SYMBOL "md_effect"
