// Whether the matrices of one vorn_mg call fit one another. The engine reads
// every pattern by the sizes of the data and of Loadtype, so a pattern of
// another size would be read past its end or give another model.
#pragma once

#include <cstdint>
#include <string>

#include "mg_unpack.h"

namespace velmora::basic {

// With Z of N x J and W of J x P: C is P x J, B is P x P, Loadtype holds P
// and Vartype J entries, and G has no row or N rows. False with the reason
// in *why otherwise.
bool mg_input_shapes_fit(const MgInputs& in, std::string* why);

// The steps of that check that the engines built on these inputs share.
// A 2-D record of r x c.
bool mg_is_matrix(const DynArrayF64* a, int64_t r, int64_t c);
// Puts `text` into *why; false.
bool mg_shape_refused(std::string* why, const char* text);
// Z has a column and W one row per column of Z: N and J of Z, P columns of W.
bool mg_data_and_weights_fit(const MgInputs& in, int64_t* N, int64_t* J, int64_t* P, std::string* why);
// C is P x J.
bool mg_loadings_fit(const MgInputs& in, int64_t P, int64_t J, std::string* why);
// G is one column of no row or N rows.
bool mg_group_variable_fits(const MgInputs& in, int64_t N, std::string* why);

}  // namespace velmora::basic
