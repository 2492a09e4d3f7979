// A drawn sample's moments from its draw counts: each distinct row read
// once, in data order, weighted by how often it was drawn, after a fixed
// centre (the observed sample's column means) is subtracted. The sample's
// own means, deviations and standardised cross-products then follow on the
// J x J result, with the definitions of the gathered z-scores (means
// sum / n, population deviations, 0 taken as 1), so no value of a row is
// divided. The centre keeps the sums small: on data far from 0 nothing
// cancels in them; a sample whose own mean lies far from it is summed again
// about a centre of its own (own_centre.h).
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::runtime {

// Rows taken into one product: the weighted block stays in cache while the
// kernel sums it, and the blocks' products are added in order.
constexpr int64_t kCentredBlockRows = 256;

// Working memory of the weighted sums, kept from sample to sample.
struct CentredMomentsWork {
  // kCentredBlockRows weighted rows, each contiguous and padded with zeros
  // to a multiple of 8 values, as the product kernel reads them in place;
  // block_columns the J it was laid out for.
  std::vector<double> block;
  int64_t block_columns = -1;
  std::vector<const double*> row_at;  // a block's rows, their weights and the weights' roots
  std::vector<double> weight, root;
  // split_centred_moments's rows left out, weighted by 1.
  std::vector<const double*> left_at;
  std::vector<double> ones;
  // own_centre_moments's: a set's means and the columns that lost digits.
  std::vector<double> means;
  std::vector<uint8_t> lost;
};

// The data: row r's J values at by_rows + r * ld. For the `count` listed
// rows (0-based, in list order), each weighted by counts[row] (counts null:
// by 1), with y = x - centre:
//   sums[j]     = sum of w y_j, in list order
//   squares[j]  = sum of (w y_j) y_j, in list order
//   products    = sum of (sqrt(w) y)(sqrt(w) y)', J x J column-major
//                 (null: not formed), a block of kCentredBlockRows rows at
//                 a time, each block summed in list order by the product
//                 kernel, the blocks added in order.
// Every sum starts at +0.0; the result is the same at every vector width.
void centred_weighted_moments(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t count,
                              const int32_t* counts, const double* centre, double* sums, double* squares,
                              double* products, CentredMomentsWork& work);

// The same with each deviation multiplied by scale[j] (a power of two,
// null: 1), y = (x - centre) scale, in steps that are the same at every
// width; all its sums are then those of the scaled deviations.
void centred_weighted_moments(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t count,
                              const int32_t* counts, const double* centre, const double* scale, double* sums,
                              double* squares, double* products, CentredMomentsWork& work);

// One sweep over a group's rows, each read once, summing the two sets
// centred_weighted_moments sums from their lists: the `drawn_count` rows
// listed in `drawn` (weighted by counts[row]) into drawn_*, the
// `left_count` rows listed in `left` (weighted by 1) into left_*, about
// the same centre; rows of J values at by_rows + row * J. Both lists
// ascending and disjoint, as count_group_draws makes them. Each set's
// blocks and sums are those that routine forms from the set's list, so
// the bits are its bits. A products pointer null: not formed.
void split_centred_moments(const double* by_rows, int64_t J, const int32_t* drawn, int64_t drawn_count,
                           const int32_t* left, int64_t left_count, const int32_t* counts, const double* centre,
                           double* drawn_sums, double* drawn_squares, double* drawn_products, double* left_sums,
                           double* left_squares, double* left_products, CentredMomentsWork& work);

// The scaling of n weighted rows with those sums and squares: offsets[j] =
// sums[j] / n, the sample's mean less the centre; deviation sd_j =
// sqrt((squares[j] - sums[j] offsets[j]) / n), a value not above 0 taken as
// 1; coefficients[j] = 1 / (sd_j root), root 1 for z-scores and sqrt(n) for
// unit-length columns. n must be above 0.
void sample_scaling(const double* sums, const double* squares, int64_t J, double n, double root,
                    double* offsets, double* coefficients);

// The standardised cross-products of the rows: out(j, k) = (Q(j, k)
// coefficients[j]) coefficients[k] with Q(j, k) = products(j, k) -
// offsets[j] sums[k], formed for j <= k and mirrored, so out is symmetric.
// products J x J column-major; out has column stride ldo.
void standardized_products(const double* products, const double* sums, const double* offsets,
                           const double* coefficients, int64_t J, double* out, int64_t ldo);

// The same of a part of the rows (a group) scaled by the whole set's
// offsets and coefficients: with the part's products and sums over its n
// weighted rows and its deviations d[k] = sums[k] - n offsets[k] from the
// whole set's mean, out(j, k) = (Q(j, k) coefficients[j]) coefficients[k]
// with Q(j, k) = (products(j, k) - sums[j] offsets[k]) - offsets[j] d[k],
// formed for j <= k and mirrored; column_sums[k] = d[k] coefficients[k],
// the part's sums of its scaled rows. On the whole set d is 0 up to
// rounding and Q that of standardized_products.
void part_standardized_products(const double* products, const double* sums, double n, const double* offsets,
                                const double* coefficients, int64_t J, double* out, int64_t ldo,
                                double* column_sums);

// The listed rows scaled, in list order: to[j * ldo + i] = ((x - centre_j)
// - offsets[j]) coefficients[j] for the i-th listed row, data row
// rows[i] + shift (column-major).
void scaled_rows(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t shift, int64_t count,
                 const double* centre, const double* offsets, const double* coefficients, double* to, int64_t ldo);

// The listed rows as they are (data row rows[i] + shift), column-major.
void copied_rows(const double* by_rows, int64_t ld, int64_t J, const int32_t* rows, int64_t shift, int64_t count,
                 double* to, int64_t ldo);

}  // namespace velmora::runtime
