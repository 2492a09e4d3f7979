// Whether the matrices of one vorn_mg call fit one another. The engine reads
// every pattern by the sizes of the data and of Loadtype, so a pattern of
// another size would be read past its end or give another model.
#pragma once

#include <string>

#include "mg_unpack.h"

namespace velmora::basic {

// With Z of N x J and W of J x P: C is P x J, B is P x P, Loadtype holds P
// and Vartype J entries, and G has no row or N rows. False with the reason
// in *why otherwise.
bool mg_input_shapes_fit(const MgInputs& in, std::string* why);

}  // namespace velmora::basic
