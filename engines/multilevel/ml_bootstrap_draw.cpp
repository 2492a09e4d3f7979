#include "ml_bootstrap_draw.h"

#include <algorithm>

#include <velmora/runtime/bootstrap/bootstrap_positions.h>
#include <velmora/runtime/run/engine_state.h>

#include "ml_arrays.h"
#include "ml_standardize.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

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

void ml_take_draw_uniforms(const DynArrayF64* group_ranges, int32_t C, int64_t N, DynArrayF64* taken) {
  const int32_t groups = groups_of(group_ranges, C);
  int64_t total = 0;
  for (int32_t g = 0; g < groups; ++g) {
    int64_t a = 0, n = 0;
    group_rows(group_ranges, g, N, &a, &n);
    total += n;
  }
  // The groups' uniforms one after the other are the stream's next total:
  // they go straight into the slot.
  resize_1d(taken, total);
  uniform_values(total, taken->data);
}

void ml_reserve_draw(int64_t N, int64_t J, MlDrawScratch& s, MlDrawnSample& out) {
  for (DynArrayF64* a : {out.drawn.get(), out.z.get(), out.oob.get(), out.oob_z.get()}) {
    if (!out.data_scale && (a == out.drawn.get() || a == out.oob.get())) continue;
    reserve_rows(a, N, J);
  }
  // The group's positions and its mask hold at most N rows too.
  for (DynArrayI32* a : {s.drawn_rows.get(), s.oob_rows.get(), s.positions.get(), s.oob_positions.get()})
    reserve_rows(a, N, 1);
  reserve_rows(s.left_out.get(), N, 1);
}

void ml_draw_bootstrap_sample(const DynArrayF64* data, const DynArrayF64* group_ranges, int32_t C,
                              MlDrawScratch& s, MlDrawnSample& out, const DynArrayF64* taken) {
  const int64_t N = rows(data), J = cols(data);
  // Room for all N rows before the counts are known, so that no later
  // sample grows an array.
  resize_1d(s.drawn_rows.get(), N);
  resize_1d(s.oob_rows.get(), N);
  if (out.data_scale) reserve_rows(out.oob.get(), N, J);
  reserve_rows(out.oob_z.get(), N, J);
  const int32_t groups = groups_of(group_ranges, C);
  out.group_count = groups;
  int64_t M = 0, at = 0;
  // A row outside every group (the set-up leaves none) stays as it is.
  for (int64_t i = 0; i < N; ++i) s.drawn_rows->data[i] = int32_t(i);
  // The rows first, group by group; then each set is gathered and
  // standardised over all of its rows, a column at a time.
  for (int32_t g = 0; g < groups; ++g) {
    int64_t a = 0, n = 0;
    group_rows(group_ranges, g, N, &a, &n);
    const bool from_taken = taken != nullptr && at + n <= element_count(taken);
    draw_positions(double(n), from_taken ? taken->data + at : nullptr, n, s.u, s.positions);
    at += n;
    for (int64_t i = 0; i < n; ++i) s.drawn_rows->data[a + i] = int32_t(a + s.positions->data[i] - 1);
    // Room for every row of the group, so that no later sample grows it.
    resize_1d(s.oob_positions.get(), n);
    out_of_bag_positions(s.positions, n, s.left_out, s.oob_positions);
    const int64_t m = element_count(s.oob_positions.get());
    for (int64_t k = 0; k < m; ++k) s.oob_rows->data[M + k] = int32_t(a + s.oob_positions->data[k] - 1);
    out.oob_group_counts[g] = double(m);
    M += m;
  }
  out.oob_count = double(M);
  // Without the data scale each set is gathered into its z and
  // standardised there, the same values in the same order.
  ml_gather_standardized(data, s.drawn_rows->data, N, out.data_scale ? out.drawn : out.z, out.z);
  ml_gather_standardized(data, s.oob_rows->data, M, out.data_scale ? out.oob : out.oob_z, out.oob_z);
}

}  // namespace velmora::multilevel
