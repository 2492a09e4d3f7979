// A stratified bootstrap sample in its counts form, and the row arrays
// formed from it: the draw-and-store stages of every engine that draws
// rows share these.
#pragma once

#include <cstdint>

#include "velmora/runtime/bootstrap/drawn_sample.h"

namespace velmora::runtime {

// Where a sample's rows come from. Group g (0-based) holds data rows
// first[g] .. first[g] + size[g] - 1 (0-based) and drew size[g] positions,
// 1-based within the group, at positions + position_first[g]. Row r's J
// values lie at by_rows + r * J; centre holds J values per group, the
// observed group's column means.
struct SampleSource {
  const double* by_rows = nullptr;
  int64_t J = 0;
  int32_t groups = 0;
  const int64_t* first = nullptr;
  const int64_t* size = nullptr;
  const int32_t* positions = nullptr;
  const int64_t* position_first = nullptr;
  const double* centre = nullptr;
};

// Column means of each group of a column-major N x J data array (ld N):
// centre[g J + j] = the sum of the group's column j in row order / size[g].
void group_column_means(const double* data, int64_t N, int64_t J, int32_t groups, const int64_t* first,
                        const int64_t* size, double* centre);

// Sets the counts form of `s` (counts .. products, oob_total and
// oob_group_counts): products only when s.products_wanted, and
// products_formed only when every group's cross-products factorise. False
// (s.counts_form false) when a position lies outside its group, a group is
// empty, a sum is not finite or a set finds no centre that keeps its
// digits (own_centre.h): the caller then takes the gathered path. Each
// group's drawn and out-of-bag sets are summed about centres of their own
// (s.centre, s.oob_centre), which write_counts_rows and every reader of
// the rows take.
bool form_counts_sample(const SampleSource& src, DrawnSample& s);

// The standardised cross-products of a one-group sample's drawn rows of
// `kind` from its raw products (s.raw_products, s.products_wanted), as
// form_counts_sample forms them: out J x J, column stride ldo.
void sample_standardized_products(DrawnSample& s, SampleProducts kind, double* out, int64_t ldo);

// Writes the row arrays `s` asks for from its counts form, into their group
// blocks: drawn rows at the group's own rows in draw order, out-of-bag rows
// at the group's compacted rows. The drawn rows of s.products_kind are
// skipped when products_formed. Every array must already have its extents (N x JC and
// oob_total x JC) and zeros outside the blocks.
void write_counts_rows(const SampleSource& src, DrawnSample& s);

}  // namespace velmora::runtime
