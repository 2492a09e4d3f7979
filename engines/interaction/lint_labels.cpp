/*
 * Builds one label per structural variable, components first, so that a product term can reuse the
 * finished labels of its components.
 */
#include "lint_labels.h"

#include <cmath>

#include <velmora/runtime/arrays/scalar.h>

namespace velmora::interaction {

using namespace velmora::runtime;

namespace {

// The component number as the label prints it.
long label_number(double x) {
  // NaN would pass both bounds below, and its conversion to long is undefined.
  if (std::isnan(x)) return 0;
  const double r = round_half_away(x);
  if (r >= 32767) return 32767;
  if (r <= -32768) return -32768;
  return long(r);
}

}  // namespace

std::string lint_term_label(double a, double b) {
  return "r" + std::to_string(label_number(a)) + " x r" + std::to_string(label_number(b));
}

void lint_structural_labels(const DynArrayF64* IA, int32_t P, const NameList& given, NameList* labels) {
  labels->clear();
  for (int32_t p = 1; p <= P; ++p)
    labels->push_back(size_t(p) <= given.size() ? given[size_t(p - 1)] : default_name("r", p));
  for (int32_t t = 1; t <= rows(IA); ++t) {
    if (size_t(P + t) <= given.size()) {
      labels->push_back(given[size_t(P + t - 1)]);
      continue;
    }
    const double a = elem(IA, t, 1), b = elem(IA, t, 2);
    // Both numbers must lie in 1..P to index the component labels. With the names A, B, C the pair
    // (1, 3) gives "A x C"; without names it gives "r1 x r3".
    const bool named = given.size() >= size_t(P) && a >= 1 && a <= P && b >= 1 && b <= P;
    labels->push_back(named ? (*labels)[size_t(a) - 1] + " x " + (*labels)[size_t(b) - 1] : lint_term_label(a, b));
  }
}

}  // namespace velmora::interaction
