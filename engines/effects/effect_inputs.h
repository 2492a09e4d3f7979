// The caller's arguments of an effect engine as array records, the checks
// that make every later read stay inside them, and the numbering of the
// three patterns.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::effects {

// The 22 arguments of `id_effect` / `md_effect` as received.
struct EffectArguments {
  char* request;
  const int32_t* request_size;
  double groups;
  double* W; const int32_t* W_size;
  double* C; const int32_t* C_size;
  double* B; const int32_t* B_size;
  const double* W_est; const int32_t* W_est_size;
  const double* C_est; const int32_t* C_est_size;
  const double* B_est; const int32_t* B_est_size;
  const double* W_boot; const int32_t* W_boot_size;
  const double* C_boot; const int32_t* C_boot_size;
  const double* B_boot; const int32_t* B_boot_size;
  double* out;
};

// The three parameter kinds, each with a pattern, an estimate table and a
// bootstrap matrix.
enum EffectKind : int32_t { kWeights = 0, kLoadings = 1, kPaths = 2, kKinds = 3 };

// Views on the caller's buffers (never grown, never freed as data).
struct EffectInputs {
  int32_t paths = 0;      // S
  int32_t groups = 0;     // G
  int32_t replicates = 0; // R, the columns of the path bootstrap matrix
  runtime::DynArrayF64* pattern[kKinds] = {};
  runtime::DynArrayF64* estimate[kKinds] = {};
  runtime::DynArrayF64* boot[kKinds] = {};
  bool numbered[kKinds] = {};    // weights and loadings only with a non-empty pattern
  int32_t block_rows[kKinds] = {}; // rows of one group's block; 0 when not numbered
};

// Wraps the arguments; false (with *reason) for missing or negative sizes,
// a group count that is not a whole number from 1, or a negative path count.
bool open_effect_inputs(const EffectArguments& a, EffectInputs* in, const char** reason);
void close_effect_inputs(EffectInputs* in);

// Tables of every numbered pattern hold G whole blocks, their bootstrap
// matrices as many rows and R columns at least, estimate tables four
// columns; R >= 1; the products and the result fit the record limit.
bool check_effect_tables(EffectInputs* in, const char** reason);

// Writes 1, 2, ... into the nonzero entries (NaN included) of every
// numbered pattern, column-major. Entries past the rows of a group block
// get 0: no parameter row exists for them. `trace` prints each sequence.
void number_effect_patterns(EffectInputs* in, bool trace);

} // namespace velmora::effects
