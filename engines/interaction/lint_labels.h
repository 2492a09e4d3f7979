// Labels of the structural variables of an interaction model: the names the
// caller gives its components and product terms, as the other engines'
// reports use theirs; without them "r" and the number of each component,
// then "ra x rb" for the product term of components a and b.
#pragma once

#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/engine_inputs.h>

namespace velmora::interaction {

// "r" a " x r" b, each number rounded half away from zero and held to a
// signed 16-bit value (NaN written as 0).
std::string lint_term_label(double a, double b);

// The components by the names given (r1..rP where none is given), then each
// product term by its given name, else "a x b" of its components' labels.
void lint_structural_labels(const runtime::DynArrayF64* IA, int32_t P, const runtime::NameList& given,
                            runtime::NameList* labels);

}  // namespace velmora::interaction
