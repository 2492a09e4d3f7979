#include "mg_input_shapes.h"

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::cols;
using runtime::element_count;
using runtime::rows;

namespace {

bool is_matrix(const DynArrayF64* a, int64_t r, int64_t c) {
  return a->num_dimensions == 2 && rows(a) == r && cols(a) == c;
}

bool fail(std::string* why, const char* text) {
  *why = text;
  return false;
}

}  // namespace

bool mg_input_shapes_fit(const MgInputs& in, std::string* why) {
  const DynArrayF64* Z = in.Z.get();
  if (Z->num_dimensions != 2 || cols(Z) < 1) return fail(why, "The data matrix Z has no column.");
  const int64_t N = rows(Z), J = cols(Z);
  const DynArrayF64* W = in.W.get();
  if (W->num_dimensions != 2 || rows(W) != J || cols(W) < 1)
    return fail(why, "The weight pattern W does not have one row per column of Z.");
  const int64_t P = cols(W);
  if (!is_matrix(in.C.get(), P, J))
    return fail(why, "The loading pattern C does not have one row per component and one column per indicator.");
  if (!is_matrix(in.B.get(), P, P))
    return fail(why, "The path pattern B does not have one row and one column per component.");
  if (element_count(in.Loadtype.get()) != P || rows(in.Loadtype.get()) != 1)
    return fail(why, "Loadtype does not hold one entry per component.");
  if (element_count(in.Vartype.get()) != J)
    return fail(why, "Vartype does not hold one entry per indicator.");
  const DynArrayF64* G = in.G.get();
  if (element_count(G) != 0 && element_count(G) != rows(G))
    return fail(why, "The group variable G is not one column.");
  if (rows(G) != 0 && rows(G) != N) return fail(why, "The group variable G does not have one row per row of Z.");
  return true;
}

}  // namespace velmora::basic
