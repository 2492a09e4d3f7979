// Labels of the structural variables of an interaction model: "r" and the
// number of each component, then "ra x rb" for the product term of
// components a and b.
#pragma once

#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/engine_inputs.h>

namespace velmora::interaction {

// "r" a " x r" b, each number rounded half away from zero and held to a
// signed 16-bit value (NaN written as 0).
std::string lint_term_label(double a, double b);

// r1..rP followed by the label of every row of the I x 2 pair list.
void lint_structural_labels(const runtime::DynArrayF64* IA, int32_t P, runtime::NameList* labels);

}  // namespace velmora::interaction
