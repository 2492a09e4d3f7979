// Small matrices for the sample-preparation tests: column-major records
// built from literal values, and readers for cells and group blocks.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic::testing {

using runtime::ArrayHolder;
using runtime::DynArrayF64;
using runtime::elem;

// An m x n record filled from `values` given column by column.
inline void set_matrix(DynArrayF64* a, int64_t m, int64_t n, std::initializer_list<double> values) {
  runtime::resize_2d(a, m, n);
  int64_t k = 0;
  for (double v : values) a->data[k++] = v;
}

inline ArrayHolder<double> matrix(int64_t m, int64_t n, std::initializer_list<double> values) {
  ArrayHolder<double> a;
  set_matrix(a, m, n, values);
  return a;
}

// A 1-D vector of the given values.
inline ArrayHolder<double> vector_of(std::initializer_list<double> values) {
  ArrayHolder<double> a(1);
  runtime::resize_1d(a.get(), static_cast<int64_t>(values.size()));
  int64_t k = 0;
  for (double v : values) a->data[k++] = v;
  return a;
}

inline std::vector<int32_t> sizes_of(const DynArrayF64* a) {
  return std::vector<int32_t>(a->size, a->size + a->num_dimensions);
}

inline std::vector<double> elements_of(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + runtime::element_count(a));
}

// Column j (1-based) of a matrix.
inline std::vector<double> column_of(const DynArrayF64* a, int64_t j) {
  std::vector<double> c;
  for (int64_t i = 1; i <= runtime::rows(a); ++i) c.push_back(elem(a, i, j));
  return c;
}

// A group row table as the group coding hands it over: element block of
// first rows then last rows, and its size {C, 2}.
struct RowTable {
  std::vector<double> elements;
  int32_t size[2];
  explicit RowTable(std::initializer_list<std::pair<double, double>> ranges) {
    const int32_t c = static_cast<int32_t>(ranges.size());
    elements.resize(2 * c);
    int32_t g = 0;
    for (auto [first, last] : ranges) {
      elements[g] = first;
      elements[c + g] = last;
      ++g;
    }
    size[0] = c;
    size[1] = 2;
  }
};

// The group block layout of an N x J*C sample: every cell outside the
// groups' blocks is exactly 0 and, where `unit_columns`, every block column
// has mean 0 and sum of squares 1 over its group's rows. Returns the first
// violation found, empty when there is none.
inline std::string block_layout_fault(const DynArrayF64* X, const RowTable& table, int64_t J,
                                      bool unit_columns = true) {
  const int64_t C = table.size[0];
  auto group_of_row = [&](int64_t i) {
    for (int64_t g = 0; g < C; ++g)
      if (i >= table.elements[g] && i <= table.elements[C + g]) return g;
    return int64_t(-1);
  };
  for (int64_t j = 1; j <= runtime::cols(X); ++j)
    for (int64_t i = 1; i <= runtime::rows(X); ++i) {
      const int64_t g = group_of_row(i);
      const bool in_block = g >= 0 && j > g * J && j <= (g + 1) * J;
      if (!in_block && !(elem(X, i, j) == 0.0 && !std::signbit(elem(X, i, j))))
        return "off-block cell (" + std::to_string(i) + ", " + std::to_string(j) + ") is not 0";
    }
  if (!unit_columns) return {};
  for (int64_t g = 0; g < C; ++g)
    for (int64_t j = g * J + 1; j <= (g + 1) * J; ++j) {
      double sum = 0, ssq = 0;
      for (int64_t i = int64_t(table.elements[g]); i <= int64_t(table.elements[C + g]); ++i) {
        sum += elem(X, i, j);
        ssq += elem(X, i, j) * elem(X, i, j);
      }
      if (std::fabs(sum) > 1e-12 || std::fabs(ssq - 1.0) > 1e-12)
        return "group " + std::to_string(g + 1) + " column " + std::to_string(j) + ": sum " +
               std::to_string(sum) + ", sum of squares " + std::to_string(ssq);
    }
  return {};
}

}  // namespace velmora::basic::testing
