// A bootstrap pass's components aligned with the observed sample's: every
// component that no indicator fixes, in every group on its own, is
// reflected when its weights point against the observed weights. The
// pass's weights, loadings, paths, score products and scores then hold the
// reflected component; a pass with no such component is left as it is.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/sample_signs.h>

namespace velmora::basic {

using runtime::ComponentSigns;
using runtime::DynArrayF64;

// The signs of the P components of each of C groups (K entries per group,
// group after group; entries P..K-1 of a group stay +1 for the caller to
// set): component p of group g is reflected when loc_scale does not fix it
// (an indicator among J) and column gP+p of W points against the same
// column of W_obs over the group's rows gJ..gJ+J-1. W and W_obs are
// J*C x P*C.
//
// A component fixed by a nominal indicator is fixed here instead, the
// quantification once oriented (mg_nominal_orientation.h): it is reflected
// when that indicator's column of Z (N x J*C, group g in rows
// row_ranges(g, 1..2)) has a negative product with its scores (column
// gK+p of F, N x K*C). Without `nominal` such a component is left as it is.
struct MgNominalFixers {
  const DynArrayF64* vartype = nullptr;  // 1 x J; 1 nominal
  const DynArrayF64* Z = nullptr;
  const DynArrayF64* F = nullptr;
  const DynArrayF64* row_ranges = nullptr;
};
void mg_component_signs(const DynArrayF64* W, const DynArrayF64* W_obs, const DynArrayF64* loc_scale,
                        int32_t J, int32_t P, int32_t K, int32_t C, ComponentSigns& signs,
                        const MgNominalFixers* nominal = nullptr);

// Reflects by `signs` (K entries per group): the weights (column gP+p of W,
// J*C x P*C), the loadings and paths of A (K*C x (J+K): row gK+q times its
// sign, path (gK+r, J+q) times both signs), the score products FtF
// (K*C square, both signs; left alone in any other shape) and the columns
// of the scores F (at most K*C). Any array may be null.
void mg_reflect_components(const ComponentSigns& signs, int32_t J, int32_t P, int32_t K, int32_t C,
                           DynArrayF64* W, DynArrayF64* A, DynArrayF64* FtF, DynArrayF64* F);

// Both steps on a pass of engine_basic's run state (K = P), against the
// observed weights: the pass's Wb, Ab, FtF and, when its estimation formed
// them, its scores F; a nonlinear pass's components fixed by a nominal
// indicator (vartype, 1 x J) by its quantified rows. Nothing happens when the
// environment asks for the fitted signs (runtime::sample_signs_aligned).
struct MgRunState;
void mg_align_pass_signs(MgRunState& pass, const DynArrayF64* W_obs, const DynArrayF64* loc_scale,
                         const DynArrayF64* vartype = nullptr);

}  // namespace velmora::basic
