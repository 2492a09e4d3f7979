// One drawn bootstrap sample, as every engine that draws rows hands it on:
// the row arrays the caller asks for and, group after group, the sample's
// counts form (its draw counts, distinct drawn rows, out-of-bag rows, the
// centred sums and the standardised J x J cross-products).
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/bootstrap/centred_moments.h"
#include "velmora/runtime/bootstrap/draw_counts.h"
#include "velmora/runtime/bootstrap/own_centre.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// A kind of rows of the sample, laid out per group block (group g in
// columns (g-1)J+1 .. gJ): z-scores, and z-scores over the root of their
// row count (unit-length columns). Borrowed; null: not formed.
struct SampleRowArrays {
  DynArrayF64* unit_length = nullptr;
  DynArrayF64* z = nullptr;
};

// Which rows a sample's products are of, and so which drawn rows they
// replace: the unit-length columns (drawn.unit_length) or the z-scores
// (drawn.z, each product N_g times the unit-length one).
enum class SampleProducts : uint8_t { unit_length, z };

struct DrawnSample {
  // Asked by the caller before the draw.
  SampleRowArrays drawn;            // N x JC, the drawn rows in draw order
  SampleRowArrays out_of_bag;       // n_oob x JC, each group's rows ascending
  DynArrayF64* data_scale = nullptr;  // N x JC, the drawn rows as in the data
  // The groups' standardised cross-products from the counts, of the rows
  // products_kind names. When they all factorise, those drawn rows are left
  // as they were (no row is formed); otherwise they are formed after all
  // and products_formed stays false.
  bool products_wanted = false;
  // The drawn rows are wanted only where the counts form fails: a fit that
  // weighs the distinct rows by their counts forms those itself.
  bool drawn_rows_if_gathered = false;
  // Likewise the out-of-bag unit-length rows, for out-of-bag errors that
  // form them a block at a time from the counts form. The draw leaves it
  // true only when it left out_of_bag.unit_length unwritten for that reason.
  bool oob_rows_if_gathered = false;
  // The out-of-bag z-scores left to the engine where the counts form
  // stands (one sweep of its own over the data forms them with its drawn
  // rows): out_of_bag.z is sized and cleared but not written. The draw
  // leaves it true only when it did so; not with out_of_bag.unit_length.
  bool oob_z_left = false;
  // Which rows' products: the unit-length columns, or the z-scores a lasso fit reads.
  SampleProducts products_kind = SampleProducts::unit_length;
  // The out-of-bag rows' standardised products of oob_products_kind,
  // summed in the sweep that sums the drawn rows, for out-of-bag errors
  // taken from them (runtime/bootstrap/oob_product_errors.h).
  bool oob_products_wanted = false;
  SampleProducts oob_products_kind = SampleProducts::unit_length;

  // Set by the draw.
  int32_t group_count = 0;                // C
  double oob_total = 0.0;                 // out-of-bag rows of all groups
  std::vector<double> oob_group_counts;   // by group
  // False: the draw took the gathered path (rows outside their group, no
  // centre at hand, sums that overflow), and only the row arrays and the
  // counts above are meaningful.
  bool counts_form = false;
  std::vector<int64_t> group_first, group_size;  // by group: first data row (0-based) and rows
  std::vector<int32_t> counts;            // by data row (0-based): times drawn
  RowList distinct_rows;                  // 0-based data rows drawn, ascending, group after group
  RowList out_of_bag_rows;                // 0-based data rows never drawn, likewise
  std::vector<int64_t> distinct_first, distinct_count;  // by group, into distinct_rows
  std::vector<int64_t> oob_first, oob_count;            // by group, into out_of_bag_rows
  // By group, J each (group g at (g-1)J): the centre the drawn rows were
  // summed about, near their own mean, and each column's scale (a power of
  // two, 1 but for columns near the underflow range; own_centre.h); the
  // weighted sums and squares of the deviations (x - centre) scale; the
  // rows' offsets from the centre and their unit-length and z-score
  // coefficients (sample_scaling), in the data's unit, so that scaled_rows
  // about `centre` gives their z-scores.
  std::vector<double> centre, scale;
  std::vector<double> sums, squares, offsets, unit_coefficients, z_coefficients;
  // The same of each group's out-of-bag rows (weight 1), which are summed
  // about a centre of their own and scaled by their own means and
  // deviations.
  std::vector<double> oob_centre, oob_scale;
  std::vector<double> oob_sums, oob_squares, oob_offsets, oob_unit_coefficients, oob_z_coefficients;
  // JC x J, group g's Z_g'Z_g of its products_kind columns in rows
  // (g-1)J+1 .. gJ (standardized_products), when products_formed.
  // raw_products (the last group's centred products) are of the scaled
  // deviations, as its sums are: standardized_products takes them with
  // offsets and coefficients of the same unit (sample_standardized_products).
  ArrayHolder<double> products;
  bool products_formed = false;
  // JC x J, group g's X_g'X_g of its out-of-bag rows (oob_products_kind)
  // in rows (g-1)J+1 .. gJ, and their column sums (JC, 0 up to rounding),
  // when oob_products_formed (the counts form holds and they were wanted);
  // a group without out-of-bag rows has zeros.
  ArrayHolder<double> oob_products;
  std::vector<double> oob_column_sums;
  bool oob_products_formed = false;
  // Working memory, kept from sample to sample.
  CentredMomentsWork work;
  MomentCentre about;
  std::vector<double> scaling_work;       // 2J, sample_standardized_products's
  std::vector<double> raw_products;       // J x J, one group's centred products
  std::vector<double> oob_raw_products;   // J x J, one group's out-of-bag centred products
  ArrayHolder<double> factor_check;       // J x J, a group's products factorised
};

}  // namespace velmora::runtime
