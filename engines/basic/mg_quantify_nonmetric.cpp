#include "mg_quantify_nonmetric.h"

#include <algorithm>

#include <velmora/runtime/linalg/products.h>

#include "mg_als_common.h"
#include "mg_quantify_restrictions.h"

namespace velmora::basic {

using als::at;

// The target of indicator k of a group: (-Z_g D_k) T_g tau' / s, the column
// that minimises the sum of squares of Z T with every other column held
// fixed. Z_g and T_g are the group's block of Z and its rows of T; the rest
// of the dense product adds only signed zeros.
static void quantify_target(const DynArrayF64* block, const DynArrayF64* tg, int32_t k,
                            als::Holder& scratch, als::Holder& hole, als::Holder& m,
                            als::Holder& tau, DynArrayF64* target) {
  als::copy_matrix(block, scratch);
  const int64_t cells = runtime::element_count(scratch.get());
  for (int64_t e = 0; e < cells; ++e) scratch->data[e] = -scratch->data[e];
  als::identity_with_hole(runtime::cols(block), k, hole);
  runtime::matmul(scratch, hole, m);
  runtime::matmul(m, tg, scratch);
  const int32_t jp = runtime::cols(tg);
  runtime::resize_2d(tau.get(), jp, 1);
  for (int32_t e = 0; e < jp; ++e) tau->data[e] = at(tg, k, e);
  const double s = als::sum_of_squares(tau);
  runtime::matmul(scratch, tau, target);
  const int64_t n = runtime::element_count(target);
  for (int64_t i = 0; i < n; ++i) target->data[i] = target->data[i] / s;
}

void mg_quantify_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* T,
                           const DynArrayF64* Vartype, const DynArrayF64* tie_sizes,
                           const DynArrayF64* sort_positions, double J_value, double C_value,
                           const double* group_row_table, const int32_t* group_row_table_size,
                           const double* group_sizes) {
  const int32_t J = als::whole(J_value), C = als::whole(C_value);
  const int32_t JP = runtime::cols(T);
  const int64_t types = runtime::element_count(Vartype);
  // The working records, kept per thread: the ALS quantifies once per
  // iteration, and a bootstrap worker's calls allocate only while they grow.
  struct Work {
    std::vector<als::GroupRows> groups;
    als::Holder block, tg, scratch, hole, m, tau, target, column;
    als::RestrictionWork restriction;
  };
  thread_local Work w;
  als::read_group_rows(group_row_table, group_row_table_size, C, runtime::rows(Z), w.groups);
  const std::vector<als::GroupRows>& groups = w.groups;
  als::Holder &block = w.block, &tg = w.tg, &scratch = w.scratch, &hole = w.hole, &m = w.m,
              &tau = w.tau, &target = w.target, &column = w.column;
  als::RestrictionWork& work = w.restriction;
  for (int32_t g = 0; g < C; ++g) {
    const int32_t first = groups[size_t(g)].first;
    int32_t n = groups[size_t(g)].count;
    if (group_sizes != nullptr) n = std::min(n, als::whole(group_sizes[g]));
    if (n < 1) continue;
    als::copy_block(Z, first, g * J, n, J, block);
    als::copy_block(T, g * J, 0, J, JP, tg);
    for (int32_t k = 0; k < J && k < types; ++k) {
      const double type = Vartype->data[k];
      // Only nominal and ordinal columns change; any other type keeps its column.
      if (type != 1.0 && type != 2.0) continue;
      const int32_t j = g * J + k;
      quantify_target(block, tg, k, scratch, hole, m, tau, target);
      const bool replaced =
          type == 1.0 ? als::fit_nominal(Xb, tie_sizes, sort_positions, first, n, j, target, work, column)
                      : als::fit_ordinal(tie_sizes, sort_positions, first, n, j, target, work, column);
      if (!replaced) continue;
      for (int32_t i = 0; i < n; ++i) {
        at(Z, first + i, j) = column->data[i];
        at(block, i, k) = column->data[i];
      }
    }
  }
}

}  // namespace velmora::basic
