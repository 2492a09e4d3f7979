/*
 * Checks that the input matrices agree in size and names the first mismatch. N, J and P are taken
 * from Z and W, and the later steps compare the other matrices with them, so
 * mg_data_and_weights_fit has to come first. On success *why is left untouched.
 */
#include "mg_input_shapes.h"

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::cols;
using runtime::element_count;
using runtime::rows;

bool mg_is_matrix(const DynArrayF64* a, int64_t r, int64_t c) {
  return a->num_dimensions == 2 && rows(a) == r && cols(a) == c;
}

// Returning false lets a caller refuse in a single return statement or behind an "or".
bool mg_shape_refused(std::string* why, const char* text) {
  *why = text;
  return false;
}

// N and J are set as soon as Z passes, so a refusal of W leaves them set and P unchanged.
bool mg_data_and_weights_fit(const MgInputs& in, int64_t* N, int64_t* J, int64_t* P, std::string* why) {
  const DynArrayF64* Z = in.Z.get();
  if (Z->num_dimensions != 2 || cols(Z) < 1) return mg_shape_refused(why, "The data matrix Z has no column.");
  *N = rows(Z);
  *J = cols(Z);
  const DynArrayF64* W = in.W.get();
  if (W->num_dimensions != 2 || rows(W) != *J || cols(W) < 1)
    return mg_shape_refused(why, "The weight pattern W does not have one row per column of Z.");
  *P = cols(W);
  return true;
}

bool mg_loadings_fit(const MgInputs& in, int64_t P, int64_t J, std::string* why) {
  return mg_is_matrix(in.C.get(), P, J) ||
         mg_shape_refused(why, "The loading pattern C does not have one row per component and one column per indicator.");
}

bool mg_group_variable_fits(const MgInputs& in, int64_t N, std::string* why) {
  const DynArrayF64* G = in.G.get();
  // As many elements as rows means one column: a 10 x 2 matrix has 20 elements against 10 rows and
  // is refused.
  if (element_count(G) != 0 && element_count(G) != rows(G))
    return mg_shape_refused(why, "The group variable G is not one column.");
  if (rows(G) != 0 && rows(G) != N)
    return mg_shape_refused(why, "The group variable G does not have one row per row of Z.");
  return true;
}

bool mg_input_shapes_fit(const MgInputs& in, std::string* why) {
  int64_t N = 0, J = 0, P = 0;
  if (!mg_data_and_weights_fit(in, &N, &J, &P, why) || !mg_loadings_fit(in, P, J, why)) return false;
  if (!mg_is_matrix(in.B.get(), P, P))
    return mg_shape_refused(why, "The path pattern B does not have one row and one column per component.");
  // Loadtype must be a single row, while for Vartype only the number of entries counts, so a row
  // or a column passes.
  if (element_count(in.Loadtype.get()) != P || rows(in.Loadtype.get()) != 1)
    return mg_shape_refused(why, "Loadtype does not hold one entry per component.");
  if (element_count(in.Vartype.get()) != J)
    return mg_shape_refused(why, "Vartype does not hold one entry per indicator.");
  return mg_group_variable_fits(in, N, why);
}

}  // namespace velmora::basic
