// The working state of one multilevel ALS call and its passes, shared by
// the plain estimator and the one that re-estimates missing cells. Every
// product over a group's rows is a quadratic form in the group's
// cross-product S_g = Z_g'Z_g, formed by cross_products().
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/stats/blocked_sums.h>

#include "ml_arrays.h"

namespace velmora::runtime {
struct WholeSampleProducts;
}
namespace velmora::multilevel {
using MlSampleProducts = runtime::WholeSampleProducts;
}

namespace velmora::multilevel::detail {

using runtime::ArrayHolder;

constexpr double kFree = 99.0;
constexpr double kStartImprovement = 100000.0;
constexpr double kStartPrevious = 1e10;

using Vec = std::vector<double>;
using Index = std::vector<int64_t>;

// Column-major dense matrix with 0-based access, the work space of one call.
struct Mat {
  int64_t m = 0, n = 0;
  Vec v;
  void shape(int64_t rows, int64_t cols) { m = rows; n = cols; v.assign(size_t(rows * cols), 0.0); }
  double& operator()(int64_t i, int64_t j) { return v[size_t(i + j * m)]; }
  double operator()(int64_t i, int64_t j) const { return v[size_t(i + j * m)]; }
};

inline double& at(DynArrayF64* a, int64_t i, int64_t j) { return a->data[i + j * int64_t(a->size[0])]; }
inline double at(const DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}

// The indices a sum runs over, in order: a list of live ones or every one
// of 0..n-1. Both are read the same way, so the full and the live products
// are one loop each.
struct IndexSpan {
  const int64_t* first = nullptr;
  const int64_t* last = nullptr;
  const int64_t* begin() const { return first; }
  const int64_t* end() const { return last; }
};

class MultilevelAls {
 public:
  // The call's inputs (patterns read only) and the parameters it estimates.
  // The sample: its rows Z, or its group products `given` (then Z is null).
  const MlSampleProducts* given = nullptr;
  const DynArrayF64 *Z = nullptr, *Wp = nullptr, *Ap = nullptr, *Dp = nullptr, *equality = nullptr;
  DynArrayF64 *W = nullptr, *A = nullptr, *D = nullptr, *V = nullptr;
  int64_t N = 0, J = 0, P = 0, C = 0, T = 0, K = 0;
  // Group g's rows: first[g] .. first[g] + count[g] - 1 (0-based).
  std::vector<int64_t> first, count;
  std::vector<Mat> S;  // Z_g'Z_g
  Mat S_all;           // Z'Z
  std::vector<Mat> AD; // A D_g, from layout_products()
  // Live cells of the call's start, one list per row or column: weight_rows[p]
  // the rows of column p of W, weight_cols[j] the columns of row j.
  std::vector<Index> weight_rows, weight_cols;

  // Work records of the final residuals (ml_als_multilevel), kept from call
  // to call.
  Mat residual_block;
  Vec residual_column, s_times_column, s_times_block;
  Vec start_mean;
  std::vector<const double*> z_columns;

  // The passes add only the terms whose factor from W, V, A, D or the label
  // matrix can be nonzero: the cells that are free or nonzero when the call
  // starts (no pass writes any other). Every sum starts at +0.0 and adds its
  // terms in order, so it is never -0.0 and a term that is exactly +-0.0
  // leaves it as it is: with finite factors the sums are bit for bit those
  // of the full products. Once the data's cross-products or a written
  // parameter are not finite, the full products are taken (every index).
  bool sparse() const { return data_finite && params_finite; }

  // Row j of W: its live columns, or all P of them.
  IndexSpan weight_terms(bool live, int64_t j) { return live ? span(weight_cols[size_t(j)]) : every(P); }

  void bind(double J_, double P_, double C_, double K_, const double* group_sizes);
  void cross_products();
  void scale_start(Vec& mean);
  void start_pass(const Vec& mean);
  void pass();
  double criterion();
  // The same sum from the moments FF, FP of the pass (another order of
  // arithmetic, a few P x P products a column): what a sample fitted from
  // its products takes. The full form where the moments are not the pass's.
  double criterion_of_moments();
  void layout_products();
  void copy_out(DynArrayF64* C_avg, DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB) const;

