#include "velmora/runtime/model/free_parameter_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

namespace {

bool is_free(double v) { return v >= 1.0; }  // false for NaN
bool is_labelled(double v) { return is_free(v) && v != kFreeMark; }

// A label that some whole number k of the passes 1 .. trunc(largest) matches.
bool is_whole_label(double v) { return is_labelled(v) && std::isfinite(v) && v == std::trunc(v); }

}  // namespace

void list_free_parameters(const DynArrayF64* pattern, DynArrayF64* equality_matrix,
                          double* labelled_count, double* largest_label) {
  const int64_t count = element_count(pattern);

  // Pattern values of the free entries, in free-list order.
  std::vector<double> free_values;
  double labelled = 0.0;
  double largest = 0.0;
  for (int64_t k = 1; k <= count; ++k) {
    const double v = elem(pattern, k);
    if (!is_free(v)) continue;
    free_values.push_back(v);
    if (is_labelled(v)) {
      if (labelled == 0.0 || v > largest) largest = v;
      labelled += 1.0;
    }
  }
  const int64_t q = static_cast<int64_t>(free_values.size());

  identity_matrix(static_cast<double>(q), equality_matrix);

  // One pass per label that occurs, in ascending order. Labels that do not
  // occur change nothing and the groups never overlap, so visiting only the
  // labels present gives the same matrix as counting k up to the largest
  // label, without a pass count that grows with the label's size. 99 marks
  // "free" and is never a label: tying every unconstrained entry together
  // would be wrong.
  std::vector<double> labels;
  for (double v : free_values)
    if (is_whole_label(v)) labels.push_back(v);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());

  std::vector<int64_t> members;
  for (double k : labels) {
    members.clear();
    for (int64_t i = 1; i <= q; ++i)
      if (free_values[i - 1] == k) members.push_back(i);
    const double share = 1.0 / static_cast<double>(members.size());
    for (int64_t col : members) {
      for (int64_t row = 1; row <= q; ++row) elem(equality_matrix, row, col) = 0.0;
      for (int64_t row : members) elem(equality_matrix, row, col) = share;
    }
  }

  *labelled_count = labelled;
  *largest_label = largest;
}

void fill_start_values(DynArrayF64* tmpl, double ini_flag) {
  const int64_t n = element_count(tmpl);
  if (ini_flag == 0) {
    for (int64_t k = 0; k < n; ++k)
      if (tmpl->data[k] == kFreeMark) tmpl->data[k] = 1.0;
    return;
  }
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += tmpl->data[k] == kFreeMark;
  ArrayHolder<double> u(1);
  uniform_column(double(count), u);
  int64_t i = 0;
  for (int64_t k = 0; k < n; ++k)
    if (tmpl->data[k] == kFreeMark) tmpl->data[k] = u->data[i++];
}

}  // namespace velmora::runtime
