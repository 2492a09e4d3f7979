// Whole-number arithmetic on doubles, floating-point class tests and small
// text helpers used by the run drivers and the free-parameter subscripts.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Remainder of x / y with the sign of x; a whole multiple of a fractional y
// (up to rounding) gives a signed zero, y = 0 gives NaN.
double truncated_remainder(double x, double y);

// Nearest whole number, halves away from zero; |x| below 0.5 keeps its sign.
double round_half_away(double x);

bool is_inf(double x);
bool is_nan(double x);

uint16_t max_u16_pair(const uint16_t pair[2]);

void pack4(double a, double b, double c, double d, double out[4]);

// out becomes the decimal text of value, size 1 x n; a terminating zero
// follows the counted characters in the block.
void int_to_text(int16_t value, DynArrayChar* out);

// Writes "label -> " and each extent followed by a blank, then a line end,
// to standard output.
void print_dims_raw(const char* label, const int32_t* size, int32_t num_dimensions);
template <class T>
inline void print_dims(const char* label, const DynArray<T>* record) {
  print_dims_raw(label, record->size, record->num_dimensions);
}

} // namespace velmora::runtime
