// Random structural models in the group block layout for the ALS tests and
// benchmarks: latent components in a chain of paths, indicators loading on
// one component each, data standardised per group to unit-length columns.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::testing {

using runtime::ArrayHolder;
using runtime::DynArrayF64;
using Holder = ArrayHolder<double>;

inline double& cell(DynArrayF64* a, int64_t i, int64_t j) { return a->data[i + j * a->size[0]]; }
inline double cell(const DynArrayF64* a, int64_t i, int64_t j) { return a->data[i + j * a->size[0]]; }

inline void zeros(DynArrayF64* a, int64_t m, int64_t n) {
  runtime::resize_2d(a, m, n);
  for (int64_t k = 0; k < m * n; ++k) a->data[k] = 0.0;
}
inline void copy(const DynArrayF64* src, DynArrayF64* dst) {
  zeros(dst, runtime::rows(src), runtime::cols(src));
  for (int64_t k = 0; k < runtime::element_count(src); ++k) dst->data[k] = src->data[k];
}

struct ModelOptions {
  std::vector<int32_t> group_rows{60};  // rows of each group, in group order
  int32_t J = 6, P = 2;
  uint32_t seed = 1;
  bool paths = true;            // free paths p -> p+1
  bool tie_first_path = false;  // the path 1 -> 2 carries label 1 in every group
  bool tie_loadings = false;    // the first two loadings of component 1 share label 2
  bool fixed_loading = false;   // a cross-loading held at its start value 0.25
  bool fixed_weight = false;    // a nonzero fixed weight on component 1
  bool sign_fixing = true;      // loc_scale names each component's first indicator
  std::vector<int32_t> vartype;  // per indicator 0, 1, 2 (empty: all continuous)
  int32_t categories = 4;       // codes 1..categories for nominal and ordinal indicators
};

// Everything the ALS routines take, for N rows, J indicators, P components
// and C groups.
struct Model {
  int32_t N = 0, J = 0, P = 0, C = 0;
  Holder raw;        // N x J data as drawn (codes for nominal and ordinal indicators)
  Holder Z, Xb;      // N x JC: standardised block data and the data-scale block data
  Holder wp, lpp;    // JC x PC, PC x (J+P)
  Holder W, A, V, L, T;
  Holder loc_scale, vartype;
  std::vector<double> table;      // C x 2 group row table, column-major
  int32_t table_size[2] = {0, 2};
  std::vector<double> sizes;

  int32_t component_of(int32_t j) const { return std::min(j / std::max(J / P, 1), P - 1); }
  int32_t first_row(int32_t g) const { return int32_t(table[size_t(g)]) - 1; }
  int32_t rows_of(int32_t g) const { return int32_t(sizes[size_t(g)]); }
};

// Per-group z-scores (population deviation) divided by sqrt(N_g), written
// into each group's block; every other cell 0.
inline void standardise_blocks(const Model& m, const DynArrayF64* raw, DynArrayF64* Z) {
  zeros(Z, m.N, int64_t(m.J) * m.C);
  for (int32_t g = 0; g < m.C; ++g) {
    const int32_t f = m.first_row(g), n = m.rows_of(g);
    for (int32_t j = 0; j < m.J; ++j) {
      double mean = 0.0, ss = 0.0;
      for (int32_t i = 0; i < n; ++i) mean += cell(raw, f + i, j);
      mean /= n;
      for (int32_t i = 0; i < n; ++i) ss += (cell(raw, f + i, j) - mean) * (cell(raw, f + i, j) - mean);
      const double sd = std::sqrt(ss / n);
      for (int32_t i = 0; i < n; ++i)
        cell(Z, f + i, int64_t(g) * m.J + j) = (cell(raw, f + i, j) - mean) / (sd > 0 ? sd : 1.0) / std::sqrt(double(n));
    }
  }
}

// The equality matrix of a loading-path pattern: identity, with every label
// group's columns holding 1/c in the group's rows.
inline void equality_of(const DynArrayF64* pattern, DynArrayF64* T) {
  std::vector<double> free;
  for (int64_t k = 0; k < runtime::element_count(pattern); ++k)
    if (pattern->data[k] >= 1) free.push_back(pattern->data[k]);
  const int64_t q = int64_t(free.size());
  zeros(T, q, q);
  for (int64_t i = 0; i < q; ++i) cell(T, i, i) = 1.0;
  for (int64_t i = 0; i < q; ++i) {
    if (free[size_t(i)] == 99) continue;
    double c = 0;
    for (int64_t k = 0; k < q; ++k) c += free[size_t(k)] == free[size_t(i)];
    for (int64_t k = 0; k < q; ++k) cell(T, k, i) = free[size_t(k)] == free[size_t(i)] ? 1.0 / c : 0.0;
  }
}

