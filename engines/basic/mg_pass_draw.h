// The draw-and-store stage of one bootstrap pass, for every engine whose
// run state extends engine_basic's: sample pass.b from the run's grouped
// data into the pass's arrays and, with stored samples, into page b of the
// stored samples (each sample its own page, so workers never meet).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/stored_sample_pages.h>

#include "mg_bootstrap_draw.h"
#include "mg_group_cross_products.h"

namespace velmora::basic {

// The pass arrays a sample goes into, by kind (null: not formed). An
// engine fits one kind of drawn rows and reads one kind of out-of-bag
// rows; the others are formed for the stored samples alone.
struct MgPassRows {
  runtime::SampleRowArrays drawn, out_of_bag;
  runtime::DynArrayF64* data_scale = nullptr;
  // The drawn rows only where the counts form fails (a sample that is not
  // stored): DrawnSample::drawn_rows_if_gathered.
  bool drawn_if_gathered = false;
  // The out-of-bag unit-length rows likewise (DrawnSample::oob_rows_if_gathered).
  bool oob_if_gathered = false;
  // The out-of-bag z-scores left to the engine (DrawnSample::oob_z_left).
  bool oob_z_left = false;
  // The out-of-bag rows' products, for errors taken from them
  // (DrawnSample::oob_products_wanted, of the unit-length rows).
  bool oob_products = false;
  // The rows a fit from the products would have read.
  runtime::SampleProducts products = runtime::SampleProducts::unit_length;
};

// The grouped data with the run's (or a pass's) row table and sizes.
template <class Run>
MgDrawInput mg_draw_input(const runtime::DynArrayF64* grouped_data, const Run& run) {
  MgDrawInput in;
  in.Z = grouped_data;
  in.row_table = run.row_ranges->data;
  in.row_table_size = run.row_ranges->size;
  in.J = double(run.J);
  in.C = double(run.C);
  in.N = double(run.N);
  in.group_sizes = run.group_sizes;
  return in;
}

// The draw of pass.b into `rows`. With `products_wanted` (a pass that fits
// from its groups' cross-products and is not stored) the sample's products
// of the rows.products kind come from its draw counts and, where they
// factorise, no drawn row of that kind is formed: the pass then finds them
// in pass.scratch.draw.sample. In store mode every kind is formed as the
// runtime forms a stored sample (runtime::store_drawn_sample, which the
// program's forming from the draws shares), from the stream's positions or,
// in a replay of given draws, from the sample's given draw (so that the
// replay's sample is its head's bit for bit), and where the run writes them
// goes into its page of the Etc record: boot_samples the
// unit-length rows, boot_samples_raw the data scale, oob_samples the
// out-of-bag unit-length rows, boot_samples_z and oob_samples_z the
// z-scores; oob_count and oob_group_counts the out-of-bag counts
// (pass.stored_arrays), sample_draws the draw's positions
// (pass.draws_out). `Pass` has MgRunState's fields of the same names, Etc
// MgEtcRecord's.
template <class Pass, class Etc>
void mg_draw_and_store(const runtime::DynArrayF64* grouped_data, const MgPassRows& rows, bool products_wanted,
                       Etc& etc, Pass& pass) {
  runtime::DrawnSample& sample = pass.scratch.draw.sample;
  sample.drawn = rows.drawn;
  sample.out_of_bag = rows.out_of_bag;
  sample.data_scale = rows.data_scale;
  sample.products_kind = rows.products;
  const MgDrawInput in = mg_draw_input(grouped_data, pass);
  if (pass.store_samples) {
    if (pass.draws_given) mg_given_positions(in, pass.given_draws, pass.b, pass.scratch.draw);
    else mg_draw_positions(in, pass.scratch.draw);
    runtime::StoredSampleElements into{};
    if (pass.stored_arrays)
      into = {etc.boot_samples, etc.boot_samples_raw, etc.oob_samples, etc.oob_count,
              etc.oob_group_counts, etc.boot_samples_z, etc.oob_samples_z, nullptr};
    if (pass.draws_out) into.draws = etc.sample_draws;
    runtime::store_drawn_sample(in, sample, pass.scratch.draw, true, into, pass.b);
  } else {
    sample.products_wanted = products_wanted;
    sample.drawn_rows_if_gathered = rows.drawn_if_gathered;
    sample.oob_rows_if_gathered = rows.oob_if_gathered;
    sample.oob_z_left = rows.oob_z_left;
    sample.oob_products_wanted = rows.oob_products;
    mg_draw_sample(in, sample, &pass.scratch.draw);
  }
  pass.oob_n = sample.oob_total;
  pass.oob_group_n_count = sample.group_count;
  const size_t slots = sizeof(pass.oob_group_n) / sizeof(pass.oob_group_n[0]);
  for (size_t g = 0; g < sample.oob_group_counts.size() && g < slots; ++g) pass.oob_group_n[g] = sample.oob_group_counts[g];
}

// The two kinds of rows a sample is drawn in: the unit-length columns and
// the z-scores.
using MgRowKind = runtime::SampleProducts;

// `read` into the kind a pass reads, `other` into the other kind.
inline runtime::SampleRowArrays mg_rows_by_kind(MgRowKind kind, runtime::DynArrayF64* read,
                                                runtime::DynArrayF64* other) {
  if (kind == MgRowKind::unit_length) return {read, other};
  return {other, read};
}

// Every engine's pass arrays, filled alike: the drawn rows of the kind the
// fit reads go into est_data, the out-of-bag rows of the kind the errors
// read into oob_rows; the other kind of each (stored_drawn_rows,
// stored_oob_rows) only with the stored samples. The data scale is drawn
// when the estimation wants it (`data_scale_wanted`, the nonmetric fits) or
// the samples are stored. Basic and higher-order read unit-length rows
// throughout, interaction z-scores throughout, regularized fits z-scores
// and takes unit-length out-of-bag rows.
template <class Pass>
MgPassRows mg_pass_rows(MgRowKind fit_reads, MgRowKind errors_read, bool data_scale_wanted, Pass& pass) {
  const bool keep = pass.store_samples;
  MgPassRows rows;
  rows.drawn = mg_rows_by_kind(fit_reads, pass.est_data.get(), keep ? pass.stored_drawn_rows.get() : nullptr);
  rows.out_of_bag = mg_rows_by_kind(errors_read, pass.oob_rows.get(), keep ? pass.stored_oob_rows.get() : nullptr);
  rows.data_scale = keep || data_scale_wanted ? pass.data_scale.get() : nullptr;
  return rows;
}

// Hands the products of the pass's drawn sample, formed from its counts, to
// its next estimation (MgGroupCrossProducts::handed_in), once; false when
// the sample has none.
bool mg_hand_in_products(runtime::DrawnSample& sample, MgGroupCrossProducts& given);

}  // namespace velmora::basic
