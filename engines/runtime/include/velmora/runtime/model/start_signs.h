// The signs of a group's start weights. Every start weight is positive
// (1.0 or a uniform draw), so an indicator whose codes run against the rest
// of its block would start on the wrong side of its fit; for an ordinal
// indicator, whose quantification must rise with its codes, the ALS cannot
// cross to the other side. So each start weight takes the sign of its
// indicator in the first principal component of the block's correlations,
// oriented so that most of its signs are positive (the first indicator
// breaking a tie). Where no correlation of a block is negative every sign is
// +, and the start is the one the weights had: not a bit moves.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// One group's columns as the sample's fit reads them: value (i, j), i < rows,
// j < the pattern's rows, at data[(first_column + j) * leading + first_row + i].
struct GroupColumns {
  const double* data = nullptr;
  int64_t leading = 0, first_row = 0, rows = 0, first_column = 0;
  double at(int64_t i, int64_t j) const { return data[(first_column + j) * leading + first_row + i]; }
};

// The signs (+1 or -1), J x P column-major over the J x P weight pattern, of
// one group's start weights. A block is the indicators of a component whose
// pattern entry is free (99) and whose type is continuous or ordinal
// (vartype 0 or 2; a nominal indicator's codes carry no order and its sign
// stays +; vartype null or shorter than J: every indicator continuous).
// A block of one indicator, with no negative correlation, with a column of
// no spread or a value that is not finite keeps every sign +. Returns
// whether any sign is -.
bool start_weight_signs(const GroupColumns& z, const DynArrayF64* weight_pattern,
                        const DynArrayF64* vartype, std::vector<double>& signs);

// Negates the entries of the J x P block of `to` at rows row0 + 1 .. row0 + J
// and columns col0 + 1 .. col0 + P whose sign is -.
void apply_start_signs(const std::vector<double>& signs, int32_t J, int32_t P, DynArrayF64* to,
                       int64_t row0, int64_t col0);

}  // namespace velmora::runtime
