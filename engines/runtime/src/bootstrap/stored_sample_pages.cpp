#include "velmora/runtime/bootstrap/stored_sample_pages.h"

#include <algorithm>
#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/bootstrap/sample_slices.h"

namespace velmora::runtime {

namespace {

// The draw's positions into column b (1-based) of `draws`, as far as both reach.
void write_draw(const DynArrayI32* positions, int32_t b, DynArrayF64* draws) {
  if (draws == nullptr || b < 1 || b > cols(draws)) return;
  const int64_t n = std::min<int64_t>(rows(draws), element_count(positions));
  double* column = draws->data + int64_t(b - 1) * rows(draws);
  for (int64_t i = 0; i < n; ++i) column[i] = double(positions->data[i]);
}

// A page of an element the run writes (null: none).
void write_slice_if(const DynArrayF64* src, int64_t b, DynArrayF64* a) {
  if (a != nullptr && src != nullptr) write_slice(src, b, a);
}

}  // namespace

void form_stored_rows(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept) {
  // A replay fits the rows it reads, in draw order: the sample that the
  // head fits must be those rows, not its products or its distinct rows.
  sample.products_wanted = false;
  sample.drawn_rows_if_gathered = false;
  sample.oob_rows_if_gathered = false;
  sample.oob_z_left = false;
  sample.oob_products_wanted = false;
  form_drawn_sample(in, sample, work, kept);
}

void store_drawn_sample(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept,
                        const StoredSampleElements& into, int32_t b) {
  form_stored_rows(in, sample, work, kept);
  write_slice_if(sample.drawn.unit_length, b, into.drawn_unit);
  write_slice_if(sample.data_scale, b, into.drawn_data);
  write_slice_if(sample.out_of_bag.unit_length, b, into.oob_unit);
  if (into.oob_count != nullptr) elem(into.oob_count, b, 1) = sample.oob_total;
  const int64_t groups = std::min<int64_t>(whole_extent(in.C), int64_t(sample.oob_group_counts.size()));
  if (into.oob_group_counts != nullptr)
    for (int64_t g = 1; g <= groups; ++g) elem(into.oob_group_counts, g, b) = sample.oob_group_counts[size_t(g - 1)];
  write_slice_if(sample.drawn.z, b, into.drawn_z);
  write_slice_if(sample.out_of_bag.z, b, into.oob_z);
  write_draw(work.all_positions.get(), b, into.draws);
}

namespace {

// `src` times `factor` into `out`.
void scaled_copy(const DynArrayF64* src, double factor, DynArrayF64* out) {
  resize_2d(out, rows(src), cols(src));
  for (int64_t e = 0; e < element_count(src); ++e) out->data[e] = src->data[e] * factor;
}

}  // namespace

void store_whole_sample(const WholeDrawnSample& s, const WholeSampleWork& work, int64_t N, int32_t C,
                        const StoredSampleElements& into, int32_t b, DynArrayF64* scaled) {
  write_draw(work.all_positions.get(), b, into.draws);
  // A run that keeps its draws alone writes no array.
  if (into.drawn_unit == nullptr) return;
  write_slice(s.z, b, into.drawn_unit);
  write_slice(s.drawn, b, into.drawn_data);
  write_slice(s.oob_z, b, into.oob_unit);
  into.oob_count->data[b - 1] = s.oob_count;
  for (int32_t g = 0; g < C && g < s.group_count; ++g) into.oob_group_counts->data[(b - 1) * C + g] = s.oob_group_counts[g];
  scaled_copy(s.z, std::sqrt(double(N)), scaled);
  write_slice(scaled, b, into.drawn_z);
  scaled_copy(s.oob_z, std::sqrt(s.oob_count), scaled);
  write_slice(scaled, b, into.oob_z);
}

}  // namespace velmora::runtime
