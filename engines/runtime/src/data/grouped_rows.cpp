/*
 * Puts the rows of a data matrix in group order and records each group's code, size and row range.
 * Without a usable group column all rows form one group and keep their order; otherwise
 * code_groups supplies the order and the ranges, and the rows are copied through them. The result
 * is the number of groups.
 */
#include "velmora/runtime/data/grouped_rows.h"

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/data/group_coding.h"

namespace velmora::runtime {

double group_data_rows(const DynArrayF64* data, const DynArrayF64* groups, const GroupTables& out) {
  const int32_t N = rows(data), J = cols(data);
  resize_1d(out.row_order, N);
  for (int32_t i = 0; i < N; ++i) out.row_order->data[i] = i + 1;
  // For N = 0 the single range becomes 1..0, which is empty.
  if (rows(groups) != N || N == 0) {
    out.codes[0] = 1;
    out.sizes[0] = N;
    *out.code_count = *out.size_count = 1;
    resize_2d(out.row_ranges, 1, 2);
    out.row_ranges->data[0] = 1;
    out.row_ranges->data[1] = N;
    DynArrayF64* grouped = out.grouped_data;
    const int64_t cells = element_count(data);
    // Borrowing is refused when grouped already owns storage, since replacing its pointer would
    // lose that block.
    if (out.data_in_place && cells > 0 && data->data != nullptr &&
        !(grouped->owns_data && grouped->data != nullptr)) {
      grouped->data = const_cast<double*>(data->data);
      grouped->allocated_size = int32_t(cells);
      grouped->owns_data = false;
      resize_2d(grouped, N, J);
      return 1;
    }
    resize_2d(grouped, N, J);
    for (int64_t k = 0; k < cells; ++k) grouped->data[k] = data->data[k];
    return 1;
  }
  double C = 0, table[2 * 99] = {};
  int32_t table_size[2] = {0, 0};
  // No block mask (J = 0): nothing reads one.
  ArrayHolder<double> sorted(1), no_mask;
  code_groups(groups, 0.0, out.codes, out.code_count, out.sizes, out.size_count, &C, sorted,
              out.row_order, table, table_size, no_mask);
  // The table was not filled in this case, so row_ranges and grouped_data are left as they were; a
  // caller must compare the result with kGroupSlots before reading them.
  if (C >= api::kGroupSlots) return C;
  resize_2d(out.row_ranges, int32_t(C), 2);
  for (int32_t e = 0; e < 2 * int32_t(C); ++e) out.row_ranges->data[e] = table[e];
  resize_2d(out.grouped_data, N, J);
  for (int32_t c = 1; c <= J; ++c)
    for (int32_t r = 1; r <= N; ++r)
      elem(out.grouped_data, r, c) = elem(data, int32_t(out.row_order->data[r - 1]), c);
  return C;
}

}  // namespace velmora::runtime
