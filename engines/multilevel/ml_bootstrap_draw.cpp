#include "ml_bootstrap_draw.h"

#include <algorithm>

#include <velmora/runtime/bootstrap_positions.h>

#include "ml_arrays.h"
#include "ml_standardize.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

void ml_draw_bootstrap_sample(const DynArrayF64* data, const DynArrayF64* group_ranges, int32_t C,
                              MlDrawScratch& s, MlDrawnSample& out) {
  const int64_t N = rows(data), J = cols(data);
  const int64_t ld = rows(group_ranges);
  resize_2d(out.drawn.get(), N, J);
  resize_2d(out.oob.get(), N, J);
  const int32_t groups = std::clamp(C, 0, int32_t(std::min<int64_t>(ld, kGroupTableSlots)));
  out.group_count = groups;
  int64_t M = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int64_t first = int64_t(group_ranges->data[g]), last = int64_t(group_ranges->data[ld + g]);
    const int64_t a = std::max<int64_t>(first, 1) - 1, e = std::min(last, N);
    const int64_t n = e > a ? e - a : 0;
    draw_positions(double(n), nullptr, 0, s.u, s.positions);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t from = a + s.positions->data[i] - 1;
      for (int64_t j = 0; j < J; ++j) out.drawn->data[j * N + a + i] = data->data[j * N + from];
    }
    out_of_bag_positions(s.positions, n, s.left_out, s.oob_positions);
    const int64_t m = element_count(s.oob_positions.get());
    for (int64_t k = 0; k < m; ++k) {
      const int64_t from = a + s.oob_positions->data[k] - 1;
      for (int64_t j = 0; j < J; ++j) out.oob->data[j * N + M + k] = data->data[j * N + from];
    }
    out.oob_group_counts[g] = double(m);
    M += m;
  }
  // Keep the first M rows of the out-of-bag block.
  if (M < N)
    for (int64_t j = 1; j < J; ++j)
      std::copy(out.oob->data + j * N, out.oob->data + j * N + M, out.oob->data + j * M);
  resize_2d(out.oob.get(), M, J);
  out.oob_count = double(M);

  // Each set standardised over all of its rows; the centred copies are work.
  copy_array(out.drawn, s.block);
  ArrayHolder<double> as_passed;
  ml_standardize_data(s.block, double(N), out.z, as_passed);
  copy_array(out.oob, s.block);
  ml_standardize_data(s.block, double(M), out.oob_z, as_passed);
}

}  // namespace velmora::multilevel
