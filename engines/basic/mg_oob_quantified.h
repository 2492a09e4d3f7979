// The out-of-bag rows of a nonlinear analysis. The fit reads a nominal or
// ordinal indicator as its quantified values, so its out-of-bag errors
// must too: the rows the draw forms hold the indicator's codes, z-scored
// as numbers, which a relabelling of a nominal column's categories moves.
// Here each such column of the out-of-bag rows becomes the sample's
// quantification of the rows' categories, standardised over the group's
// out-of-bag rows as every out-of-bag column is (z-scores over the root of
// their count). A category takes the mean of the values its drawn rows
// took, each draw counted: an ordinal category's tied codes are ordered by
// the target, so its rows hold many values.
//
// A category no drawn row has was given no value by the sample: a nominal
// one takes the drawn rows' mean (it predicts nothing), an ordinal one the
// mean of the nearest drawn categories below and above it by code (the one
// there is at an end), so neither depends on the direction of the codes. A
// plain run, store mode and a replay map the rows alike; only samples read
// back from whole arrays keep their rows as drawn, having no categories.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Replaces the nominal and ordinal columns (vartype 1, 2; J entries) of
// `oob` (n_oob x JC, each group's rows in its block, group after group) by
// their quantified values. Z, the sample's quantified drawn rows, and Xb,
// their data scale, are N x JC with group g's rows at row_ranges (g, 1..2),
// 1-based. The out-of-bag rows' categories come from the draw: its counts
// form (s.out_of_bag_rows into by_rows, J values a row) or, on the gathered
// path, its listed positions (draw.all_oob, within each group, into the
// grouped data Zdata, N x J). False, nothing changed, where the shapes do
// not fit.
bool mg_quantify_out_of_bag(const DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* row_ranges,
                            const DynArrayF64* vartype, int32_t J, int32_t C, const runtime::DrawnSample& s,
                            const MgDrawScratch& draw, const DynArrayF64* Zdata, DynArrayF64* oob,
                            MgOobQuantifyWork& work);

}  // namespace velmora::basic
