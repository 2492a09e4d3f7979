/*
 * Turns each group's start weights to the signs computed from that group's own rows, and applies
 * one set of signs to all three start matrices so that they stay in agreement.
 */
#include "mg_start_signs.h"

#include <velmora/runtime/model/start_signs.h>

namespace velmora::basic {

bool mg_group_start_signs(const runtime::DynArrayF64* est_data, const runtime::DynArrayF64* row_ranges,
                          int32_t g, int32_t J, const runtime::DynArrayF64* weight_pattern,
                          const runtime::DynArrayF64* vartype, std::vector<double>& signs) {
  // The range is 1-based and inclusive, the view 0-based: rows 101 to 250 give first_row 100 and
  // 150 rows.
  const int64_t first = int64_t(elem(row_ranges, g + 1, 1)), last = int64_t(elem(row_ranges, g + 1, 2));
  runtime::GroupColumns z;
  z.data = est_data->data;
  z.leading = rows(est_data);
  z.first_row = first - 1;
  z.rows = last - first + 1;
  z.first_column = int64_t(g) * J;
  // An empty range returns false before signs is touched.
  return z.rows >= 1 && runtime::start_weight_signs(z, weight_pattern, vartype, signs);
}

void mg_orient_start_weights(const runtime::DynArrayF64* weight_pattern, const runtime::DynArrayF64* vartype,
                             MgRunState& run, runtime::DynArrayF64* ini_W) {
  const int32_t J = run.J, P = run.P;
  std::vector<double> signs;
  for (int32_t g = 0; g < run.C; ++g) {
    if (!mg_group_start_signs(run.est_data, run.row_ranges, g, J, weight_pattern, vartype, signs)) continue;
    // With J = 6 and P = 2, group 1 starts at row 6, weight column 2 and extended column 14, past
    // its own J leading columns.
    const int64_t r0 = int64_t(g) * J, c0 = int64_t(g) * P, e0 = int64_t(g) * (J + P) + J;
    runtime::apply_start_signs(signs, J, P, run.start_W.get(), r0, c0);
    runtime::apply_start_signs(signs, J, P, run.ext_start_W.get(), r0, e0);
    runtime::apply_start_signs(signs, J, P, ini_W, r0, c0);
  }
}

}  // namespace velmora::basic
