// Three blocks of three indicators (visual x1-x3, textual x4-x6, speed
// x7-x9, visual -> textual -> speed), some cut into ordered categories, and
// the checks that a run on the same data with some items reversed (an
// ordinal item's codes k -> K + 1 - k, a continuous item negated) gives the
// same report but for those items' signs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <velmora/api/output_elements.h>

#include "child_outputs.h"
#include "quiet_run.h"

namespace velmora::engine_testing {

inline constexpr int kBlockItems = 9, kBlocks = 3;

// N rows of the nine indicators, column-major. The visual block is weak,
// as questionnaires' first blocks often are; the textual block strong.
inline std::vector<double> three_block_data(int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  const double loading[kBlockItems] = {0.55, 0.45, 0.6, 0.85, 0.85, 0.8, 0.6, 0.7, 0.6};
  std::vector<double> z(size_t(N) * kBlockItems);
  for (int n = 0; n < N; ++n) {
    const double visual = normal(gen);
    const double textual = 0.45 * visual + 0.89 * normal(gen);
    const double speed = 0.4 * textual + 0.92 * normal(gen);
    const double block[kBlocks] = {visual, textual, speed};
    for (int j = 0; j < kBlockItems; ++j)
      z[size_t(j) * N + n] = loading[j] * block[j / 3] + std::sqrt(1 - loading[j] * loading[j]) * normal(gen);
  }
  return z;
}

// Column j (0-based) of N rows cut at its quantiles into codes 1 .. K.
inline void cut_into_categories(std::vector<double>& z, int N, int j, int K) {
  std::vector<int> order(static_cast<size_t>(N));
  std::iota(order.begin(), order.end(), 0);
  double* x = z.data() + size_t(j) * N;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
  for (int r = 0; r < N; ++r) x[order[size_t(r)]] = 1 + (int64_t(r) * K) / N;
}

// Category `rare` (1 < rare < K) of column j left with its last two rows,
// the rest of it joined to the category below: many bootstrap samples draw
// neither, so an out-of-bag row of that category lies between two drawn
// ones.
inline void leave_two_rows_in(std::vector<double>& z, int N, int j, int rare) {
  double* x = z.data() + size_t(j) * N;
  std::vector<int> members;
  for (int n = 0; n < N; ++n)
    if (x[n] == rare) members.push_back(n);
  for (size_t m = 0; m + 2 < members.size(); ++m) x[members[m]] = rare - 1;
}

// Codes 1 .. K reversed, or a continuous column negated.
inline void reverse_codes(std::vector<double>& z, int N, int j, int K) {
  for (int n = 0; n < N; ++n) z[size_t(j) * N + n] = double(K + 1) - z[size_t(j) * N + n];
}
inline void negate_column(std::vector<double>& z, int N, int j) {
  for (int n = 0; n < N; ++n) z[size_t(j) * N + n] = -z[size_t(j) * N + n];
}

// What a reversal changes: the reversed indicators (1-based) and the
// components (1-based) whose HTMT and Alpha may move with them.
struct Reversal {
  std::set<int> items;
  std::set<int> blocks;
  double tolerance = 1e-9;
  bool prediction_errors = true;  // compare the out-of-bag errors too
};

// A call's TableOutputs 0 .. count - 1.
using Tables = std::vector<std::vector<double>>;
template <class Call>
Tables tables_of(Call& c, int count) {
  Tables t;
  for (int e = 0; e < count; ++e) t.emplace_back(c.out.table(e), c.out.table(e) + c.out.table_count(e));
  return t;
}

// Cell (row, col) of a table of `width` columns, column-major.
inline double table_cell(const std::vector<double>& t, int width, int64_t row, int col) {
  return t[size_t(col * (int64_t(t.size()) / width) + row)];
}

// A parameter table [three labels | estimate | SE | lower | upper] whose
// label column `indicator_column` (-1: none) names an indicator: a reversed
// one's estimate negated with the same SE, every other row the same.
inline void expect_parameters_mirrored(const std::vector<double>& a, const std::vector<double>& b,
                                       int indicator_column, const Reversal& r, const char* name) {
  ASSERT_EQ(b.size(), a.size()) << name;
  ASSERT_GT(a.size(), 0u) << name;
  for (int64_t row = 0; row < int64_t(a.size()) / 7; ++row) {
    const bool mirrored = indicator_column >= 0 && r.items.count(int(table_cell(a, 7, row, indicator_column)));
    for (int col = 0; col < 3; ++col) ASSERT_EQ(table_cell(b, 7, row, col), table_cell(a, 7, row, col)) << name;
    const double sign = mirrored ? -1 : 1;
    EXPECT_NEAR(table_cell(b, 7, row, 3), sign * table_cell(a, 7, row, 3), r.tolerance) << name << " row " << row;
    EXPECT_NEAR(table_cell(b, 7, row, 4), table_cell(a, 7, row, 4), r.tolerance) << name << " SE, row " << row;
    if (mirrored) continue;
    for (int col = 5; col < 7; ++col)
      EXPECT_NEAR(table_cell(b, 7, row, col), table_cell(a, 7, row, col), r.tolerance)
          << name << " bound " << col << ", row " << row;
  }
}

// The fit rows, the weight, loading and path tables, HTMT of the other
// blocks and the out-of-bag errors of `reversed` against `original`:
// the reversed items' weights and loadings negated with the same SE,
// everything else the same to the tolerance. The bounds of a reversed item
// are not compared: negated, they are the other tail's order statistics.
inline void expect_mirrored(const Tables& original, const Tables& reversed, const Reversal& r) {
  namespace t = api::table;
  const double tol = r.tolerance;
  ASSERT_EQ(reversed.size(), original.size());
  for (int e : {t::fit, t::fit_structural, t::fit_measurement, t::afit, t::gfi, t::srmr}) {
    ASSERT_EQ(reversed[size_t(e)].size(), original[size_t(e)].size());
    for (size_t k = 0; k < original[size_t(e)].size(); ++k)
      EXPECT_NEAR(reversed[size_t(e)][k], original[size_t(e)][k], tol) << "fit table " << e << " cell " << k;
  }
  if (r.prediction_errors) {
    ASSERT_EQ(original[t::prediction_errors].size(), 3u);
    ASSERT_EQ(reversed[t::prediction_errors].size(), 3u);
  }
  if (r.prediction_errors)
    for (size_t k = 0; k < original[t::prediction_errors].size(); ++k)
      EXPECT_NEAR(reversed[t::prediction_errors][k], original[t::prediction_errors][k], tol)
          << "prediction error " << k;
  // Weights [group, indicator, component | ...], loadings [group, component,
  // indicator | ...], paths [group, from, to | ...].
  expect_parameters_mirrored(original[t::weights], reversed[t::weights], 1, r, "weight");
  expect_parameters_mirrored(original[t::loadings], reversed[t::loadings], 2, r, "loading");
  expect_parameters_mirrored(original[t::paths], reversed[t::paths], -1, r, "path");
  // HTMT [i, j, estimate, SE, bounds] of the pairs of the other blocks.
  const std::vector<double>& a = original[t::htmt];
  const std::vector<double>& b = reversed[t::htmt];
  ASSERT_EQ(b.size(), a.size());
  for (int64_t row = 0; row < int64_t(a.size()) / 6; ++row) {
    const int i = int(table_cell(a, 6, row, 0)), j = int(table_cell(a, 6, row, 1));
    if (r.blocks.count(i) || r.blocks.count(j)) continue;
    for (int col = 2; col < 6; ++col)
      EXPECT_NEAR(table_cell(b, 6, row, col), table_cell(a, 6, row, col), tol)
          << "HTMT " << i << "," << j << " column " << col;
  }
}

// Alpha [C, P] of the other blocks.
inline void expect_same_alpha(const std::vector<double>& a, const std::vector<double>& b, const Reversal& r,
                              int groups, int components) {
  ASSERT_EQ(a.size(), size_t(groups) * components);
  ASSERT_EQ(b.size(), a.size());
  for (int p = 0; p < components; ++p)
    for (int g = 0; g < groups; ++g)
      if (!r.blocks.count(p + 1))
        EXPECT_NEAR(b[size_t(p * groups + g)], a[size_t(p * groups + g)], r.tolerance) << "Alpha of component " << p + 1;
}

// A call's TableOutputs, then its Alpha and its observed convergence flag,
// from a child process of its own: every run draws its samples from the
// stream as a freshly loaded engine holds it, so two runs draw alike.
template <class Run>
Tables tables_in_child(Run run, int tables) {
  return ini_in_child([&] {
    auto c = quiet(run);
    Tables t = tables_of(c, tables);
    t.emplace_back(c.out.ini(api::ini::alpha), c.out.ini(api::ini::alpha) + c.out.ini_count(api::ini::alpha));
    t.push_back({double(c.out.converged()[0])});
    return t;
  });
}

// Ordinal items of the three blocks reversed: x1 in quintiles (from start
// weights of +1 the fit of the reversed codes stops worse), textual's x5 in
// quartiles (it recovers), two of textual's three items, whose third
// fixes the block's sign (the start turns that block as a whole), and x5
// with a middle category of two rows.
struct OrdinalReversal {
  const char* name;
  std::vector<std::pair<int, int>> ordinal;  // (item, categories), 0-based items
  std::vector<int> reversed;                 // 0-based items
  int sign_fixing_item = 0;                  // 1-based, for the reversed items' block
  int rare_category = 0;                     // of the first item: left with two rows (0: none)
};
inline std::vector<OrdinalReversal> ordinal_reversals() {
  return {{"x1_quintiles", {{0, 5}}, {0}}, {"x5_quartiles", {{4, 4}}, {4}},
          {"two_of_textual", {{3, 4}, {4, 4}}, {3, 4}, 6},
          {"x5_rare_middle_category", {{4, 4}}, {4}, 0, 2}};
}

// The case's items cut into their categories in Z (N rows), reversed when
// asked, typed ordinal, and its sign-fixing indicator set.
inline void code_ordinal_items(const OrdinalReversal& c, bool reversed, int N, std::vector<double>& Z,
                               std::vector<double>& vartype, std::vector<double>& loc_scale) {
  for (auto [item, K] : c.ordinal) {
    cut_into_categories(Z, N, item, K);
    if (c.rare_category > 0 && item == c.ordinal[0].first) leave_two_rows_in(Z, N, item, c.rare_category);
    vartype[size_t(item)] = 2;
    if (reversed && std::count(c.reversed.begin(), c.reversed.end(), item)) reverse_codes(Z, N, item, K);
  }
  if (c.sign_fixing_item > 0) loc_scale[size_t(c.reversed[0] / 3)] = c.sign_fixing_item;
}

// What the case's reversal may change. The out-of-bag errors (OPE, OPEs,
// OPEm) are compared: an undrawn ordinal category's value must not depend
// on the direction of its codes.
inline Reversal reversal_of(const OrdinalReversal& c) {
  Reversal r;
  for (int item : c.reversed) {
    r.items.insert(item + 1);
    r.blocks.insert(item / 3 + 1);
  }
  r.tolerance = 1e-7;
  return r;
}

// The tight settings of the ordinal cases: 100 samples, tolerance 1e-12.
template <class Options>
void tight_options(Options& o, const std::string& timer_folder) {
  o.nbt = 100;
  o.itmax = 1000;
  o.ceps = 1e-12;
  o.dirp = timer_folder;
  o.progress_mode = 0;
}

// Both runs converged; Alpha of the other blocks the same, every table as
// expect_mirrored checks it, and the tables beyond the shared ones (the
// second-order weights) the same.
inline void expect_runs_mirrored(Tables original, Tables reversed, const Reversal& r, int tables, int groups,
                                 int components) {
  ASSERT_EQ(original.size(), size_t(tables) + 2);
  ASSERT_EQ(reversed.size(), original.size());
  EXPECT_EQ(original.back(), std::vector<double>{1});
  EXPECT_EQ(reversed.back(), std::vector<double>{1});
  expect_same_alpha(original[size_t(tables)], reversed[size_t(tables)], r, groups, components);
  original.resize(size_t(tables));
  reversed.resize(size_t(tables));
  expect_mirrored(original, reversed, r);
  for (int e = api::table::shared_count; e < tables; ++e)
    expect_parameters_mirrored(original[size_t(e)], reversed[size_t(e)], -1, r, "engine's own table");
}

// The name of an ordinal case run in `groups` groups.
template <class Info>
std::string ordinal_case_name(const Info& info) {
  return std::string(std::get<0>(info.param).name) + "_groups" + std::to_string(std::get<1>(info.param));
}

}  // namespace velmora::engine_testing
