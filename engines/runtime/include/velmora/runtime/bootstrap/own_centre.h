// A set of weighted rows summed about a centre close enough to its own mean
// that no digit is lost. Sums about a fixed centre (the observed sample's
// column means) cancel when the set's mean lies many of its own deviations
// from that centre, as when a sample leaves out an extreme value: the
// variance (Q - s^2/n)/n then keeps few of Q's digits or none. Each column's
// loss is tested on the sums themselves, and a set that would lose a digit
// is summed again about its own weighted means; a column whose squares
// fall towards the underflow range is summed again scaled by a power of
// two. A set that keeps its digits about the fixed centre (nearly every
// bootstrap sample) is summed once, as before.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/bootstrap/centred_moments.h"

namespace velmora::runtime {

// A column keeps its digits about a centre when n (mean - centre)^2 stays
// below this many times its sum of squared deviations about its mean: the
// variance's rounding then grows by less than a factor 10, under one decimal
// digit.
constexpr double kMostLostRatio = 9.0;

// Resummings of a set after its first pass before it is given up (the
// caller then takes the gathered rows): the set's means, then at most two
// corrections of the centre by the sums' own offsets.
constexpr int kMostResummings = 3;

// A set of rows in parts that share one centre: part p is the count[p] rows
// listed at rows + first[p] (0-based data rows, row r's J values at
// by_rows + r * J), each weighted by counts[row] (null: 1); n the weighted
// rows of all parts.
struct MomentParts {
  const double* by_rows = nullptr;
  int64_t J = 0;
  int32_t parts = 1;
  const int32_t* rows = nullptr;
  const int64_t* first = nullptr;
  const int64_t* count = nullptr;
  const int32_t* counts = nullptr;
  double n = 0.0;
  // The first pass, about the fixed centre, already summed into the part
  // sums, squares and products (split_centred_moments): only a set that
  // loses digits is read again.
  bool summed = false;
};

// What a set was summed about: y = (x - centre[j]) scale[j].
struct MomentCentre {
  std::vector<double> centre, scale;
};

// The moments of the set about a centre that keeps every column's digits,
// starting from `fixed` (J values): part p's sums, squares and, with
// part_products, J x J products at p J, p J and p J J (centred_weighted_moments's
// definitions, of the deviations y), and the whole set's sums and squares,
// the parts' added in part order. `about` receives the centre and scale used.
// False when a sum is not finite or the set does not settle.
bool own_centre_moments(const MomentParts& set, const double* fixed, MomentCentre& about, double* part_sums,
                        double* part_squares, double* part_products, double* sums, double* squares,
                        CentredMomentsWork& work);

// Offsets and coefficients of sample_scaling on sums of scaled deviations,
// given in the data's unit: offsets[j] / scale[j] (offsets null: none) and
// coefficients[j] scale[j] (exact: each a power of two), so that scaled_rows
// about the same centre gives the set's scaled rows. The sums may be one
// part's own (part_sums equal to sums).
void unscaled_scaling(const double* scale, int64_t J, double* offsets, double* coefficients);

}  // namespace velmora::runtime
