// The one exported function of effects_indirect: indirect effects along the
// requested paths, with bootstrap standard errors and percentile bounds.
#include <velmora/api/effects.h>
#include <velmora/runtime/arrays/block_pool.h>

#include "effect_run.h"

extern "C" void id_effect(char* request, const int32_t* request_size, double groups,
                          double* W, const int32_t* W_size, double* C, const int32_t* C_size,
                          double* B, const int32_t* B_size,
                          const double* W_est, const int32_t* W_est_size,
                          const double* C_est, const int32_t* C_est_size,
                          const double* B_est, const int32_t* B_est_size,
                          const double* W_boot, const int32_t* W_boot_size,
                          const double* C_boot, const int32_t* C_boot_size,
                          const double* B_boot, const int32_t* B_boot_size, double* out) {
  // Every record of the call is freed before this scope ends.
  const velmora::runtime::CallMemoryScope call_memory;
  using namespace velmora::effects;
  const EffectArguments a{request, request_size, groups,
                          W, W_size, C, C_size, B, B_size,
                          W_est, W_est_size, C_est, C_est_size, B_est, B_est_size,
                          W_boot, W_boot_size, C_boot, C_boot_size, B_boot, B_boot_size,
                          out};
  run_effect_engine(a, EffectForm::kIndirect);
}
