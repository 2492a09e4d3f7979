/*
 * Compares the sizes of a run's inputs with one another, and a few of their values with allowed
 * ranges, and words the refusal when one does not fit. input_shapes_fit reads N, J and P off Z and
 * W, measures the other arrays against them and stops at the first failure, so why holds a single
 * reason. sign_indicators_fit and penalty_grid_fits are outside that chain and need their own
 * calls.
 */
#include "velmora/runtime/run/input_checks.h"

#include <cmath>
#include <cstdio>

namespace velmora::runtime {

bool is_matrix(const DynArrayF64* a, int64_t r, int64_t c) {
  return a->num_dimensions == 2 && rows(a) == r && cols(a) == c;
}

bool is_row(const DynArrayF64* a, int64_t n) {
  // For n of 0 an array without elements passes whatever its row count is.
  return element_count(a) == n && (n == 0 || rows(a) == 1);
}

bool input_refused(std::string* why, const char* text) {
  *why = text;
  // The result is false in each case, so a check can return this call directly or put it behind
  // ||, where it runs only after the condition failed.
  return false;
}

bool data_and_weights_fit(const EngineInputs& in, int64_t* N, int64_t* J, int64_t* P, std::string* why) {
  const DynArrayF64* Z = in.Z.get();
  if (Z->num_dimensions != 2 || cols(Z) < 1) return input_refused(why, "The data matrix Z has no column.");
  *N = rows(Z);
  *J = cols(Z);
  const DynArrayF64* W = in.W.get();
  if (W->num_dimensions != 2 || rows(W) != *J || cols(W) < 1)
    return input_refused(why, "The weight pattern W does not have one row per column of Z.");
  *P = cols(W);
  return true;
}

bool loadings_fit(const EngineInputs& in, int64_t P, int64_t J, std::string* why) {
  return is_matrix(in.C.get(), P, J) ||
         input_refused(why, "The loading pattern C does not have one row per component and one column per indicator.");
}

bool loadtype_fits(const EngineInputs& in, int64_t P, std::string* why) {
  return (P > 0 && is_row(in.Loadtype.get(), P)) ||
         input_refused(why, "Loadtype does not hold one entry per component.");
}

bool sign_indicators_fit(const EngineInputs& in, int64_t P, std::string* why) {
  return is_row(in.loc_scale.get(), P) || input_refused(why, "loc_scale does not hold one entry per component.");
}

bool group_variable_fits(const EngineInputs& in, int64_t N, std::string* why) {
  const DynArrayF64* G = in.G.get();
  // An element count equal to the row count means one column; an empty G passes too.
  if (element_count(G) != 0 && element_count(G) != rows(G))
    return input_refused(why, "The group variable G is not one column.");
  if (rows(G) != 0 && rows(G) != N)
    return input_refused(why, "The group variable G does not have one row per row of Z.");
  return true;
}

// A NaN tolerance compares false with 0 and is refused too.
bool run_settings_fit(const EngineInputs& in, std::string* why) {
  // A tolerance above 100 stands for its fraction times J + P, which is
  // never negative.
  return in.ceps >= 0 ||
         input_refused(why, "The convergence tolerance is not a number of at least 0, so no estimation could end on it.");
}

bool penalty_grid_fits(const DynArrayF64* grid, std::string* why) {
  // The test is negated as a whole, so NaN and infinity are refused along with negative values.
  for (int64_t k = 0; k < element_count(grid); ++k)
    if (!(std::isfinite(grid->data[k]) && grid->data[k] >= 0))
      return input_refused(why, "A penalty value is negative or not a finite number.");
  return true;
}

bool input_shapes_fit(const EngineInputs& in, bool with_vartype, std::string* why) {
  int64_t N = 0, J = 0, P = 0;
  // This has to come first: it fills N, J and P, which the checks below compare against.
  if (!data_and_weights_fit(in, &N, &J, &P, why) || !loadings_fit(in, P, J, why)) return false;
  if (!is_matrix(in.B.get(), P, P))
    return input_refused(why, "The path pattern B does not have one row and one column per component.");
  if (!loadtype_fits(in, P, why)) return false;
  if (with_vartype && element_count(in.Vartype.get()) != J)
    return input_refused(why, "Vartype does not hold one entry per indicator.");
  return group_variable_fits(in, N, why) && run_settings_fit(in, why);
}

std::string input_refusal_line(const std::string& why) { return why + " The model is not estimated."; }

void print_input_refusal(const std::string& why) { std::printf("%s\n", input_refusal_line(why).c_str()); }

}  // namespace velmora::runtime
