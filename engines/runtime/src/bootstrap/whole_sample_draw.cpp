#include "velmora/runtime/bootstrap/whole_sample_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/bootstrap/bootstrap_positions.h"
#include "velmora/runtime/bootstrap/counts_sample.h"
#include "velmora/runtime/bootstrap/draw_counts.h"
#include "velmora/runtime/bootstrap/whole_oob_products.h"
#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/stats/whole_standardize.h"

namespace velmora::runtime {

namespace {

int32_t groups_of(const DynArrayF64* group_ranges, int32_t C) {
  return std::clamp(C, 0, int32_t(std::min<int64_t>(rows(group_ranges), api::kGroupSlots)));
}

// First row (0-based) and row count of group g, kept inside the N rows.
void group_rows(const DynArrayF64* group_ranges, int32_t g, int64_t N, int64_t* a, int64_t* n) {
  const int64_t ld = rows(group_ranges);
  const int64_t first = int64_t(group_ranges->data[g]), last = int64_t(group_ranges->data[ld + g]);
  *a = std::max<int64_t>(first, 1) - 1;
  const int64_t e = std::min(last, N);
  *n = e > *a ? e - *a : 0;
}

// Room for N rows of J columns in `a`, its extents left as they are
// where they already fit.
template <class T>
void reserve_rows(DynArray<T>* a, int64_t N, int64_t J) {
  if (N * J <= a->allocated_size) return;
  const int32_t m = rows(a), n = cols(a);
  const int32_t d = a->num_dimensions;
  if (d == 1) {
    resize_1d(a, N * J);
    resize_1d(a, m);
  } else {
    resize_2d(a, N, J);
    resize_2d(a, m, n);
  }
}

}  // namespace

void take_whole_sample_uniforms(const DynArrayF64* group_ranges, int32_t C, int64_t N, RandomState* from) {
  const int32_t groups = groups_of(group_ranges, C);
  int64_t total = 0;
  for (int32_t g = 0; g < groups; ++g) {
    int64_t a = 0, n = 0;
    group_rows(group_ranges, g, N, &a, &n);
    total += n;
  }
  // The groups' uniforms one after the other are the stream's next total.
  *from = engine_state().random;
  skip_uniforms(total);
}

RowLayout start_whole_sample_rows(const DynArrayF64* data, WholeSampleRows& out) {
  const int64_t N = rows(data), J = cols(data);
  out.centre.assign(size_t(J), 0.0);
  const int64_t first = 0;
  group_column_means(data->data, N, J, 1, &first, &N, out.centre.data());
  return start_row_layout(data, out.by_rows);
}

void whole_sample_rows(const DynArrayF64* data, WholeSampleRows& out) {
  const RowLayout layout = start_whole_sample_rows(data, out);
  for (int64_t k = 0; k < layout.parts(); ++k) layout.lay_out(k);
}

void reserve_whole_sample_draw(int64_t N, int64_t J, WholeSampleWork& s, WholeDrawnSample& out) {
  for (DynArrayF64* a : {out.drawn.get(), out.z.get(), out.oob.get(), out.oob_z.get()}) {
    if (!out.data_scale && (a == out.drawn.get() || a == out.oob.get())) continue;
    reserve_rows(a, N, J);
  }
  // The group's positions hold at most N rows too.
  for (DynArrayI32* a : {s.drawn_rows.get(), s.oob_rows.get(), s.positions.get()}) reserve_rows(a, N, 1);
  s.counts.reserve(size_t(N));
  for (RowList* v : {&s.distinct, &s.out_of_bag}) v->reserve(size_t(N));
}

bool unit_length_scaling(const std::vector<double>& sums, const std::vector<double>& squares, double n,
                         std::vector<double>& offsets, std::vector<double>& coefficients) {
  const size_t J = sums.size();
  offsets.resize(J);
  coefficients.resize(J);
  for (size_t j = 0; j < J; ++j) {
    if (!std::isfinite(sums[j]) || !std::isfinite(squares[j])) return false;
    offsets[j] = sums[j] / n;
    const double deviations = squares[j] - sums[j] * offsets[j];
    coefficients[j] = deviations > 0 ? 1.0 / std::sqrt(deviations) : std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

namespace {

// Rows `list` (count of them) of the data standardised into Z, and copied
// into raw when it is kept; `counts` their weights in the sums (null: 1).
// False, with nothing written, when a sum is not finite.
bool standardized_from_sums(const WholeSampleRows& d, int64_t J, const int32_t* sum_rows, int64_t sum_count,
                            const int32_t* counts, const int32_t* list, int64_t count, WholeSampleWork& s,
                            DynArrayF64* raw, DynArrayF64* Z) {
  s.sums.resize(size_t(J));
  s.squares.resize(size_t(J));
  const int64_t first = 0;
  const MomentParts set = whole_moment_parts(d, J, 1, sum_rows, &first, &sum_count, counts, double(count), false);
  if (!own_centre_moments(set, d.centre.data(), s.about, s.sums.data(), s.squares.data(), nullptr, s.sums.data(),
                          s.squares.data(), s.moments))
    return false;
  if (!unit_length_scaling(s.sums, s.squares, double(count), s.offsets, s.coefficients)) return false;
  unscaled_scaling(s.about.scale.data(), J, s.offsets.data(), s.coefficients.data());
  resize_2d(Z, count, J);
  scaled_rows(d.by_rows->data, J, J, list, 0, count, s.about.centre.data(), s.offsets.data(), s.coefficients.data(),
              Z->data, count);
  if (raw != nullptr) {
    resize_2d(raw, count, J);
    copied_rows(d.by_rows->data, J, J, list, 0, count, raw->data, count);
  }
  return true;
}

// The products form of the drawn rows (see the header): each group's
// distinct rows, weighted by their counts, summed with their products; the
// whole sample's sums and squares are the groups' added in group order,
// and its scaling scales every group's products. False when a sum is not
// finite.
bool products_from_counts(const WholeSampleRows& d, int64_t J, const DynArrayF64* group_ranges, int32_t groups,
                          int64_t N, bool summed, WholeSampleWork& s, WholeDrawnSample& out) {
  const size_t JJ = size_t(J * J);
  s.group_sums.resize(size_t(groups * J));
  s.group_squares.resize(size_t(groups * J));
  s.group_products.resize(size_t(groups) * JJ);
  s.distinct_count.resize(size_t(groups));
  for (int32_t g = 0; g < groups; ++g) {
    const int64_t end = g + 1 < groups ? s.distinct_first[size_t(g + 1)] : int64_t(s.distinct.size());
    s.distinct_count[size_t(g)] = end - s.distinct_first[size_t(g)];
  }
  // The groups share the whole sample's centre, near its own mean.
  const MomentParts set = whole_moment_parts(d, J, groups, s.distinct.data(), s.distinct_first.data(),
                                             s.distinct_count.data(), s.counts.data(), double(N), summed);
  s.sums.resize(size_t(J));
  s.squares.resize(size_t(J));
  if (!own_centre_moments(set, d.centre.data(), s.about, s.group_sums.data(), s.group_squares.data(),
                          s.group_products.data(), s.sums.data(), s.squares.data(), s.moments))
    return false;
  if (!unit_length_scaling(s.sums, s.squares, double(N), s.offsets, s.coefficients)) return false;
  WholeSampleProducts& p = out.products;
  p.size.resize(size_t(groups));
  for (int32_t g = 0; g < groups; ++g) {
    int64_t a = 0, n = 0;
    group_rows(group_ranges, g, N, &a, &n);
    p.size[size_t(g)] = n;
  }
  standardize_group_products(J, s.group_products.data(), s.group_sums.data(), s.offsets.data(),
                             s.coefficients.data(), p);
  return true;
}

}  // namespace

void draw_whole_sample(const DynArrayF64* data, const DynArrayF64* group_ranges, int32_t C,
                       WholeSampleWork& s, WholeDrawnSample& out, RandomState* taken_from,
                       const int32_t* positions) {
  const int64_t N = rows(data), J = cols(data);
  // Room for all N rows before the counts are known, so that no later
  // sample grows an array.
  resize_1d(s.drawn_rows.get(), N);
  resize_1d(s.oob_rows.get(), N);
  if (out.data_scale) resize_1d(s.all_positions.get(), N);
  if (out.data_scale) reserve_rows(out.oob.get(), N, J);
  reserve_rows(out.oob_z.get(), N, J);
  const int32_t groups = groups_of(group_ranges, C);
  out.group_count = groups;
  int64_t at = 0;
  // A row outside every group (the set-up leaves none) is drawn once.
  s.counts.assign(size_t(N), 1);
  s.distinct.clear();
  s.out_of_bag.clear();
  s.distinct_first.resize(size_t(groups));
  out.products_formed = false;
  out.oob_products_formed = false;
  for (int64_t i = 0; i < N; ++i) s.drawn_rows->data[i] = int32_t(i);
  for (int32_t g = 0; g < groups; ++g) {
    int64_t a = 0, n = 0;
    group_rows(group_ranges, g, N, &a, &n);
    if (positions != nullptr) {
      resize_1d(s.positions.get(), n);
      std::copy(positions + at, positions + at + n, s.positions->data);
    } else {
      resize_1d(s.positions.get(), n);
      take_positions_from(taken_from != nullptr ? *taken_from : engine_state().random, double(n), n,
                          s.positions->data);
    }
    if (out.data_scale) std::copy(s.positions->data, s.positions->data + n, s.all_positions->data + at);
    at += n;
    for (int64_t i = 0; i < n; ++i) s.drawn_rows->data[a + i] = int32_t(a + s.positions->data[i] - 1);
    const size_t before = s.out_of_bag.size();
    s.distinct_first[size_t(g)] = int64_t(s.distinct.size());
    // Positions of draw_positions lie in 1 .. n: the counts are always formed.
    (void)count_group_draws(s.positions->data, n, n, int32_t(a), s.counts.data() + a, s.distinct, s.out_of_bag);
    out.oob_group_counts[g] = double(s.out_of_bag.size() - before);
  }
  // The rows outside every group, in data order among the drawn ones.
  const bool grouped = s.distinct.size() + s.out_of_bag.size() == size_t(N);
  if (!grouped) {
    s.distinct.clear();
    for (int64_t i = 0; i < N; ++i)
      if (s.counts[size_t(i)] > 0) s.distinct.push_back(int32_t(i));
  }
  const int64_t M = int64_t(s.out_of_bag.size());
  out.oob_count = double(M);
  std::copy(s.out_of_bag.begin(), s.out_of_bag.end(), s.oob_rows->data);
  const WholeSampleRows* d = s.rows;
  if (d == nullptr) {
    whole_sample_rows(data, s.own_rows);
    d = &s.own_rows;
  }
  const bool products = out.products_wanted && !out.data_scale && grouped && groups == C && groups > 0;
  // Both sets of a sample fitted from its products are summed in one sweep
  // over each group's rows.
  if (products) {
    s.group_first.resize(size_t(groups));
    s.group_size.resize(size_t(groups));
    for (int32_t g = 0; g < groups; ++g) group_rows(group_ranges, g, N, &s.group_first[size_t(g)], &s.group_size[size_t(g)]);
    sum_both_whole_sets(*d, J, groups, s);
  }
  const bool drawn_done =
      products ? products_from_counts(*d, J, group_ranges, groups, N, true, s, out)
               : standardized_from_sums(*d, J, s.distinct.data(), int64_t(s.distinct.size()), s.counts.data(),
                                        s.drawn_rows->data, N, s, out.data_scale ? out.drawn.get() : nullptr, out.z);
  // A sample fitted from its products alone has its out-of-bag errors
  // from theirs too.
  out.oob_products_formed = products && drawn_done && M > 0 && whole_oob_products_from_counts(*d, J, groups, true, s, out);
  const bool oob_done = drawn_done && (M == 0 || out.oob_products_formed ||
                                       standardized_from_sums(*d, J, s.oob_rows->data, M, nullptr, s.oob_rows->data,
                                                              M, s, out.data_scale ? out.oob.get() : nullptr,
                                                              out.oob_z));
  if (drawn_done && oob_done) {
    out.products_formed = products;
    if (M == 0) {
      resize_2d(out.oob_z.get(), 0, J);
      if (out.data_scale) resize_2d(out.oob.get(), 0, J);
    }
    return;
  }
  // Without the data scale each set is gathered into its z and
  // standardised there, the same values in the same order.
  gather_whole_standardized(data, s.drawn_rows->data, N, out.data_scale ? out.drawn : out.z, out.z);
  gather_whole_standardized(data, s.oob_rows->data, M, out.data_scale ? out.oob : out.oob_z, out.oob_z);
}

}  // namespace velmora::runtime