inline void make_model(const ModelOptions& o, Model& m) {
  m.J = o.J;
  m.P = o.P;
  m.C = int32_t(o.group_rows.size());
  m.N = 0;
  for (int32_t n : o.group_rows) m.N += n;
  const int32_t J = m.J, P = m.P, C = m.C, JP = J + P;
  m.table.assign(size_t(2 * C), 0.0);
  m.sizes.assign(size_t(C), 0.0);
  m.table_size[0] = C;
  for (int32_t g = 0, next = 1; g < C; ++g) {
    m.table[size_t(g)] = next;
    m.table[size_t(C + g)] = next + o.group_rows[size_t(g)] - 1;
    m.sizes[size_t(g)] = o.group_rows[size_t(g)];
    next += o.group_rows[size_t(g)];
  }

  std::mt19937_64 rng(o.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  zeros(m.raw, m.N, J);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i) {
      std::vector<double> f(static_cast<size_t>(P));
      for (int32_t p = 0; p < P; ++p)
        f[size_t(p)] = (p > 0 && o.paths ? (0.5 + 0.1 * g) * f[size_t(p - 1)] : 0.0) + normal(rng);
      for (int32_t j = 0; j < J; ++j)
        cell(m.raw, i, j) = (0.7 + 0.05 * (j % 3) + 0.03 * g) * f[size_t(m.component_of(j))] + 0.6 * normal(rng);
    }
  }
  runtime::resize_2d(m.vartype.get(), 1, J);
  for (int32_t j = 0; j < J; ++j) m.vartype->data[j] = o.vartype.empty() ? 0.0 : o.vartype[size_t(j)];
  // Nominal and ordinal indicators: codes 1..categories cut at fixed points.
  for (int32_t j = 0; j < J; ++j) {
    if (m.vartype->data[j] == 0) continue;
    for (int32_t i = 0; i < m.N; ++i) {
      const double x = cell(m.raw, i, j);
      double code = 1;
      for (int32_t c = 1; c < o.categories; ++c) code += x > -1.2 + 2.4 * c / o.categories;
      cell(m.raw, i, j) = code;
    }
  }
  zeros(m.Xb, m.N, int64_t(J) * C);
  for (int32_t g = 0; g < C; ++g)
    for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i)
      for (int32_t j = 0; j < J; ++j) cell(m.Xb, i, int64_t(g) * J + j) = cell(m.raw, i, j);
  standardise_blocks(m, m.raw, m.Z);

  zeros(m.wp, int64_t(J) * C, int64_t(P) * C);
  zeros(m.W, int64_t(J) * C, int64_t(P) * C);
  zeros(m.lpp, int64_t(P) * C, JP);
  zeros(m.A, int64_t(P) * C, JP);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t j = 0; j < J; ++j) {
      const int32_t p = m.component_of(j);
      cell(m.wp, g * J + j, g * P + p) = 99;
      cell(m.W, g * J + j, g * P + p) = 1.0;
      cell(m.lpp, g * P + p, j) = 99;
    }
    if (o.paths)
      for (int32_t p = 0; p + 1 < P; ++p) cell(m.lpp, g * P + p, J + p + 1) = 99;
    if (o.tie_first_path && o.paths && P > 1) cell(m.lpp, g * P + 0, J + 1) = 1;
    if (o.tie_loadings) {
      cell(m.lpp, g * P + 0, 0) = 2;
      cell(m.lpp, g * P + 0, 1) = 2;
    }
    if (o.fixed_loading) {
      cell(m.lpp, g * P + 0, J - 1) = 0.5;
      cell(m.A, g * P + 0, J - 1) = 0.25;
    }
    if (o.fixed_weight) {
      cell(m.wp, g * J + 1, g * P + 0) = 0;
      cell(m.W, g * J + 1, g * P + 0) = 0.5;
    }
  }
  zeros(m.V, int64_t(J) * C, int64_t(JP) * C);
  zeros(m.L, int64_t(JP) * C, JP);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t j = 0; j < J; ++j) cell(m.V, g * J + j, g * JP + j) = 1.0;
    for (int32_t j = 0; j < J; ++j)
      for (int32_t p = 0; p < P; ++p) cell(m.V, g * J + j, g * JP + J + p) = cell(m.W, g * J + j, g * P + p);
    for (int32_t k = 0; k < JP; ++k) cell(m.L, g * JP + k, k) = 1.0;
  }
  equality_of(m.lpp, m.T);
  runtime::resize_2d(m.loc_scale.get(), 1, P);
  for (int32_t p = 0; p < P; ++p) {
    int32_t first = 0;
    for (int32_t j = J - 1; j >= 0; --j)
      if (m.component_of(j) == p) first = j + 1;
    m.loc_scale->data[p] = o.sign_fixing ? first : 0;
  }
}

// A deep copy of the records a routine changes, so that several routines
// can start from the same values.
struct Start {
  Holder Z, W, A, V;
  explicit Start(const Model& m) {
    copy(m.Z, Z);
    copy(m.W, W);
    copy(m.A, A);
    copy(m.V, V);
  }
};

// The outputs of one ALS call.
struct Fit {
  Holder scores, residual_ss;
  double criterion = -1, iterations = -1, improvement = -1;
};

}  // namespace velmora::testing
