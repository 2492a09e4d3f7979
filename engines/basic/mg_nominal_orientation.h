// The orientation of nominal quantifications. A nominal indicator has no
// order, so its quantification q and weight w fit as well as -q and -w:
// which one a fit reaches depends on where its iterations start, and with
// it on how the categories happen to be coded. So every fit orients it:
// - the observed sample's takes its component's direction (its product
//   with the component's score is not negative), after the component's
//   sign is settled; a nominal indicator fixes no sign of its own there;
// - a bootstrap sample's takes the observed one's, by the sign of its
//   cross-product with the observed values of its rows' categories, before
//   the components' signs are fixed or aligned (a component whose
//   sign-fixing indicator is nominal is then turned by that indicator's
//   product with its score, basic/mg_sample_signs).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// The observed quantification of each nominal indicator of each group: the
// distinct codes its rows hold, ascending, and the value of each, group g's
// indicator k at entry g J + k.
struct MgNominalValues {
  int32_t J = 0, C = 0;
  std::vector<int64_t> first;  // where the categories begin in `codes`; -1: not nominal
  std::vector<int32_t> count;  // categories K
  std::vector<double> codes;   // category c's code at first + c, ascending
  std::vector<double> values;  // and its value
  // The value of `code` for column j (g J + k); false where it has none.
  bool value_of(int64_t j, double code, double* value) const;
};

// From the observed sample's quantified data Z and its data scale Xb (both
// N x JC in the group block layout, group g in rows row_ranges(g, 1 .. 2),
// 1-based) and Vartype (1 nominal).
void mg_observed_nominal_values(const DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* vartype,
                                const DynArrayF64* row_ranges, int32_t J, int32_t C, MgNominalValues& out);

// Orients a sample's quantified nominal columns (Z, with the sample's data
// scale Xb, both laid out as above) as the observed ones: a column whose
// cross-product with the observed values of its rows' categories is
// negative is negated, with its indicator's row of every weight matrix
// (J C rows) and its column of the loadings in A (K C x (J + K): column k
// of rows g K .. g K + K - 1). Zero cells stay as they are. True when a
// column was negated.
bool mg_orient_nominal(const MgNominalValues& observed, const DynArrayF64* Xb, const DynArrayF64* row_ranges,
                       int32_t K, DynArrayF64* Z, std::initializer_list<DynArrayF64*> weights, DynArrayF64* A);

// A bootstrap sample's start: each nominal column of Z (laid out as above)
// becomes the observed values of its rows' categories, centred and scaled
// to unit length over each group's rows, so that the sample's
// quantification starts where the observed one ended, as its weights and
// loadings do, whatever the codes. A column with a code the observed
// sample has no value for keeps its cells; one of a single value becomes
// zeros.
void mg_start_from_observed_values(const MgNominalValues& observed, const DynArrayF64* Xb,
                                   const DynArrayF64* row_ranges, DynArrayF64* Z);

// Orients the observed sample's quantified nominal columns (vartype 1) to
// their components: each whose product with the score of its component
// (the first column of W's block, J C x P C, that weighs it; scores F
// N x K C, component p of group g in column g K + p) is negative is negated
// as above. True when a column was negated.
bool mg_orient_nominal_to_components(const DynArrayF64* vartype, const DynArrayF64* row_ranges, int32_t J,
                                     int32_t P, int32_t K, int32_t C, const DynArrayF64* W, const DynArrayF64* F,
                                     DynArrayF64* Z, std::initializer_list<DynArrayF64*> weights, DynArrayF64* A);

}  // namespace velmora::basic
