// The z-scores of a one-group bootstrap sample in its counts form: its
// distinct drawn rows (data order, the fit weighs them by their counts) and
// its out-of-bag rows, in one sweep over the data rows.
#pragma once

#include <cstdint>

#include <velmora/runtime/bootstrap/drawn_sample.h>

namespace velmora::interaction {

// Row r's J values at by_rows + r J. The distinct rows into Z (column
// stride ldz; null: not formed) by the sample's centre, offsets and z
// coefficients, the out-of-bag rows into oob (ldo; null: not formed) by
// their own, each value as runtime::scaled_rows forms
// it. A block of distinct rows goes with the out-of-bag rows among them,
// so that the second reads the data rows the first brought into cache.
// Returns whether every out-of-bag value is finite, tested a block at a
// time while the block is in cache.
bool lint_sample_z_rows(const double* by_rows, int64_t J, const runtime::DrawnSample& s,
                        double* Z, int64_t ldz, double* oob, int64_t ldo);

}  // namespace velmora::interaction
