#include "mg_bootstrap_draw.h"

#include <algorithm>
#include <cmath>

#include <velmora/runtime/builders.h>
#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/reductions.h>

#include "mg_group_blocks.h"
#include "mg_group_coding.h"

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::DynArrayBool;
using runtime::DynArrayI32;
using runtime::elem;

namespace {

// Positions ceil(u * N_g) of the N_g draws of one group, in draw order.
void draw_positions(double group_size, DynArrayF64* u, DynArrayI32* positions) {
  runtime::uniform_column(group_size, u);
  const int64_t draws = runtime::rows(u);
  runtime::resize_1d(positions, draws);
  for (int64_t k = 1; k <= draws; ++k)
    elem(positions, k) = static_cast<int32_t>(std::ceil(elem(u, k) * group_size));
}

// The positions 1 .. count that no draw picked, ascending.
void out_of_bag_positions(const DynArrayI32* drawn, int64_t count, DynArrayBool* left_out,
                          DynArrayI32* oob) {
  runtime::resize_1d(left_out, count);
  for (int64_t p = 1; p <= count; ++p) elem(left_out, p) = 1;
  for (int64_t k = 1; k <= runtime::rows(drawn); ++k) {
    const int32_t p = elem(drawn, k);
    if (p >= 1 && p <= count) elem(left_out, p) = 0;
  }
  runtime::find_true_vector(left_out, oob);
}

}  // namespace

void mg_draw_bootstrap_sample(const DynArrayF64* Z, const double* row_table,
                              const int32_t* row_table_size, double J,
                              const double* group_sizes, double C, double N,
                              DynArrayF64* drawn_standardized, DynArrayF64* drawn_data_scale,
                              DynArrayF64* oob_standardized, double* oob_total,
                              double* oob_counts, int32_t* group_count, DynArrayF64* drawn_z,
                              DynArrayF64* oob_z) {
  MgDrawScratch scratch;
  mg_draw_bootstrap_sample(Z, row_table, row_table_size, J, group_sizes, C, N, drawn_standardized,
                           drawn_data_scale, oob_standardized, oob_total, oob_counts, group_count,
                           drawn_z, oob_z, scratch);
}

void mg_draw_bootstrap_sample(const DynArrayF64* Z, const double* row_table,
                              const int32_t* row_table_size, double J,
                              const double* group_sizes, double C, double N,
                              DynArrayF64* drawn_standardized, DynArrayF64* drawn_data_scale,
                              DynArrayF64* oob_standardized, double* oob_total,
                              double* oob_counts, int32_t* group_count, DynArrayF64* drawn_z,
                              DynArrayF64* oob_z, MgDrawScratch& scratch) {
  const int64_t n = whole_extent(N);
  const int64_t width = whole_extent(J * C);
  for (DynArrayF64* out : {drawn_standardized, drawn_data_scale, oob_standardized, drawn_z, oob_z})
    resize_zeroed(out, n, width);
  const int64_t groups = groups_to_process(C, row_table_size);
  *group_count = static_cast<int32_t>(whole_extent(C));
  for (int64_t g = 0; g < std::min<int64_t>(groups, kGroupTableSlots); ++g) oob_counts[g] = 0.0;

  DynArrayF64 *cols = scratch.cols, *rows = scratch.rows, *group = scratch.group;
  DynArrayF64 *drawn = scratch.drawn, *oob = scratch.oob, *z = scratch.z, *oob_rows = scratch.oob_rows;
  DynArrayI32 *positions = scratch.positions, *oob_positions = scratch.oob_positions;
  double offset = 0.0;
  double t_oob = 0.0;
  for (int64_t g = 1; g <= groups; ++g) {
    runtime::float_range(offset + 1.0, offset + J, cols);
    offset = offset + J;
    const GroupRows range = group_rows(row_table, row_table_size, g);
    runtime::float_range(range.first, range.last, rows);
    copy_rows_of_range(Z, rows, group);

    const double group_size = group_sizes[g - 1];
    draw_positions(group_size, scratch.u, positions);
    copy_rows_of_list(group, positions, drawn);

    out_of_bag_positions(positions, whole_extent(group_size), scratch.left_out, oob_positions);
    const double n_oob = static_cast<double>(runtime::rows(oob_positions));
    if (g <= kGroupTableSlots) oob_counts[g - 1] = n_oob;
    copy_rows_of_list(group, oob_positions, oob);
    const double t_old = t_oob;
    t_oob = t_oob + n_oob;

    runtime::zscore_columns(oob, z);
    runtime::float_range(t_old + 1.0, t_oob, oob_rows);
    write_block(oob_z, z, oob_rows, cols, 1.0);
    write_block(oob_standardized, z, oob_rows, cols, std::sqrt(n_oob));

    write_block(drawn_data_scale, drawn, rows, cols, 1.0);
    runtime::zscore_columns(drawn, z);
    write_block(drawn_z, z, rows, cols, 1.0);
    write_block(drawn_standardized, z, rows, cols, std::sqrt(range.last - range.first + 1.0));
  }

  // Keep exactly the t_oob compacted rows.
  DynArrayI32* surplus = scratch.surplus;
  const int64_t kept = std::min<int64_t>(whole_extent(t_oob), n);
  runtime::resize_2d(surplus, 1, n - kept);
  for (int64_t k = 1; k <= n - kept; ++k) elem(surplus, k) = static_cast<int32_t>(kept + k);
  runtime::delete_rows(oob_standardized, surplus);
  runtime::delete_rows(oob_z, surplus);
  *oob_total = t_oob;
}

}  // namespace velmora::basic
