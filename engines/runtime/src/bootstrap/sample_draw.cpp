#include "velmora/runtime/bootstrap/sample_draw.h"

#include <algorithm>
#include <cmath>

#include <velmora/api/group_limit.h>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/arrays/group_block_rows.h"
#include "velmora/runtime/bootstrap/bootstrap_positions.h"
#include "velmora/runtime/bootstrap/counts_sample.h"
#include "velmora/runtime/stats/listed_zscores.h"
#include "velmora/runtime/stats/reductions.h"

namespace velmora::runtime {

namespace {

// True when the groups' row ranges tile rows 1..n in order, each as long as
// its group, and Z has those rows and J columns: then every cell of a
// group's own block is written by the draw, and only the cells outside the
// blocks need clearing.
bool tiled_groups(const DynArrayF64* Z, const double* row_table, const int32_t* row_table_size,
                  double J, const double* group_sizes, double C, int64_t n, int64_t groups) {
  if (groups < 1 || groups > api::kGroupSlots || groups != whole_extent(C) || double(groups) != C)
    return false;
  if (!(J >= 1) || J != std::floor(J) || runtime::cols(Z) < J || runtime::rows(Z) < n) return false;
  double next = 1.0;
  for (int64_t g = 1; g <= groups; ++g) {
    const GroupRows range = group_rows(row_table, row_table_size, g);
    if (range.first != next || !(range.last >= range.first) || range.last != std::floor(range.last))
      return false;
    if (group_sizes[g - 1] != range.last - range.first + 1.0) return false;
    next = range.last + 1.0;
  }
  return next == double(n) + 1.0;
}

// Zeroes columns outside c1..c2 (1-based) of rows r1..r2.
void clear_outside_block(DynArrayF64* a, int64_t r1, int64_t r2, int64_t c1, int64_t c2) {
  const int64_t m = runtime::rows(a), nc = runtime::cols(a);
  for (int64_t c = 1; c <= nc; ++c) {
    if (c >= c1 && c <= c2) continue;
    for (int64_t r = r1; r <= r2 && r <= m; ++r) a->data[(c - 1) * m + (r - 1)] = 0.0;
  }
}

// Zeroes columns c1..c2 of rows r1..r2.
void clear_block(DynArrayF64* a, int64_t r1, int64_t r2, int64_t c1, int64_t c2) {
  const int64_t m = runtime::rows(a);
  for (int64_t c = c1; c <= c2 && c <= runtime::cols(a); ++c)
    for (int64_t r = r1; r <= r2 && r <= m; ++r) a->data[(c - 1) * m + (r - 1)] = 0.0;
}

// Gives `out`, already at its new extents, zeros everywhere but in the
// blocks of the new layout (group g: rows first[g] .. first[g] + count[g] - 1
// of its J columns, 0-based), from what `kept` says it held: a record met
// again in its own block has only the old blocks cleared, and only where the
// layout moved; any other is cleared whole, once.
void clear_outside_layout(SampleDrawWork::BlockZeros& kept, DynArrayF64* out, const std::vector<int64_t>& first,
                          const std::vector<int64_t>& count, int64_t J) {
  const int64_t m = runtime::rows(out), nc = runtime::cols(out), groups = int64_t(first.size());
  const int64_t extent = m * nc;
  if (kept.data == out->data) {
    bool same = kept.rows == m && kept.cols == nc && kept.first.size() == first.size();
    for (int64_t g = 0; g < groups && same; ++g)
      same = kept.first[size_t(g)] == first[size_t(g)] && kept.count[size_t(g)] == count[size_t(g)];
    if (same) return;
    for (int64_t g = 0; g < int64_t(kept.first.size()); ++g)
      for (int64_t c = g * J; c < (g + 1) * J && c < kept.cols; ++c) {
        double* from = out->data + c * kept.rows + kept.first[size_t(g)];
        std::fill(from, from + kept.count[size_t(g)], 0.0);
      }
    if (extent > kept.clean) {
      std::fill(out->data + kept.clean, out->data + extent, 0.0);
      kept.clean = extent;
    }
  } else {
    std::fill(out->data, out->data + extent, 0.0);
    kept.clean = extent;
  }
  kept.data = out->data;
  kept.rows = m;
  kept.cols = nc;
  kept.first.assign(first.begin(), first.end());
  kept.count.assign(count.begin(), count.end());
}

// Gives an output of the draw its new extents. One that must grow for them
// takes a fresh block with nothing of the old one carried over: the
// allocator hands it over as zeros, so `kept` records it as clean whole and
// the first draw into it clears nothing. Most of a several-group record
// lies outside the blocks and is never written; clearing it would make
// each worker touch every page of its N x JC records before its first
// sample, which on several threads costs more than the samples.
void resize_output(DynArrayF64* out, int64_t m, int64_t n, SampleDrawWork::BlockZeros* kept) {
  if (kept != nullptr && out->allocated_size < m * n) {
    runtime::resize_2d(out, 0, 0);
    runtime::resize_2d(out, m, n);
    note_zeroed_block(*kept, out);
    return;
  }
  runtime::resize_2d(out, m, n);
}

double* cell(DynArrayF64* a, int64_t r0, int64_t c0) {
  return a != nullptr ? a->data + c0 * runtime::rows(a) + r0 : nullptr;
}

// Where one kind of z-scores goes: the divided copy with the plain one
// beside it or, without a divided copy, the plain one alone (then divided
// by 1, which leaves every value as it is formed). `out` null: neither.
struct ZTarget {
  DynArrayF64* out;
  DynArrayF64* plain;
  bool divided;
  double divisor(double count) const { return divided ? std::sqrt(count) : 1.0; }
  double* plain_cell(int64_t r0, int64_t c0) const { return cell(plain, r0, c0); }
  int64_t plain_rows() const { return plain != nullptr ? runtime::rows(plain) : 0; }
};

ZTarget z_target(DynArrayF64* standardized, DynArrayF64* z) {
  if (standardized != nullptr) return {standardized, z, true};
  return {z, nullptr, false};
}

// A group whose draws all name rows of its own range, on tiled outputs: its
// rows of Z go straight into the cells they end up in, and the z-scores are
// formed there (in place, or from the data-scale output when that is
// made), so that no working copy of the drawn rows is made. `positions`
// and `oob_positions` are 1-based within the group; r1 is its first data
// row, oob_first its first compacted out-of-bag row (0-based), c0 its first
// column (0-based).
void direct_group(const DynArrayF64* Z, const DynArrayF64* Z_t, const DynArrayI32* positions,
                  DynArrayI32* oob_positions, int64_t r1, int64_t oob_first, int64_t c0, int64_t J,
                  const ZTarget& drawn, DynArrayF64* drawn_data_scale, const ZTarget& oob) {
  // Random rows of a column-major Z cost a cache line per value; of its
  // transpose, a few lines per row.
  auto gather = [Z, Z_t, J](const int32_t* list, int64_t count, double* to, int64_t ldo) {
    if (Z_t != nullptr) gather_rows_from_transposed(Z_t, list, count, J, to, ldo);
    else gather_rows_into(Z, list, count, J, to, ldo);
  };
  const int32_t shift = static_cast<int32_t>(r1) - 1;
  const int64_t n = runtime::element_count(positions), n_oob = runtime::element_count(oob_positions);
  int32_t* list = positions->data;
  for (int64_t k = 0; k < n; ++k) list[k] += shift;
  for (int64_t k = 0; k < n_oob; ++k) oob_positions->data[k] += shift;

  // With the transposed data at hand and small enough, the z-scores are
  // formed from the data itself: no copy of the rows is written and read
  // back.
  const bool listed = Z_t != nullptr && runtime::listed_rows_pay(runtime::rows(Z), runtime::cols(Z));
  // (Every group's rows have the same J columns of the data; c0 places
  // the group's block in the outputs alone.)
  auto zscores_of = [Z, Z_t, J](const int32_t* rows, int64_t count, const ZTarget& target, double* to,
                                int64_t ldo, double* plain) {
    runtime::zscore_listed_rows(Z->data, runtime::rows(Z), Z_t->data, runtime::rows(Z_t), rows, count, J, to, ldo,
                                target.divisor(double(count)), plain, target.plain_rows());
  };
  if (oob.out != nullptr) {
    double* to = cell(oob.out, oob_first, c0);
    const int64_t ldo = runtime::rows(oob.out);
    if (listed) {
      zscores_of(oob_positions->data, n_oob, oob, to, ldo, oob.plain_cell(oob_first, c0));
    } else {
      gather(oob_positions->data, n_oob, to, ldo);
      runtime::zscore_block_into(to, ldo, n_oob, J, to, ldo, oob.divisor(double(n_oob)),
                                 oob.plain_cell(oob_first, c0), oob.plain_rows());
    }
  }

  DynArrayF64* rows_into = drawn_data_scale != nullptr ? drawn_data_scale : drawn.out;
  if (rows_into == nullptr) return;
  if (listed && drawn_data_scale == nullptr) {
    zscores_of(list, n, drawn, cell(drawn.out, r1 - 1, c0), runtime::rows(drawn.out), drawn.plain_cell(r1 - 1, c0));
    return;
  }
  double* data = cell(rows_into, r1 - 1, c0);
  const int64_t ldd = runtime::rows(rows_into);
  gather(list, n, data, ldd);
  if (drawn.out == nullptr) return;
  runtime::zscore_block_into(data, ldd, n, J, cell(drawn.out, r1 - 1, c0), runtime::rows(drawn.out),
                             drawn.divisor(double(n)), drawn.plain_cell(r1 - 1, c0), drawn.plain_rows());
}

}  // namespace

void group_centres(const SampleDrawInput& in, std::vector<double>& centre) {
  const int64_t groups = groups_to_process(in.C, in.row_table_size), J = whole_extent(in.J);
  const int64_t n = runtime::rows(in.Z);
  centre.assign(size_t(std::max<int64_t>(groups, 0) * J), 0.0);
  if (runtime::cols(in.Z) < J) return;
  for (int64_t g = 1; g <= groups; ++g) {
    const GroupRows range = group_rows(in.row_table, in.row_table_size, g);
    if (!(range.first >= 1 && range.last <= double(n) && range.last >= range.first)) continue;
    const int64_t first = int64_t(range.first) - 1, size = int64_t(range.last - range.first) + 1;
    runtime::group_column_means(in.Z->data, n, J, 1, &first, &size, centre.data() + (g - 1) * J);
  }
}

namespace {

// One draw, as its steps share it: what it reads, what it has settled, and
// the arrays it forms this time (null: not formed), which can be fewer than
// the sample lends (products or counts rows that replace them).
struct DrawCall {
  DrawCall(const SampleDrawInput& from, DrawnSample& into, SampleDrawWork& work)
      : in(from), sample(into), scratch(work) {}
  const SampleDrawInput& in;
  DrawnSample& sample;
  SampleDrawWork& scratch;
  // The caller's scratch, kept from sample to sample.
  bool reused = false;
  // The data's rows, where lent for this Z and of its shape.
  const DynArrayF64* Z_t = nullptr;
  int64_t n = 0, width = 0, groups = 0;
  bool tiled = false;
  // The counts form holds, from `source`.
  bool counts = false;
  SampleSource source;
  SampleRowArrays drawn, out_of_bag;
  DynArrayF64* data_scale = nullptr;
  ZTarget drawn_to{}, oob_to{};
  // The cells outside the group blocks are kept clear by the engine.
  bool track = false;
  double oob_counts[api::kGroupSlots] = {};
  double t_oob = 0.0;
  // The out-of-bag rows the outputs hold.
  int64_t kept = 0;
};

// The counts form: every group drew within its own rows, and the data's
// rows and the groups' centres are at hand.
bool form_counts(DrawCall& d) {
  SampleDrawWork& scratch = d.scratch;
  const SampleDrawInput& in = d.in;
  const int64_t groups = d.groups;
  bool counts = d.tiled && d.Z_t != nullptr && scratch.centre != nullptr && runtime::cols(in.Z) == int64_t(in.J) &&
                int64_t(scratch.centre->size()) == groups * int64_t(in.J);
  if (!counts) return false;
  scratch.group_first.resize(size_t(groups));
  scratch.group_size.resize(size_t(groups));
  scratch.position_first.resize(size_t(groups));
  int64_t at = 0;
  for (int64_t g = 1; g <= groups && counts; ++g) {
    const GroupRows range = group_rows(in.row_table, in.row_table_size, g);
    scratch.group_first[size_t(g - 1)] = int64_t(range.first) - 1;
    scratch.group_size[size_t(g - 1)] = int64_t(range.last - range.first) + 1;
    scratch.position_first[size_t(g - 1)] = at;
    counts = scratch.draw_counts[size_t(g - 1)] == scratch.group_size[size_t(g - 1)];
    at += scratch.draw_counts[size_t(g - 1)];
  }
  runtime::SampleSource& source = d.source;
  source.by_rows = d.Z_t->data;
  source.J = int64_t(in.J);
  source.groups = int32_t(groups);
  source.first = scratch.group_first.data();
  source.size = scratch.group_size.data();
  source.positions = scratch.all_positions->data;
  source.position_first = scratch.position_first.data();
  source.centre = scratch.centre->data();
  return counts && runtime::form_counts_sample(source, d.sample);
}

// Each group's out-of-bag count. The counts form has found each group's
// out-of-bag rows already; only the gathered path lists their positions.
void count_out_of_bag(DrawCall& d) {
  SampleDrawWork& scratch = d.scratch;
  DynArrayI32 *positions = scratch.positions, *oob_positions = scratch.oob_positions;
  DynArrayI32 *all_positions = scratch.all_positions, *all_oob = scratch.all_oob;
  int64_t listed = 0;
  for (int64_t g = 1; g <= d.groups; ++g) {
    int64_t left = 0;
    if (d.counts) {
      left = d.sample.oob_count[size_t(g - 1)];
    } else {
      const int64_t count = scratch.draw_counts[size_t(g - 1)];
      runtime::resize_1d(positions, count);
      std::copy(all_positions->data + listed, all_positions->data + listed + count, positions->data);
      listed += count;
      out_of_bag_positions(positions, whole_extent(d.in.group_sizes[g - 1]), scratch.left_out, oob_positions);
      left = runtime::element_count(oob_positions);
      const int64_t held = runtime::element_count(all_oob);
      runtime::resize_1d(all_oob, held + left);
      std::copy(oob_positions->data, oob_positions->data + left, all_oob->data + held);
    }
    scratch.oob_position_counts[size_t(g - 1)] = left;
    const double n_oob = static_cast<double>(left);
    if (g <= api::kGroupSlots) d.oob_counts[g - 1] = n_oob;
    d.t_oob = d.t_oob + n_oob;
  }
}

// Which of the lent arrays this draw forms.
void choose_outputs(DrawCall& d) {
  runtime::DrawnSample& sample = d.sample;
  d.drawn = sample.drawn;
  d.out_of_bag = sample.out_of_bag;
  d.data_scale = sample.data_scale;
  // Products that factorise replace the drawn rows of their kind.
  if (d.counts && sample.products_formed) {
    if (sample.products_kind == runtime::SampleProducts::z) d.drawn.z = nullptr;
    else d.drawn.unit_length = nullptr;
  }
  if (d.counts && sample.drawn_rows_if_gathered) {
    d.drawn = {};
    sample.drawn = {};
  }
  // Out-of-bag errors that form the rows a block at a time from the counts
  // leave the record unwritten: a worker's first sample then touches no
  // page of its n_oob x J rows.
  if (d.counts && sample.oob_rows_if_gathered && d.out_of_bag.z == nullptr) {
    d.out_of_bag.unit_length = nullptr;
    sample.out_of_bag.unit_length = nullptr;
  } else {
    sample.oob_rows_if_gathered = false;
  }
  d.drawn_to = z_target(d.drawn.unit_length, d.drawn.z);
  d.oob_to = z_target(d.out_of_bag.unit_length, d.out_of_bag.z);
}

// The outputs at their extents. The cells outside the group blocks are
// cleared once per worker, not in every sample, where the engine keeps
// them clear between draws (one group has no such cells).
void size_outputs(DrawCall& d) {
  SampleDrawWork& scratch = d.scratch;
  const SampleDrawInput& in = d.in;
  const int64_t groups = d.groups;
  d.track = d.tiled && d.reused && scratch.keep_block_zeros && groups > 1;
  DynArrayF64* const drawn_outputs[3] = {d.drawn.unit_length, d.data_scale, d.drawn.z};
  for (int k = 0; k < 3; ++k) {
    DynArrayF64* out = drawn_outputs[k];
    if (out == nullptr) continue;
    if (d.tiled) resize_output(out, d.n, d.width, d.track ? &scratch.zeros[k] : nullptr);
    else resize_zeroed(out, d.n, d.width);
  }
  if (d.track) {
    scratch.layout_first.resize(size_t(groups));
    scratch.layout_count.resize(size_t(groups));
    for (int64_t g = 1; g <= groups; ++g) {
      const GroupRows range = group_rows(in.row_table, in.row_table_size, g);
      scratch.layout_first[size_t(g - 1)] = int64_t(range.first) - 1;
      scratch.layout_count[size_t(g - 1)] = int64_t(range.last - range.first) + 1;
    }
    for (int k = 0; k < 3; ++k)
      if (drawn_outputs[k] != nullptr)
        clear_outside_layout(scratch.zeros[k], drawn_outputs[k], scratch.layout_first, scratch.layout_count,
                             int64_t(in.J));
  }
  d.kept = std::min<int64_t>(whole_extent(d.t_oob), d.n);
  DynArrayF64* const oob_outputs[2] = {d.out_of_bag.unit_length, d.out_of_bag.z};
  for (int k = 0; k < 2; ++k) {
    DynArrayF64* out = oob_outputs[k];
    if (out == nullptr) continue;
    if (d.tiled) resize_output(out, d.kept, d.width, d.track ? &scratch.zeros[3 + k] : nullptr);
    else resize_zeroed(out, d.kept, d.width);
  }
  if (d.track) {
    int64_t first = 0;
    for (int64_t g = 1; g <= groups; ++g) {
      const int64_t count = int64_t(scratch.oob_position_counts[size_t(g - 1)]);
      scratch.layout_first[size_t(g - 1)] = first;
      scratch.layout_count[size_t(g - 1)] = count;
      first += count;
    }
    for (int k = 0; k < 2; ++k)
      if (oob_outputs[k] != nullptr)
        clear_outside_layout(scratch.zeros[3 + k], oob_outputs[k], scratch.layout_first, scratch.layout_count,
                             int64_t(in.J));
  } else if (d.tiled) {
    // The compacted rows of group g carry its block alone.
    double first = 1.0;
    for (int64_t g = 1; g <= groups && g <= api::kGroupSlots; ++g) {
      const int64_t r1 = int64_t(first), r2 = int64_t(first + d.oob_counts[g - 1]) - 1;
      const int64_t block1 = (g - 1) * int64_t(in.J) + 1, block2 = g * int64_t(in.J);
      for (DynArrayF64* out : oob_outputs)
        if (out != nullptr) clear_outside_block(out, r1, r2, block1, block2);
      first += d.oob_counts[g - 1];
    }
  }
}

// The counts form's rows, from the counts and sums it found.
void write_counts_form(DrawCall& d) {
  runtime::DrawnSample& sample = d.sample;
  // Out-of-bag z-scores the engine forms itself are skipped here.
  sample.oob_z_left = sample.oob_z_left && d.out_of_bag.z != nullptr && d.out_of_bag.unit_length == nullptr;
  if (sample.oob_z_left) sample.out_of_bag.z = nullptr;
  runtime::write_counts_rows(d.source, sample);
  sample.out_of_bag.z = d.out_of_bag.z;
}

// The gathered form: each group's drawn and out-of-bag rows copied out of
// the data and standardised there, or formed in place where the group drew
// within its own rows on tiled outputs.
void write_gathered_form(DrawCall& d) {
  SampleDrawWork& scratch = d.scratch;
  const SampleDrawInput& in = d.in;
  const double J = in.J;
  DynArrayF64 *cols = scratch.cols, *rows = scratch.rows, *group = scratch.group;
  DynArrayF64 *drawn = scratch.drawn, *oob = scratch.oob, *z = scratch.z, *oob_rows = scratch.oob_rows;
  DynArrayI32 *positions = scratch.positions, *oob_positions = scratch.oob_positions;
  const ZTarget &drawn_to = d.drawn_to, &oob_to = d.oob_to;
  DynArrayF64* const drawn_outputs[3] = {d.drawn.unit_length, d.data_scale, d.drawn.z};
  d.sample.oob_z_left = false;
  double offset = 0.0;
  int64_t taken = 0, taken_oob = 0;
  double t_oob = 0.0;
  for (int64_t g = 1; g <= d.groups; ++g) {
    runtime::float_range(offset + 1.0, offset + J, cols);
    offset = offset + J;
    const GroupRows range = group_rows(in.row_table, in.row_table_size, g);
    runtime::float_range(range.first, range.last, rows);

    const int64_t count = scratch.draw_counts[size_t(g - 1)];
    runtime::resize_1d(positions, count);
    for (int64_t k = 0; k < count; ++k) positions->data[k] = scratch.all_positions->data[taken + k];
    taken += count;
    const int64_t left = scratch.oob_position_counts[size_t(g - 1)];
    runtime::resize_1d(oob_positions, left);
    std::copy(scratch.all_oob->data + taken_oob, scratch.all_oob->data + taken_oob + left, oob_positions->data);
    taken_oob += left;
    const double n_oob = static_cast<double>(runtime::rows(oob_positions));
    const double t_old = t_oob;
    t_oob = t_oob + n_oob;
    const int64_t block1 = int64_t(offset - J) + 1, block2 = int64_t(offset);
    const int64_t r1 = int64_t(range.first), r2 = int64_t(range.last), length = r2 - r1 + 1;
    bool in_group = d.tiled && count == length;
    for (int64_t k = 0; k < count && in_group; ++k)
      in_group = positions->data[k] >= 1 && positions->data[k] <= count;
    if (in_group) {
      direct_group(in.Z, d.Z_t, positions, oob_positions, r1, int64_t(t_old), block1 - 1, int64_t(J), drawn_to,
                   d.data_scale, oob_to);
      if (!d.track)
        for (DynArrayF64* out : drawn_outputs)
          if (out != nullptr) clear_outside_block(out, r1, r2, block1, block2);
      continue;
    }
    copy_rows_of_range(in.Z, rows, group);
    copy_rows_of_list(group, positions, drawn);
    copy_rows_of_list(group, oob_positions, oob);

    if (oob_to.out != nullptr && d.tiled) {
      // The group's rows and block lie inside the outputs: the z-scores go
      // straight into them.
      const int64_t first = int64_t(t_old), room = d.kept - first;
      runtime::zscore_columns_into(oob, std::min<int64_t>(runtime::rows(oob), room), oob_to.out, first,
                                   block1 - 1, oob_to.divisor(n_oob), oob_to.plain);
    } else if (oob_to.out != nullptr) {
      zscore_columns(oob, z);
      runtime::float_range(t_old + 1.0, t_oob, oob_rows);
      if (d.out_of_bag.z != nullptr) write_block(d.out_of_bag.z, z, oob_rows, cols, 1.0);
      if (d.out_of_bag.unit_length != nullptr)
        write_block(d.out_of_bag.unit_length, z, oob_rows, cols, std::sqrt(n_oob));
    }

    if (d.tiled) {
      for (DynArrayF64* out : drawn_outputs) {
        if (out == nullptr) continue;
        if (!d.track) clear_outside_block(out, r1, r2, block1, block2);
        // A draw that lost rows leaves the rest of its block as zeros.
        if (runtime::rows(drawn) < length) clear_block(out, r1 + runtime::rows(drawn), r2, block1, block2);
      }
    }
    if (d.data_scale != nullptr) write_block(d.data_scale, drawn, rows, cols, 1.0);
    if (drawn_to.out != nullptr && d.tiled) {
      runtime::zscore_columns_into(drawn, std::min<int64_t>(runtime::rows(drawn), length), drawn_to.out,
                                   r1 - 1, block1 - 1, drawn_to.divisor(double(length)), drawn_to.plain);
    } else if (drawn_to.out != nullptr) {
      zscore_columns(drawn, z);
      if (d.drawn.z != nullptr) write_block(d.drawn.z, z, rows, cols, 1.0);
      if (d.drawn.unit_length != nullptr)
        write_block(d.drawn.unit_length, z, rows, cols, std::sqrt(range.last - range.first + 1.0));
    }
  }
  d.sample.oob_total = t_oob;
  d.sample.oob_group_counts.assign(d.oob_counts, d.oob_counts + std::min<int64_t>(d.groups, api::kGroupSlots));
}

}  // namespace

void form_drawn_sample(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept) {
  DrawCall d(in, sample, work);
  d.reused = kept;
  d.groups = groups_to_process(in.C, in.row_table_size);
  resize_1d(work.all_oob.get(), 0);
  work.oob_position_counts.assign(size_t(d.groups), 0);
  sample.counts_form = sample.products_formed = false;
  d.n = whole_extent(in.N);
  d.width = whole_extent(in.J * in.C);
  d.tiled = tiled_groups(in.Z, in.row_table, in.row_table_size, in.J, in.group_sizes, in.C, d.n, d.groups);
  sample.group_count = static_cast<int32_t>(whole_extent(in.C));
  d.Z_t = d.scratch.by_rows;
  if (d.Z_t == nullptr || d.scratch.rows_of != in.Z || runtime::rows(d.Z_t) != runtime::cols(in.Z) ||
      runtime::cols(d.Z_t) != runtime::rows(in.Z))
    d.Z_t = nullptr;
  d.counts = form_counts(d);
  count_out_of_bag(d);
  choose_outputs(d);
  size_outputs(d);
  if (d.counts) return write_counts_form(d);
  write_gathered_form(d);
}

void note_zeroed_block(SampleDrawWork::BlockZeros& kept, const DynArrayF64* a) {
  kept.data = a->data;
  kept.rows = kept.cols = 0;
  kept.clean = a->allocated_size;
  kept.first.clear();
  kept.count.clear();
}

}  // namespace velmora::runtime
