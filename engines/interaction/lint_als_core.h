// The iterations that the interaction ALS, its imputing variant and the fold
// fit of the cross-validation share: loadings and paths column by column
// (least squares, or ridge or lasso on the path columns), the equality
// merge, the weights component by component from the scores of the last
// refresh, the optional imputation, the refresh and the criterion; then the
// optional closing pass, sign fixing and residual shares.
//
// Model: Z (N x J), Gamma = [F | T] (N x Q) the scores of the P components
// and K product terms, Psi = [Z | Gamma] (N x M, M = J + Q), Psi ~ Gamma A.
// The cross-products Gamma'Gamma and Z'Gamma are formed once per refresh
// from Z'Z and W, with N-row sums only for the product-term columns; every
// step then works on them except the lasso and the weight step of a
// component in a product term, which need the rows.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/stats/lasso.h>
#include <velmora/runtime/linalg/column_combination.h>
#include <velmora/runtime/linalg/qr.h>

namespace velmora::interaction {

using runtime::ArrayHolder;
using runtime::DynArrayF64;
using Holder = ArrayHolder<double>;

enum class PathPenalty { none, lasso, ridge };

// Penalty type from the one-element array the callers pass: size {0, 0} or
// any value but 1 (lasso) and 2 (ridge) fits unpenalised.
PathPenalty path_penalty_of(const double* lnorm_value, const int32_t* lnorm_size);

// A bootstrap sample by its distinct drawn rows: Z holds each once, in
// data order, and counts how often it was drawn; every sum over the rows
// weighs them and every mean divides by `draws`, the sample's size. Not
// with imputation, the literal steps, the lasso (its fit reads rows) or 64
// and more components or terms. cross_products: the sample's Z'Z (J x J)
// when the caller has it from the draw, else summed from the rows.
// rows_absent: Z has its shape but holds no values, so that every step
// works on cross_products (given, finite); only without product terms,
// where no step needs the rows, and the fit then forms no scores.
struct LintRowWeights {
  const double* counts = nullptr;
  double draws = 0.0;
  const DynArrayF64* cross_products = nullptr;
  bool rows_absent = false;
};

struct LintModel {
  const DynArrayF64* Z = nullptr;           // N x J
  DynArrayF64* Z_writable = nullptr;        // the same record, when imputing
  const DynArrayF64* z_raw = nullptr;       // N x >= J data with missing cells (imputing)
  double missing_value = 0.0;               // a NaN code marks the NaN cells
  const DynArrayF64* weight_pattern = nullptr;  // J x P, 99 free
  const DynArrayF64* pattern = nullptr;     // Q x M, >= 1 free or labelled
  DynArrayF64* W = nullptr;                 // J x P
  DynArrayF64* A = nullptr;                 // Q x M
  DynArrayF64* V = nullptr;                 // J x (J + P), [I | W]
  const DynArrayF64* pairs = nullptr;       // K x 2
  const DynArrayF64* incidence = nullptr;   // P x Q
  const DynArrayF64* equality = nullptr;    // n x n over the free entries of A
  const DynArrayF64* loc_scale = nullptr;   // 1 x P
  int32_t J = 0, P = 0;
  PathPenalty penalty = PathPenalty::none;
  double lambda = 0.0;
  LintRowWeights rows;  // counts null: each row of Z once
};

// The model's structure (patterns, pairs, incidence, equality matrix,
// sizes and path penalty type); the data, estimates and loc_scale stay unset.
LintModel lint_model_structure(const DynArrayF64* weight_pattern, const DynArrayF64* pattern,
                               const DynArrayF64* pairs, const DynArrayF64* incidence,
                               const DynArrayF64* equality, double J, double P,
                               const double* lnorm_value, const int32_t* lnorm_size);

struct LintStop {
  double itmax = 0.0, ceps = 0.0;
};

struct LintSteps {
  bool closing_pass = true;  // one more loading step, then the residual shares
  bool fix_signs = true;
  bool impute = false;
  // Per-column products over the N rows and the Kronecker weight system,
  // as a reference for the reduced forms.
  bool literal = false;
  // The run forms the start scores from W (lint_start_scores) itself, after
  // it has summed Z'Z: with finite data over the nonzero weights only.
  bool start_scores = false;
};

struct LintResult {
  DynArrayF64* scores = nullptr;          // Gamma: the start in, the (signed) scores out
  double* criterion = nullptr;
  DynArrayF64* residual_share = nullptr;  // 1 x M, with the closing pass
  double* iterations = nullptr;
  double* improvement = nullptr;
};

// The imputation of the missing cells (0-based rows of each indicator) for
// H = [V | 0] - [W | 0] A (J x M), A and the scores [F | T]: indicator by
// indicator, each missing cell of column j takes ((U - Z_(-j) H) h_j)(n) /
// h_j'h_j with U = [0 | T] A - [0 | T], then column j is divided by its root
// mean square. hv, hh and ah are working records.
void lint_impute_cells(DynArrayF64* Z, const DynArrayF64* H, const DynArrayF64* A,
                       const DynArrayF64* scores, int32_t P,
                       const std::vector<std::vector<int32_t>>& missing_rows,
                       DynArrayF64* hv, DynArrayF64* hh, DynArrayF64* ah);

namespace detail {
// ztt (J x K) = Z'T from zt = Z' (J x N, row n of Z at zt + n J) and ttt
// (K x K) = T'T, T the N x K term columns: the values of runtime::matmul(Z',
// T) and runtime::matmul_tn(T, T), bit for bit. With Tw, the term columns
// times the row weights, Z'Tw and Tw'T instead.
void term_cross_products(const double* zt, int32_t J, int32_t N, const double* T, int32_t K,
                         DynArrayF64* ztt, DynArrayF64* ttt, const double* Tw = nullptr);
// F (N x P) = Z W over the nonzero weights, Z given by its J columns of N
// finite values: the values of basic::matmul_nonzero_terms_of_columns, bit
// for bit. `columns` and `weights` are working lists.
void component_scores(const double* const* z_columns, int32_t N, const DynArrayF64* W,
                      DynArrayF64* F, std::vector<const double*>* columns,
                      std::vector<double>* weights);
// ft (P x K) = F'T and tt (K x K) = T'T of the scores G (N x (P + K), F
// then T) in one pass over the rows a chunk at a time; each sum in two
// lanes (even and odd rows) in row order, the lanes added at the end.
// `lanes` is a working record. With term_means the term columns are
// centred first (each value less its term's mean), a chunk at a time.
// With row weights w (N) each row's products are taken times its weight,
// the term's value weighted before it meets the other column, each sum in
// eight lanes (row n in lane n mod 8) added pairwise at the end.
void score_term_products(double* G, int32_t N, int32_t P, int32_t K, DynArrayF64* ft,
                         DynArrayF64* tt, DynArrayF64* lanes, const double* term_means = nullptr,
                         const double* w = nullptr);
// out (nq) += X'v over the N rows, v = sum of tc[e] tk[e] over e0 <= e < e1:
// the same lanes and order as score_term_products.
void add_target_products(const double* const* x, int32_t nq, const double* const* tc,
                         const double* tk, int32_t e0, int32_t e1, int32_t N, double* out);
// The same sums over rows n0 .. n1 - 1 (n0 even, n1 - n0 at most 256) into
// the lanes (2 nq: the even and the odd rows of each weight); taken over
// consecutive ranges, out[a] += lanes[2 a] + lanes[2 a + 1] gives the bits
// of add_target_products. With row weights w, v(n) is taken times w[n] and
// each sum runs in eight lanes (8 nq, row n in lane n mod 8, n0 a multiple
// of 8), added pairwise at the end.
void add_target_rows(const double* const* x, int32_t nq, const double* const* tc,
                     const double* tk, int32_t e0, int32_t e1, int32_t n0, int32_t n1,
                     double* lanes, const double* w = nullptr);
// zt (J x N) = Z' of Z (N x J), the values of runtime::transposed.
void transpose_data(const DynArrayF64* Z, DynArrayF64* zt);
// The K product terms of the component columns of G (N x >= P) appended
// as its columns P .. P + K - 1, the values of lint_interaction_terms bit
// for bit, without a record of their own. With row weights w each term's
// mean is its weighted sum over `draws`.
void append_term_scores(const DynArrayF64* pairs, int32_t P, DynArrayF64* G, const double* w = nullptr,
                        double draws = 0.0);
// T (N x K) = the product terms of F's component columns, the values of
// lint_interaction_terms bit for bit, a few terms in one pass.
void term_scores(const DynArrayF64* pairs, const DynArrayF64* F, DynArrayF64* T);
// G (N x (P + K)) = [F | T]: component_scores of finite data, then
// append_term_scores, bit for bit, in one pass over the rows; with
// term_means (K) the terms are left uncentred and their means put there,
// for score_term_products to centre them.
// With row weights w (N) the terms' means are weighted sums over `draws`.
void scores_with_terms(const double* const* z_columns, int32_t N, const DynArrayF64* W,
                       const DynArrayF64* pairs, DynArrayF64* G,
                       std::vector<const double*>* columns, std::vector<double>* weights,
                       double* term_means = nullptr, const double* w = nullptr, double draws = 0.0);
// The start of the fit from W, as lint_scale_start_scores forms it from the
// scores Z W of finite data, bit for bit: the components and W (and V's
// weight block) scaled to mean square 1 over the rows, then the terms; with
// term_means as scores_with_terms.
// With row weights w (N) the mean squares and means are weighted sums
// over `draws`, each in eight lanes (row n in lane n mod 8); P and K below
// 64 then.
void start_scores_with_terms(const double* const* z_columns, int32_t N, DynArrayF64* W,
                             DynArrayF64* V, const DynArrayF64* pairs, DynArrayF64* G,
                             std::vector<const double*>* columns, std::vector<double>* weights,
                             double* term_means = nullptr, const double* w = nullptr,
                             double draws = 0.0);
// out[j] = the sum over e < count of base[index[e] ld + j] coefs[index[e]]
// for j < n, each from +0.0 in the order of e: the small products of the
// steps (Z'Z W, A d), a column at a time over the listed entries.
inline void indexed_combination(const double* base, int64_t ld, const int32_t* index, int32_t count,
                                const double* coefs, int32_t n, double* out) {
  runtime::combine_columns([base, ld, index](int32_t e) { return base + int64_t(index[e]) * ld; },
                           [coefs, index](int32_t e) { return coefs[index[e]]; }, count, n, out);
}
// f[i] := f[i] / s for i < N, each quotient correctly rounded.
void divide_column(double* f, int32_t N, double s);
// lanes[i & 7] += ((x[i] - c) (x[i] - c)) w[i] for rows i < N (the first
// in lane 0), each lane in row order, at the width in force.
void weighted_square_lanes(const double* x, double c, const double* w, int32_t N, double* lanes);
// v[c] = the sum over rows i < N in row order, from +0.0, of f[c][i]
// z[c][i] (with w, that product times w[i]) for the count (at most 4)
// pairs of columns, in one loop: each sum's adds wait on their own chain
// alone, so that the chains overlap.
void paired_sums(const double* const* f, const double* const* z, int32_t count, int32_t N, const double* w,
                 double* v);

// What forms the weighted rows of a weight step: N rows, nr moving score
// columns, nq weights, rows ld apart; D'D (nr x nr), the partner scores g
// (g[0] unused), the weight columns x of Z, and for each k < nr the Psi
// columns tc and coefficients tk (each also twice in tk2) from ts[k] to
// ts[k + 1] whose sum is G d_k.
struct WeightRowInputs {
  int32_t N, nr, nq, ld;
  const double* D;
  const double* const* g;
  const double* const* x;
  const double* const* tc;
  const double* tk;
  const double* tk2;
  const int32_t* ts;
  // By row, how often it stands in the sample (null: once): omega and rho
  // are taken times it.
  const double* w = nullptr;
};

// The normal equations X'diag(omega)X w = X'rho of the weight step in one
// pass over the rows, without storing them: into `normal` ((nq + 1) x
// (nq + 1)) the block X'diag(omega)X, then X'rho as the last column and row
// (the corner is 0). Rows with omega <= 0 (or NaN) add exact zeros. Each sum
// runs in two lanes, the even rows and the odd rows, each in row order from
// +0.0, and the lanes are added at the end, so that every form gives the
// same bits; `row_by_row` takes the plain one, the reference of the others.
// With row weights the sums run in eight lanes (row n in lane n mod 8),
// added pairwise at the end. `scratch` holds at least nq (nq + 1) + 4 nq
// entries, with row weights 4 nq (nq + 1) + 10 nq.
void weight_normal_sums(const WeightRowInputs& in, double* normal, double* scratch,
                        bool row_by_row = false);
// The same sums a range of rows at a time, into the lane sums at the head
// of `scratch`: begin zeroes them, rows adds rows n0 .. n1 - 1 (n0 a
// multiple of 256, or 0), end adds the lanes into `normal`. Ranges taken in
// order give the bits of one call over all the rows.
void weight_normal_begin(const WeightRowInputs& in, double* scratch);
void weight_normal_rows(const WeightRowInputs& in, int32_t n0, int32_t n1, double* scratch,
                        bool row_by_row = false);
void weight_normal_end(const WeightRowInputs& in, const double* scratch, double* normal);
}  // namespace detail

// What the weight step of one component keeps between its pass over the
// rows and its solution: the free weights S, the moving score columns
// (nr of them), the right-hand side from the cross-products, and either
// the weighted normal sums (nr > 1: D'D, partners g, weight columns x,
// target columns tc with coefficients tk, tk2 and starts ts, partner_ts,
// their lanes in scratch) or, with nr = 1, d_p'd_p and the lanes of the
// term part of X'G d_p.
struct ComponentWeightStep {
  int32_t p = 0, nq = 0, nr = 0;
  bool term_targets = false;
  double dd = 0.0;
  std::vector<int32_t> S, ts, partner_ts;
  std::vector<const double*> x, g, tc;
  std::vector<double> rhs, D, tk, tk2, scratch, lanes;
};

class InteractionAls {
 public:
  // W, V and the scores hold a consistent start: Gamma = [Z W | terms(Z W)].
  void run(const LintModel& model, const LintStop& stop, const LintSteps& steps,
           const LintResult& result);
  // Z'Z of the data of the last run (J x J), as its iterations used it.
  const DynArrayF64* data_cross_products() const { return ztz_; }
  // Whether the component columns of the last run's scores are Z W of its
  // final data and weights, formed as runtime::matmul forms them.
  bool scores_match_weights() const { return scores_match_; }
  // Correlations of the last run's (signed) scores [F | T] from the
  // cross-products its iterations kept, into out (Q x Q); false, with out
  // untouched, when the run kept none that describe its final scores
  // (imputation, values that are not finite, no closing pass). With
  // centred_data (z-scores: column means at rounding level) the components'
  // means are taken as 0; otherwise they are summed from the data.
  bool score_correlations(DynArrayF64* out, bool centred_data);

