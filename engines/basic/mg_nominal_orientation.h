// The orientation of nominal quantifications in the bootstrap. A nominal
// indicator has no order, so its quantification q and weight w fit as well
// as -q and -w: which one a fit reaches depends on where its iterations
// start. The observed sample starts from the start weights; a bootstrap
// sample starts from the observed weights but from the indicator's codes,
// and where the observed quantification runs against the codes' order the
// observed weight on the codes leads every sample to the reflected
// solution. The component reflection (the weights of a whole component
// against the observed ones) does not see one indicator's flip. So each
// sample's quantification of a nominal column is oriented as the observed
// one, by the sign of its cross-product with the observed quantification
// over the sample's rows, before its weights and loadings are read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// The observed quantification of each nominal indicator of each group: the
// value of each category (codes 1 .. K, truncated as the quantification
// reads them), group g's indicator k at entry g J + k.
struct MgNominalValues {
  int32_t J = 0, C = 0;
  std::vector<int64_t> first;  // where the values begin in `values`; -1: not nominal
  std::vector<int32_t> count;  // categories K
  std::vector<double> values;  // category c's value at first + c - 1 (0 where no row has it)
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

}  // namespace velmora::basic
