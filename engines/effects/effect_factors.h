// The factors of every requested path: each edge between two nodes becomes
// a weight, a loading, a path coefficient or a conditional path coefficient
// (a moderated path plus its interaction-term paths times the moderator
// values), and the products over them for every group and replicate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "effect_inputs.h"

namespace velmora::effects {

// Node kinds of a path.
inline constexpr double kIndicatorNode = 0.0;
inline constexpr double kComponentNode = 1.0;
inline constexpr double kModeratedNode = 2.0; // its edge to the next node is moderated

inline constexpr int32_t kMaxTerms = 2;

struct EffectFactor {
  int32_t path = 0;   // 0-based
  EffectKind kind = kPaths;
  int32_t number = 0; // parameter row within a group's block
  bool conditional = false; // a moderated path: number is the moderated path's row
  int32_t terms = 0;        // its interaction terms
  int32_t term_number[kMaxTerms] = {};
  double term_value[kMaxTerms] = {};
};

// The factors of all paths in order, after the patterns were numbered.
// False (with *reason) when an edge leaves its pattern or lands on an entry
// without a parameter, or a moderated node lists terms it cannot hold.
bool resolve_effect_factors(const EffectInputs& in, const runtime::DynArrayCellF64* paths,
                            std::vector<EffectFactor>* factors, std::string* reason);

// est (S x G) and reps (S x G x R) start at 1 and are multiplied by every
// factor of their path, group by group.
void effect_products(const EffectInputs& in, const std::vector<EffectFactor>& factors,
                     runtime::DynArrayF64* est, runtime::DynArrayF64* reps);

} // namespace velmora::effects