  // y := S x, each y[a] summed over b in order, a column of S at a time.
  static void times_by_columns(const Mat& s, const double* xv, double* yv);
  // Y := S X for the n columns of X (J rows each, column-major), every
  // entry summed as times_by_columns sums it.
  static void times_block(const Mat& s, const double* X, int64_t n, double* Y);
  // x' S x as form() sums it, given Sx = S x: S is symmetric, so the inner
  // sums of form() are the entries of S x.
  static double form_of(const double* Sx, const double* xv, int64_t n);
  // x' S y.
  static double form(const Mat& s, const double* xv, const double* yv);

  // Sign fixing, unless loc_scale sums to 0: component p with a marker
  // (loc_scale(p) > 0) is negated where dot(p, s), its scores against the
  // 0-based marker column s, is below 0: its scores, weights, loadings, the
  // paths from and to it and every group's deviations, written back into D.
  template <class Dot>
  void fix_signs(const DynArrayF64* loc_scale, Dot dot, DynArrayF64* F, DynArrayF64* C_avg,
                 DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB);

 private:
  std::vector<Vec> sums;    // column sums of Z_g
  std::vector<Mat> FF, FP;  // F_g'F_g (P x P), F_g'Psi_g (P x (J+P))
  Vec vsv;                  // group g's Psi_g'Psi_g diagonal at g (J+P), uncentred moments only
  bool moments_current = false;  // FF, FP and vsv uncentred, of the current W and V
  // Group values of the free deviation entries (K per group), and the
  // centring's work column.
  Vec group_values, centering_column;
  // block_sums serves the groups (1-D) and start_sums the whole sample
  // (1 x J): one holder for both would change its rank, and reallocate, twice a call.
  ArrayHolder<double> block, block_sums{1}, start_sums;
  Vec given_start_sums;  // the whole sample's column sums from the given groups'
  // Free entries of the patterns, listed once per call: a_free[t] of column t
  // of A, w_free[p] of column p of W, d_free[g (J+P) + t] of group g's block
  // of column t of D, and d_count[g] of the whole block.
  std::vector<Index> a_free, w_free, d_free;
  Index d_count;

  // Work records of the passes, kept from pass to pass.
  Mat normal_matrix;       // the normal equations of one column's free entries
  Vec normal_rhs, normal_solution;
  Mat ff_times_a;          // F_g'F_g A(:, free) of the group step
  Vec fixed_column;        // the fixed part of a parameter column
  Vec column_target;       // F_g'Psi_g(:, t) less F_g'F_g times the fixed part
  Vec projected_target;    // A(:, free)' column_target
  Vec row_products;        // D_g(q, :) D_g(t, :)' for every row q of the average pass
  Vec fixed_fit;           // (A D_g - A(:, free) d_t) d_t'
  Vec weight_residual;     // e_(J+p) - AD(p, :) of the weight pass
  Vec other_scores;        // AD weight_residual' with entry p zeroed
  Vec weight_target;       // W other_scores - V weight_residual' (c != J + p)
  Vec weight_column;       // the new column of W, zero off its free rows
  Vec s_times_v;           // S_g V, column by column
  Vec sums_times_v, sums_times_w;  // the group's column sums times V, and its W part
  Vec merged_labels, label_values;
  Vec solve_matrix;
  std::vector<int32_t> solve_pivots;
  ArrayHolder<double> group_gram, group_gram_inverse;

  bool data_finite = true, params_finite = true;
  // Live cells: v_rows, v_cols for V as weight_rows, weight_cols for W;
  // d_rows[g JP + c] rows of column c of block g of D, d_cols[g T + r]
  // columns of its row r, d_reach[g T + t] the rows q whose product with row t
  // can be nonzero; label_cols[i] columns of row i of the label matrix.
  std::vector<Index> v_rows, v_cols, d_rows, d_cols, d_reach, label_cols;
  // Free cells of block g of D in the order the group step fills them
  // (column by column), as flat indices into D.
  std::vector<Index> d_fill;
  // A cells merged by label, as flat indices into A.
  Index label_index;
  Index every_index;  // 0, 1, 2, ...: the full products' index source
  std::vector<uint8_t> mark;

