/*
 * Gathers one group's cells of a data column, sorts a copy with its index, and writes the order
 * and tie sizes to the same rows of two tables, leaving other groups' rows untouched.
 */
#include "mg_als_sorting.h"

#include <velmora/runtime/arrays/sorting.h>
#include <velmora/runtime/stats/tie_blocks.h>

namespace velmora::basic::als {

void column_tie_table(const DynArrayF64* Xb, int32_t first, int32_t count, int32_t j,
                      DynArrayF64* tie_sizes, DynArrayF64* sort_positions) {
  TieWork work;
  column_tie_table(Xb, first, count, j, tie_sizes, sort_positions, work);
}

void column_tie_table(const DynArrayF64* Xb, int32_t first, int32_t count, int32_t j,
                      DynArrayF64* tie_sizes, DynArrayF64* sort_positions, TieWork& w) {
  Holder &values = w.values, &sorted = w.sorted, &order = w.order, &ties = w.ties;
  ArrayHolder<int32_t>& index = w.index;
  runtime::resize_1d(values.get(), count);
  for (int32_t i = 0; i < count; ++i) values->data[i] = at(Xb, first + i, j);
  runtime::resize_1d(sorted.get(), count);
  // The sort gets a copy because the tie count below still needs the values in data order, next to
  // `order`.
  for (int32_t i = 0; i < count; ++i) sorted->data[i] = values->data[i];
  runtime::sort_with_index(sorted, index);
  runtime::resize_1d(order.get(), count);
  for (int32_t i = 0; i < count; ++i) order->data[i] = double(index->data[i]);
  runtime::tie_block_sizes(values, order, double(count), ties);
  // Cells follow sorted order, not data order: values 3, 1, 3 give tie sizes 1, 2, 2 from row
  // `first` down.
  for (int32_t i = 0; i < count; ++i) {
    at(tie_sizes, first + i, j) = ties->data[i];
    at(sort_positions, first + i, j) = order->data[i];
  }
}

}  // namespace velmora::basic::als
