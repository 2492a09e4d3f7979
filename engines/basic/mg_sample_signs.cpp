/*
 * Decides a sign for each component in each group, then multiplies the pass's arrays by those
 * signs. The decision reads W, or Z and F for a component fixed by a nominal indicator, as the
 * estimation left them, so it has to come before the reflection, which changes W, A, FtF and F in
 * place. One set of signs serves all four arrays, which keeps them consistent with each other.
 */
#include "mg_sample_signs.h"

#include <algorithm>

#include "mg_driver_state.h"
#include "mg_fit.h"

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

// Whether group g's column k of Z has a negative product with the group's
// score column q of F.
bool against_its_score(const MgNominalFixers& n, int32_t g, int64_t j, int64_t q) {
  const DynArrayF64 *Z = n.Z, *F = n.F, *ranges = n.row_ranges;
  const int64_t N = rows(Z), C = rows(ranges);
  if (rows(F) != N || cols(Z) <= j || cols(F) <= q || g >= C) return false;
  // Bounds are 1-based and inclusive, all starts before all ends: with C = 2, the second group (g
  // = 1) has its start in data[1] and its end in data[3].
  const double a = ranges->data[g], b = ranges->data[C + g];
  // The negated form also refuses a NaN bound; an empty or out-of-range group counts as not
  // against, so its component is not reflected.
  if (!(a >= 1 && b >= a && b <= double(N))) return false;
  const double* z = Z->data + j * N + int64_t(a) - 1;
  const double* f = F->data + q * N + int64_t(a) - 1;
  double d = 0.0;
  for (int64_t i = 0; i <= int64_t(b) - int64_t(a); ++i) d += z[i] * f[i];
  return d < 0;
}

}  // namespace

void mg_component_signs(const DynArrayF64* W, const DynArrayF64* W_obs, const DynArrayF64* loc_scale,
                        int32_t J, int32_t P, int32_t K, int32_t C, ComponentSigns& signs,
                        const MgNominalFixers* nominal) {
  signs.reset(int64_t(K) * C);
  const int64_t codes = loc_scale != nullptr ? element_count(loc_scale) : 0;
  for (int32_t p = 0; p < P; ++p) {
    if (p < codes && sign_fixed_by(loc_scale->data[p], J)) {
      // The code is a 1-based indicator number: with J = 4, code 3 gives k = 2, which for g = 1 is
      // column 6 of Z.
      const int32_t k = int32_t(loc_scale->data[p]) - 1;
      const bool by_nominal = nominal != nullptr && nominal->Z != nullptr && nominal->F != nullptr &&
                              nominal->row_ranges != nullptr && nominal->vartype != nullptr &&
                              k < element_count(nominal->vartype) && nominal->vartype->data[k] == 1.0;
      if (!by_nominal) continue;
      for (int32_t g = 0; g < C; ++g)
        if (against_its_score(*nominal, g, int64_t(g) * J + k, int64_t(g) * K + p)) signs.reflect(int64_t(g) * K + p);
      continue;
    }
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
    // A path takes the signs of both its ends: with -1 and +1 a path of 0.4 becomes -0.4, with -1
    // and -1 it stays 0.4.
    if (A != nullptr) {
      reflect_block(A, int64_t(g) * K, K, 0, J, s, nullptr);
      reflect_block(A, int64_t(g) * K, K, J, K, s, s);
    }
  }
  if (FtF != nullptr && rows(FtF) == KC && cols(FtF) == KC) reflect_block(FtF, 0, KC, 0, KC, signs.at(0), signs.at(0));
  if (F != nullptr && element_count(F) > 0)
    reflect_block(F, 0, rows(F), 0, std::min<int64_t>(cols(F), KC), nullptr, signs.at(0));
}

void mg_align_pass_signs(MgRunState& pass, const DynArrayF64* W_obs, const DynArrayF64* loc_scale,
                         const DynArrayF64* vartype) {
  // Sample 0 is the reference the others are compared with, so alignment starts at b = 1.
  if (pass.b < 1 || !sample_signs_aligned()) return;
  ComponentSigns& signs = pass.scratch.signs;
  MgNominalFixers nominal{vartype, pass.est_data, pass.F, pass.row_ranges};
  mg_component_signs(pass.Wb, W_obs, loc_scale, pass.J, pass.P, pass.P, pass.C, signs,
                     pass.nonmetric > 0 ? &nominal : nullptr);
  // A single group's pass forms no scores of its own; no later step reads them.
  DynArrayF64* F = mg_scores_left_out(pass) ? nullptr : pass.F.get();
  mg_reflect_components(signs, pass.J, pass.P, pass.P, pass.C, pass.Wb, pass.Ab, pass.FtF, F);
}

}  // namespace velmora::basic
