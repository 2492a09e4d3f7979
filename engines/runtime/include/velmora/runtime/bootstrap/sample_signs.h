// The sign of a bootstrap sample's components against the observed sample.
//
// A component's sign is arbitrary: its weights, loadings, scores and paths
// negated give the same fit. A sample's component that no indicator fixes
// can therefore come out reflected against the observed one, and its values
// would enter the intervals with the other sign. A sample's component is
// taken as reflected when its weights point against the observed weights
// (their products summed over its indicators below 0); reflecting it back
// negates exactly, so every value that does not depend on the sign keeps
// its bits, and a sample without a reflected component is left as it is.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::runtime {

// +1 keeps a component, -1 reflects it; one entry per component column.
struct ComponentSigns {
  std::vector<int8_t> sign;
  bool any_reflected = false;
  // n entries of +1; keeps its block from sample to sample.
  void reset(int64_t n);
  void reflect(int64_t c) {
    sign[size_t(c)] = -1;
    any_reflected = true;
  }
  const int8_t* at(int64_t c) const { return sign.data() + c; }
};

// Whether a sign-fixing code (0 for none, else a 1-based position among
// `count` candidates) names a candidate, so that the estimation fixes the
// component's sign itself.
bool sign_fixed_by(double code, int64_t count);

// Whether column `col` of `est` points against the same column of `ref`:
// the sum over rows first..first+count-1 (0-based) of
// row_sign(r) est(r, col) ref(r, col) is below 0 (row_signs may be null,
// all +1). A NaN sum reflects nothing.
bool points_against(const DynArrayF64* est, const DynArrayF64* ref, int64_t col, int64_t first,
                    int64_t count, const int8_t* row_signs = nullptr);

// Multiplies element (r, c) of the block rows r0..r0+nr-1, columns
// c0..c0+nc-1 (0-based) by row_signs[r - r0] col_signs[c - c0] (either may
// be null: all +1). Zeros stay as they are; a block reaching past the array
// is cut to it.
void reflect_block(DynArrayF64* a, int64_t r0, int64_t nr, int64_t c0, int64_t nc,
                   const int8_t* row_signs, const int8_t* col_signs);

// False when the environment variable VELMORA_SAMPLE_SIGNS reads
// "as_fitted": the samples' components then keep the signs their fits
// gave, so that a test can hold the aligned series against them.
bool sample_signs_aligned();

}  // namespace velmora::runtime
