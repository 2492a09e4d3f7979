// The groups of a run's working data: the one group of a model without a
// grouping variable, or the coded groups with their rows brought together
// in ascending code order. Engine_basic's set-up (and so higher-order's,
// regularized's and interaction's) and the stored samples formed from their
// draws (bootstrap/stored_sample_form.h) group the data by it.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Where the group tables of a run go: the codes and sizes (room for 100)
// with their counts, the C x 2 row table, the N-entry row order (1-based
// data row of each grouped row) and the grouped data (N x J).
struct GroupTables {
  double* codes = nullptr;
  int32_t* code_count = nullptr;
  double* sizes = nullptr;
  int32_t* size_count = nullptr;
  DynArrayF64* row_ranges = nullptr;
  DynArrayF64* row_order = nullptr;
  DynArrayF64* grouped_data = nullptr;
  // Without a grouping variable the grouped data may read `data` where it
  // lies: for data that outlives the run and that nothing writes.
  bool data_in_place = false;
};

// data N x J; groups one code per row, or any other row count for no
// grouping variable (one group of every row). Returns the number of groups;
// at 100 or more nothing but the counts and the row order is set, and the
// run is to be refused.
double group_data_rows(const DynArrayF64* data, const DynArrayF64* groups, const GroupTables& out);

}  // namespace velmora::runtime