 private:
  void prepare();
  void start_scores();
  // Z'Z of the current data into ztz_, and whether every value of Z is finite.
  void sum_data_cross_products();
  void cross_products();
  static bool products_finite(const double* x, int64_t n);
  // The rows of W's nonzero weights, component p's from weight_starts_[p]
  // (every row when Z'Z is not finite).
  const int32_t* weight_nonzeros();
  // One pass over the columns of A; returns the penalty sum of the solved
  // coefficients (before the equality merge).
  double update_loadings();
  void merge_equalities();
  void update_weights();
  // Right-hand side pieces of component p's weight step: for each r of R the
  // Psi columns and coefficients whose sum is G d_r (target_*), or, when p
  // is in no term, X'G d_p.
  void weight_targets(int32_t p, const std::vector<int32_t>& S, const std::vector<int32_t>& R);
  void prepare_component(int32_t p, const std::vector<int32_t>& S, const std::vector<int32_t>& R,
                         ComponentWeightStep& c);
  // The row sums of the first `count` prepared components, in one pass.
  void component_row_sums(size_t count);
  // w of the component into wsol_.
  void finish_component(ComponentWeightStep& c);
  // w of the weight step from the cross-products of the kept rows in
  // normal_; false, with nothing solved, when the weighted columns are too
  // close to dependent for the normal equations.
  bool solve_normal_equations(int32_t nq);
  void weights_kronecker(int32_t p, const std::vector<int32_t>& S, const std::vector<int32_t>& R);
  void impute();
  void refresh();
  void refresh_rows();
  bool scores_on_demand() const;
  double residual_ss();
  // |Psi(:, t) - Gamma A(:, t)|^2 from the cross-products of the last refresh.
  double column_residual_ss(int32_t t) const;
  // Whether column_residual_ss may sum over A's structure alone, from the
  // current A and cross-products.
  void residual_terms();
  // The rows of each column of A that are free or fixed at a nonzero value
  // at the run's start, column t's from structure_starts_[t].
  void a_structure();
  // Column sums of the squared residual Psi - Gamma A over the rows, into col_.
  void final_residual_ss();
  void closing(const LintResult& out);
  // Returns whether a component's column changed sign.
  bool fix_signs();
  // Keeps the signed cross-products of the final scores, and their column
  // means, for score_correlations.
  void keep_score_moments();

