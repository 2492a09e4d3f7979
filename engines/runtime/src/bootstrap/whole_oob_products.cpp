/*
 * Turns the rows a bootstrap draw left out into one block of standardised cross products and sums
 * per group, without forming the rows themselves. sum_both_whole_sets comes first when the moments
 * are to be reused: it leaves the drawn and left-out sums in the shared work arrays.
 * whole_oob_products_from_counts then derives one scaling from the whole left-out set and applies
 * it to each group's block. It also keeps that scaling in the work record, from which
 * form_whole_oob_rows can later write the rows.
 */
#include "velmora/runtime/bootstrap/whole_oob_products.h"

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/bootstrap/centred_moments.h"

namespace velmora::runtime {

// Copies no rows: the result points into d and the caller's arrays, which must outlive it.
MomentParts whole_moment_parts(const WholeSampleRows& d, int64_t J, int32_t parts, const int32_t* rows,
                               const int64_t* first, const int64_t* count, const int32_t* counts, double n,
                               bool summed) {
  return MomentParts{.by_rows = d.by_rows->data, .J = J, .parts = parts, .rows = rows, .first = first,
                     .count = count, .counts = counts, .n = n, .summed = summed};
}

// The group count is read from p.size, so the caller fills that first. Blocks lie end to end: with
// J = 3, group 2 has its products from element 18 and its sums from element 6.
void standardize_group_products(int64_t J, const double* part_products, const double* part_sums,
                                const double* offsets, const double* coefficients, WholeSampleProducts& p) {
  const int32_t groups = int32_t(p.size.size());
  const size_t JJ = size_t(J * J);
  p.cross.resize(size_t(groups) * JJ);
  p.sums.resize(size_t(groups * J));
  for (int32_t g = 0; g < groups; ++g)
    part_standardized_products(&part_products[size_t(g) * JJ], &part_sums[size_t(g * J)], double(p.size[size_t(g)]),
                               offsets, coefficients, J, &p.cross[size_t(g) * JJ], J, &p.sums[size_t(g * J)]);
}

void sum_both_whole_sets(const WholeSampleRows& d, int64_t J, int32_t groups, WholeSampleWork& s) {
  const size_t JJ = size_t(J * J);
  for (std::vector<double>* v : {&s.group_sums, &s.group_squares, &s.oob_part_sums, &s.oob_part_squares})
    v->resize(size_t(groups * J));
  s.group_products.resize(size_t(groups) * JJ);
  s.oob_part_products.resize(size_t(groups) * JJ);
  // Every row of a group is in one of its two lists, group after group.
  int64_t left_first = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int64_t first = s.distinct_first[size_t(g)];
    const int64_t end = g + 1 < groups ? s.distinct_first[size_t(g + 1)] : int64_t(s.distinct.size());
    // Rows not drawn are the group's size less its distinct rows: 5 rows with 3 distinct leave 2.
    const int64_t left_count = s.group_size[size_t(g)] - (end - first);
    split_centred_moments(d.by_rows->data, J, s.distinct.data() + first, end - first,
                          s.out_of_bag.data() + left_first, left_count, s.counts.data(), d.centre.data(),
                          &s.group_sums[size_t(g * J)], &s.group_squares[size_t(g * J)],
                          &s.group_products[size_t(g) * JJ], &s.oob_part_sums[size_t(g * J)],
                          &s.oob_part_squares[size_t(g * J)], &s.oob_part_products[size_t(g) * JJ], s.moments);
    // out_of_bag has no stored group starts here; a running offset serves because the list was
    // filled in group order.
    left_first += left_count;
  }
}

bool whole_oob_products_from_counts(const WholeSampleRows& d, int64_t J, int32_t groups, bool summed,
                                    WholeSampleWork& s, WholeDrawnSample& out) {
  const size_t JJ = size_t(J * J);
  const int64_t M = int64_t(s.out_of_bag.size());
  s.oob_first.resize(size_t(groups));
  s.oob_group_rows.resize(size_t(groups));
  int64_t at = 0;
  for (int32_t g = 0; g < groups; ++g) {
    s.oob_first[size_t(g)] = at;
    s.oob_group_rows[size_t(g)] = int64_t(out.oob_group_counts[g]);
    at += s.oob_group_rows[size_t(g)];
  }
  // The group counts must cover the list exactly, and an empty set has no mean to divide out. On
  // false, out is still unwritten and the caller standardises the rows instead.
  if (at != M || M < 1) return false;
  // After sum_both_whole_sets these sizes are unchanged, so resizing keeps the sums already held.
  s.oob_part_sums.resize(size_t(groups * J));
  s.oob_part_squares.resize(size_t(groups * J));
  s.oob_part_products.resize(size_t(groups) * JJ);
  s.oob_sums.resize(size_t(J));
  s.oob_squares.resize(size_t(J));
  const MomentParts set = whole_moment_parts(d, J, groups, s.out_of_bag.data(), s.oob_first.data(),
                                             s.oob_group_rows.data(), nullptr, double(M), summed);
  if (!own_centre_moments(set, d.centre.data(), s.oob_about, s.oob_part_sums.data(), s.oob_part_squares.data(),
                          s.oob_part_products.data(), s.oob_sums.data(), s.oob_squares.data(), s.moments))
    return false;
  // The whole set's unit-length scaling, in the unit of the scaled sums.
  if (!unit_length_scaling(s.oob_sums, s.oob_squares, double(M), s.oob_offsets, s.oob_coefficients)) return false;
  WholeSampleProducts& p = out.oob_products;
  p.size.assign(s.oob_group_rows.begin(), s.oob_group_rows.end());
  // Must precede unscaled_scaling, which changes the offsets and coefficients in place.
  standardize_group_products(J, s.oob_part_products.data(), s.oob_part_sums.data(), s.oob_offsets.data(),
                             s.oob_coefficients.data(), p);
  // The rows, if they are formed later, take the scaling in the data's unit.
  unscaled_scaling(s.oob_about.scale.data(), J, s.oob_offsets.data(), s.oob_coefficients.data());
  return true;
}

// Needs the centre and scaling left by a successful whole_oob_products_from_counts for this same
// sample.
void form_whole_oob_rows(int64_t J, WholeSampleWork& s, WholeDrawnSample& out) {
  const int64_t M = int64_t(s.out_of_bag.size());
  resize_2d(out.oob_z.get(), M, J);
  scaled_rows(s.rows != nullptr ? s.rows->by_rows->data : s.own_rows.by_rows->data, J, J, s.out_of_bag.data(), 0, M,
              s.oob_about.centre.data(), s.oob_offsets.data(), s.oob_coefficients.data(), out.oob_z->data, M);
  out.oob_products_formed = false;
}

}  // namespace velmora::runtime
