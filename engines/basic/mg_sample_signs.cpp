#include "mg_sample_signs.h"

#include <algorithm>

#include "mg_driver_state.h"
#include "mg_fit.h"

namespace velmora::basic {

using namespace velmora::runtime;

void mg_component_signs(const DynArrayF64* W, const DynArrayF64* W_obs, const DynArrayF64* loc_scale,
                        int32_t J, int32_t P, int32_t K, int32_t C, ComponentSigns& signs) {
  signs.reset(int64_t(K) * C);
  const int64_t codes = loc_scale != nullptr ? element_count(loc_scale) : 0;
  for (int32_t p = 0; p < P; ++p) {
    if (p < codes && sign_fixed_by(loc_scale->data[p], J)) continue;
    for (int32_t g = 0; g < C; ++g)
      if (points_against(W, W_obs, int64_t(g) * P + p, int64_t(g) * J, J)) signs.reflect(int64_t(g) * K + p);
  }
}

void mg_reflect_components(const ComponentSigns& signs, int32_t J, int32_t P, int32_t K, int32_t C,
                           DynArrayF64* W, DynArrayF64* A, DynArrayF64* FtF, DynArrayF64* F) {
  if (!signs.any_reflected) return;
  const int64_t KC = int64_t(K) * C;
  for (int32_t g = 0; g < C; ++g) {
    const int8_t* s = signs.at(int64_t(g) * K);
    if (W != nullptr) reflect_block(W, int64_t(g) * J, J, int64_t(g) * P, P, nullptr, s);
    if (A != nullptr) {
      reflect_block(A, int64_t(g) * K, K, 0, J, s, nullptr);
      reflect_block(A, int64_t(g) * K, K, J, K, s, s);
    }
  }
  if (FtF != nullptr && rows(FtF) == KC && cols(FtF) == KC) reflect_block(FtF, 0, KC, 0, KC, signs.at(0), signs.at(0));
  if (F != nullptr && element_count(F) > 0)
    reflect_block(F, 0, rows(F), 0, std::min<int64_t>(cols(F), KC), nullptr, signs.at(0));
}

void mg_align_pass_signs(MgRunState& pass, const DynArrayF64* W_obs, const DynArrayF64* loc_scale) {
  if (pass.b < 1 || !sample_signs_aligned()) return;
  ComponentSigns& signs = pass.scratch.signs;
  mg_component_signs(pass.Wb, W_obs, loc_scale, pass.J, pass.P, pass.P, pass.C, signs);
  // A single group's pass forms no scores of its own; no later step reads them.
  DynArrayF64* F = mg_scores_left_out(pass) ? nullptr : pass.F.get();
  mg_reflect_components(signs, pass.J, pass.P, pass.P, pass.C, pass.Wb, pass.Ab, pass.FtF, F);
}

}  // namespace velmora::basic