  double psi(int64_t i, int32_t t) const;

  LintModel m_;
  LintSteps s_;
  DynArrayF64* G_ = nullptr;  // the scores record of the result
  int32_t N_ = 0, J_ = 0, P_ = 0, K_ = 0, Q_ = 0, M_ = 0;
  // The rows' weights (null: each row once) and the divisor of every mean:
  // the rows they stand for.
  const double* w_ = nullptr;
  double n_ = 0.0;
  bool rows_absent_ = false;  // LintRowWeights::rows_absent
  std::vector<double> root_w_;  // the weights' roots, for Z'Z
  std::vector<int32_t> free_list_;
  // Index lists of the steps, kept so that a step allocates nothing once sized.
  std::vector<int32_t> free_rows_, weight_rows_, moving_columns_;
  std::vector<uint8_t> in_r_;
  // The free rows of each column of A, fixed for a run: loading_starts_[t]
  // to loading_starts_[t + 1] in loading_rows_.
  std::vector<int32_t> loading_rows_, loading_starts_;
  // The loading step's small systems on raw storage, sized once per run.
  std::vector<double> loading_fix_, loading_system_, loading_coef_;
  std::vector<int32_t> loading_pivots_;
  std::vector<int32_t> weight_nonzeros_, weight_starts_, structure_rows_, structure_starts_, all_rows_;
  // Row q's structure of A as a_structure finds it, with the path diagonal
  // J + q, from row_candidate_starts_[q]; each component's free weights and
  // moving score columns, fixed for a run.
  std::vector<int32_t> row_candidates_, row_candidate_starts_, free_weights_, free_weight_starts_,
      moving_sets_, moving_set_starts_;
  // Column t's entries of A fixed at a value other than 0, from
  // fixed_nonzero_starts_[t].
  std::vector<int32_t> fixed_nonzeros_, fixed_nonzero_starts_;
  std::vector<uint8_t> entry_kinds_;
  bool residual_structure_ = false;
  bool ztz_finite_ = false;  // every entry of Z'Z
  // Every entry of A, and of Z'Z and Z'Gamma, at the weight step.
  bool a_finite_ = false, psi_products_finite_ = false;
  bool ztg_finite_ = false;  // every entry of Z'Gamma, at the last cross_products
  bool gtg_finite_ = false;  // every entry of Gamma'Gamma, at the last cross_products
  std::vector<int32_t> pivots_work_;
  // The nonzero entries of each d_r of the last weight_targets, M apart,
  // and their counts.
  std::vector<int32_t> d_nonzeros_, d_counts_;
  // The entries of each u_r that may be nonzero, M apart, and their counts.
  std::vector<int32_t> u_candidates_, u_counts_;
  std::vector<const double*> partners_, psi_columns_, z_columns_, weight_columns_,
      target_columns_, score_columns_;
  std::vector<double> target_coefs_, target_pairs_, score_weights_;
  std::vector<int32_t> target_starts_, partner_starts_;
  std::vector<std::vector<int32_t>> missing_rows_;
  std::vector<ComponentWeightStep> component_steps_;
  // The term columns of the scores wait for cross_products to take their
  // means term_means_ off.
  bool terms_uncentred_ = false;
  std::vector<double> term_means_;
  bool z_changed_ = false;
  bool z_finite_ = false;  // every value of Z, as its Z'Z diagonal shows
  bool scores_match_ = false;  // the last refresh_rows came after every change of W and Z
  bool penalised_ = false;  // some path column of the last loading step was penalised
  bool transposed_ = false;  // zt_ holds Z' of this run's data
  bool score_moments_ = false;  // score_cross_ and score_means_ describe the final scores
  // The term columns' cross-products come from the scores (F'T, T'T), not
  // from Z'T: no step of this run reads Z'T but the weight step's targets,
  // which take their term part from the rows.
  bool direct_terms_ = false;
  int32_t first_term_target_ = 0;  // the first term column among the k = 0 targets

  // Working records, kept from call to call and reused through their growth.
  Holder ztz_, ztg_, gtg_, terms_, zt_terms_, system_, rhs_{1}, afix_{1}, y_, x_, coef_{1},
      fit_{1}, gather_{1}, merged_{1}, d_, ad_, u_, rows_{1},
      wsol_, kron_, dsum_, gvec_, h_, hv_{1}, ah_{1}, col_{1}, resid_, wz_, sd_, signs_{1}, identity_,
      normal_, chol_, lu_, zt_, lanes_{1}, pair_lanes_{1}, score_cross_, score_means_{1}, zw_, tw_;
  ArrayHolder<int32_t> pivots_;
  runtime::LassoWork lasso_work_;
  runtime::LeastSquaresWork least_squares_;
};

}  // namespace velmora::interaction