  // What the lists were made from: the sizes, the patterns and the start
  // values of the call, bit for bit.
  Vec start_key, last_key;
  bool start_finite = true;

  static bool finite(double v) { return v - v == 0.0; }
  // Clears params_finite on a non-finite value. Only ever switches to the
  // full products, so a pass already on them may call it freely.
  void check(const double* v, int64_t n);

  static IndexSpan span(const Index& list) { return {list.data(), list.data() + list.size()}; }
  IndexSpan every(int64_t n);
  IndexSpan weight_rows_of(bool live, int64_t p) { return live ? span(weight_rows[size_t(p)]) : every(J); }
  IndexSpan v_rows_of(bool live, int64_t c) { return live ? span(v_rows[size_t(c)]) : every(J); }
  IndexSpan v_cols_of(bool live, int64_t j) { return live ? span(v_cols[size_t(j)]) : every(J + P); }
  IndexSpan d_rows_of(bool live, int64_t g, int64_t c) {
    return live ? span(d_rows[size_t(g * (J + P) + c)]) : every(T);
  }
  IndexSpan d_cols_of(bool live, int64_t g, int64_t r) { return live ? span(d_cols[size_t(g * T + r)]) : every(J + P); }
  IndexSpan d_reach_of(bool live, int64_t g, int64_t t) { return live ? span(d_reach[size_t(g * T + t)]) : every(T); }

  // x' S x for an x that is zero off the rows `rows`.
  static double form_over(const Mat& s, const double* xv, IndexSpan rows);

  void score_moments(const double* m);
  static void free_rows(const DynArrayF64* pat, int64_t r0, int64_t n, int64_t c, Index& idx);
  void index_patterns();
  void index_live();
  bool same_start();
  void solve(const Mat& normal, const Vec& rhs, Vec& out);
  void average_pass();
  void merge_labels(double* values, int64_t q);
  void merge_average_labels();
  void group_block();
  void group_step();
  void weight_pass();
};

template <class Dot>
void MultilevelAls::fix_signs(const DynArrayF64* loc_scale, Dot dot, DynArrayF64* F, DynArrayF64* C_avg,
                              DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB) {
  if (runtime::sum_row(loc_scale) == 0) return;
  const int64_t n = runtime::rows(F);
  for (int64_t p = 0; p < P; ++p) {
    const double marker = loc_scale->data[p];
    if (!(marker > 0) || !(dot(p, int64_t(marker) - 1) < 0)) continue;
    for (int64_t i = 0; i < n; ++i) at(F, i, p) = -at(F, i, p);
    for (int64_t j = 0; j < J; ++j) at(W, j, p) = -at(W, j, p);
    for (int64_t j = 0; j < J; ++j) at(C_avg, p, j) = -at(C_avg, p, j);
    for (int64_t q = 0; q < P; ++q) at(B_avg, p, q) = -at(B_avg, p, q);
    for (int64_t q = 0; q < P; ++q) at(B_avg, q, p) = -at(B_avg, q, p);
    for (int64_t g = 0; g < C; ++g) {
      for (int64_t j = 0; j < J; ++j) at(dC, g * P + p, j) = -at(dC, g * P + p, j);
      for (int64_t q = 0; q < P; ++q) at(dB, g * P + p, q) = -at(dB, g * P + p, q);
      for (int64_t q = 0; q < P; ++q) at(dB, g * P + q, p) = -at(dB, g * P + q, p);
      for (int64_t j = 0; j < J; ++j) at(D, g * T + J + p, j) = at(dC, g * P + p, j);
      for (int64_t q = 0; q < P; ++q)
        for (int64_t r = 0; r < P; ++r) at(D, g * T + J + 2 * P + r, J + q) = at(dB, g * P + r, q);
    }
  }
}

}  // namespace velmora::multilevel::detail
