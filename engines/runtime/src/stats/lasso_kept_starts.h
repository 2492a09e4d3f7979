// The starts a lasso work record keeps from call to call: a block seen again
// (the same bits of X) takes its cross-products, their inverse, its start
// and its supports from the kept copy instead of forming them anew.
//
// A kept start is found by its block's last cell, then the whole block, and
// keeps whether its X'X and inverse are finite; an `unchanged` problem (a
// record its caller has not written since it last handed it in) finds the
// start named after its record without comparing cells.
#pragma once

#include <cstdint>

#include "velmora/runtime/stats/lasso.h"

namespace velmora::runtime::lasso_detail {

// Whether a block of m x n is small enough to keep its start.
bool keeps_start(int32_t m, int32_t n);

// Whatever X held before, no kept start is named after it any longer.
void forget_record(LassoWork& w, const DynArrayF64* X);

// The kept start of X, or null; `unchanged` when the record holds what it
// held when last handed in.
LassoKeptStart* kept_start_of(LassoWork& w, const DynArrayF64* X, bool unchanged);

// X's start, just formed in w, kept in place of the one read longest ago.
LassoKeptStart* keep_start(LassoWork& w, const DynArrayF64* X, LassoKeptStart::Supports supports, bool with_start,
                           bool finite);

// `from` copied into `to`, resized to its shape.
void copy_into(const DynArrayF64* from, DynArrayF64* to);

}  // namespace velmora::runtime::lasso_detail
