/*
 * A single nonzero variable type turns any missing-data option above 1 into listwise deletion;
 * other options pass through unchanged.
 */
#include "mg_setup_run.h"

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using namespace velmora::runtime;

double mg_nonmetric_moption(double moption, const DynArrayF64* vartype) {
  bool any = false;
  for (int64_t k = 0; k < element_count(vartype); ++k) any = any || vartype->data[k] != 0;
  return moption > 1 && any ? 1.0 : moption;
}

}  // namespace velmora::basic
