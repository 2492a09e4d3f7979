/*
 * Turns a column of group labels into sorted groups with their sizes, row ranges and, on request,
 * a block mask. The labels are sorted along with their original row numbers, one scan of the
 * sorted column finds the runs, and the outputs are filled from those runs. Row ranges and mask
 * columns therefore refer to the sorted order, and sort_index leads back to the rows of G.
 */
#include "velmora/runtime/data/group_coding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/arrays/sorting.h"

namespace velmora::runtime {

namespace {

// One group of the group-sorted order: its code and its 1-based row range.
struct Group {
  double code;
  int64_t first;
  int64_t last;
};

// Scans the sorted codes; a NaN group takes every row after it, since NaN
// sorts after every number.
std::vector<Group> scan_groups(const DynArrayF64* sorted, int64_t n) {
  // Sorted codes 3, 3, 5 give the groups {3, 1, 2} and {5, 3, 3}.
  std::vector<Group> groups;
  if (n < 1) return groups;
  groups.push_back({elem(sorted, 1), 1, 1});
  for (int64_t r = 2; r <= n; ++r) {
    Group& current = groups.back();
    const double s = elem(sorted, r);
    if (s == current.code || std::isnan(current.code)) {
      current.last = r;
    } else {
      groups.push_back({s, r, r});
    }
  }
  return groups;
}

}  // namespace

void code_groups(const DynArrayF64* G, double J, double* group_codes, int32_t* group_code_count,
                 double* group_sizes, int32_t* group_size_count, double* C,
                 DynArrayF64* sorted_codes, DynArrayF64* sort_index, double* row_table,
                 int32_t* row_table_size, DynArrayF64* layout_mask) {
  // The table and mask start out empty and stay so when there are too many groups for them.
  row_table_size[0] = 0;
  row_table_size[1] = 0;
  resize_zeroed(layout_mask, 0, 0);

  const int64_t n = rows(G);
  resize_1d(sorted_codes, n);
  for (int64_t i = 1; i <= n; ++i) elem(sorted_codes, i) = elem(G, i);
  ArrayHolder<int32_t> index(1);
  sort_with_index(sorted_codes, index);
  resize_1d(sort_index, n);
  for (int64_t i = 1; i <= n; ++i) elem(sort_index, i) = static_cast<double>(elem(index.get(), i));

  const std::vector<Group> groups = scan_groups(sorted_codes, n);
  const int64_t c = static_cast<int64_t>(groups.size());
  // Codes and sizes stop at the slot limit, while C still reports the full number of groups.
  const int64_t kept = std::min<int64_t>(c, api::kGroupSlots);
  for (int64_t g = 0; g < kept; ++g) {
    group_codes[g] = groups[g].code;
    group_sizes[g] = static_cast<double>(groups[g].last - groups[g].first + 1);
  }
  *group_code_count = static_cast<int32_t>(kept);
  *group_size_count = static_cast<int32_t>(kept);

  // The test is strict: with exactly kGroupSlots groups the codes are all stored but the table and
  // mask are not.
  if (c < api::kGroupSlots) {
    row_table_size[0] = static_cast<int32_t>(c);
    row_table_size[1] = 2;
    for (int64_t g = 0; g < c; ++g) {
      row_table[g] = static_cast<double>(groups[g].first);
      // The table is c x 2 by columns, all first rows and then all last rows, so its stride is c
      // and not the slot limit.
      row_table[c + g] = static_cast<double>(groups[g].last);
    }
    const int64_t j = whole_extent(J);
    if (j > 0) {
      // Each group owns j neighbouring columns: with j = 2 the second group has ones in columns 3
      // and 4, on its own rows only.
      resize_zeroed(layout_mask, n, whole_extent(static_cast<double>(j) * static_cast<double>(c)));
      for (int64_t g = 0; g < c; ++g)
        for (int64_t col = g * j + 1; col <= (g + 1) * j; ++col)
          for (int64_t row = groups[g].first; row <= groups[g].last; ++row)
            elem(layout_mask, row, col) = 1.0;
    }
  }

  *C = static_cast<double>(c);
}

}  // namespace velmora::runtime
