// The state of one stacked ALS call and the steps that act on it. Each
// group's share of the stacked matrices is held as its own blocks; see
// mg_als_common.h for why block products equal the dense ones.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/stats/lasso.h>

#include "mg_als_sorting.h"
#include "mg_als_stacked.h"

namespace velmora::basic::als {

// One group's share of the stacked matrices. Y, F and Psi are the group's
// rows of the reduced (or full) data, of the scores and of Y V L; every
// other row of those stacked matrices is zero in the group's columns.
struct Group {
  GroupRows data;      // rows of Z
  int32_t first = 0;   // first row among the iteration rows
  int32_t n = 0;       // rows among the iteration rows
  Holder Y, F, Psi, E;
  Holder L;            // the group's (J+P) x (J+P) rows of L
  // Z_g'Z_g of a group whose rows were reduced to its factor (S_held), for
  // StackedRule::weights_from_cross_products.
  Holder S;
  bool S_held = false;
  // Y is the group's finite Cholesky factor (zeros below its diagonal).
  bool upper = false;
};

// The working records of a call: they keep their blocks as they grow, and a
// StackedScratch hands them from one call to the next.
struct StackedRecords {
  std::vector<Group> g_;
  std::vector<int32_t> free_list_;  // 0-based column-major positions in A
  std::vector<int32_t> local_, free_rows_, miss_;  // the steps' index lists
  Holder wg_, vg_, ag_, x1_, x2_, x3_, mg_, w0_, t_row_, t_col_, yf_, cross_, pinv_, h_,
      ym_, hym_, u_, ff_, system_, tg_, zm_, t_full_, e_full_, work_a_, work_b_;
  Holder rhs_{1}, a0_{1}, fa0_{1}, resid_, gather_{1}, merged_{1};
  std::vector<double> target_work_;  // the weight step's M t' and its parts
  std::vector<double> criterion_work_;  // two columns of a group's F A
  // The cross-product weight step's S_ff (factorised in place) and pivots.
  std::vector<double> cross_solve_;
  std::vector<int32_t> cross_pivots_;
  // Per group and component while the rows stay as they are: the Cholesky
  // factor of its S_ff (J x J cells kept for each), and whether it is held
  // (1), not yet formed (0) or could not be formed (2: pivoted elimination).
  std::vector<double> cross_factors_;
  std::vector<uint8_t> cross_factor_state_;
  // The free rows of column p of [loadings | paths] at
  // column_free_first_[p] .. column_free_first_[p+1]-1 (empty: not listed).
  std::vector<int32_t> column_free_first_, column_free_rows_;
  // Beside each listed free row r: its group r / P and component r - gP.
  std::vector<int32_t> column_free_group_, column_free_local_;
  // The free weights of column c of W, as rows j of its group's block, at
  // weight_free_first_[c] .. weight_free_first_[c+1]-1 (empty: not listed).
  std::vector<int32_t> weight_free_first_, weight_free_rows_;
  // With a second weight level: the free rows of column c of W1 at
  // level_free_first_[c] .. level_free_first_[c+1]-1, and those of column c
  // of V2 at entry P1 C + c of the same list (empty: not listed).
  std::vector<int32_t> level_free_first_, level_free_rows_;
  // What those listings were taken from: the pattern records and the
  // shape (J, P, C, whether a second weight level was given, its P1).
  const DynArrayF64* listed_parameter_pattern_ = nullptr;
  const DynArrayF64* listed_weight_pattern_ = nullptr;
  const DynArrayF64* listed_level_patterns_[2] = {nullptr, nullptr};
  int32_t listed_shape_[5] = {-1, -1, -1, -1, -1};
  std::vector<double> gather_work_;  // the second-level M t': V_g's share
  std::vector<uint8_t> rewrite_pending_;  // groups whose W1_g moved since W and V took it
  // Per group: whether L_g and the first J columns of V_g are identities
  // (the layout every caller passes), so that the weight step's L_g t' and
  // V_g Dv L_g t' reduce to their nonzero terms.
  std::vector<uint8_t> plain_layout_;
  // Per group: whether L_g is the identity, and the layout record the
  // groups' L_g were copied from with the group count (none: nullptr).
  // layout_reused_: this call kept them (StackedScratch::setup_fixed).
  std::vector<uint8_t> layout_identity_;
  const DynArrayF64* layout_seen_record_ = nullptr;
  int32_t layout_seen_groups_ = -1;
  bool layout_reused_ = false;
  std::vector<double> identity_;  // of order J + P, for that comparison
  // Per group: whether its scores are finite (the loadings step's sums may
  // then leave out the terms of zero loadings).
  std::vector<uint8_t> finite_scores_;
  // finite_scores_ holds the scores as the last rescore left them: F has not
  // changed since (the loadings step reads it, then clears this).
  bool scores_checked_ = false;
  // Per group while the rows stay as they are: whether its rows are finite
  // (-1: not yet taken), and whether the first J columns of its Psi hold
  // them as psi_from_scores writes them.
  std::vector<int8_t> rows_finite_;
  std::vector<uint8_t> psi_rows_current_;
  std::vector<const double*> row_columns_;  // a group's columns of Y, for rescore
  std::vector<const double*> weight_columns_;  // a group's weight columns of W and V
  std::vector<const double*> free_columns_;    // a weight step's free columns of its rows
  // Per group, the P x P cross-products of its scores (upper part, column
  // b's cells a <= b), for the loadings step.
  std::vector<double> score_gram_;
  // The loadings step's blocks of one column's system, one per group, and
  // their solution.
  std::vector<int32_t> block_sizes_;
  std::vector<double> block_solution_;
  std::vector<int32_t> block_pivots_;
  std::vector<double> block_factors_;
  // The nonzero cells of the equality matrix, column after column (column
  // j's rows and values at eq_first_[j] .. eq_first_[j+1]-1): most of its
  // columns are columns of the identity.
  std::vector<int32_t> eq_first_, eq_col_;
  std::vector<double> eq_value_;
  // The equality matrix those cells were listed from (order -1: none), and
  // the record it was read from.
  std::vector<double> eq_seen_;
  int32_t eq_seen_order_ = -1;
  const DynArrayF64* eq_seen_record_ = nullptr;
  Holder tie_sizes_, sort_positions_;
  TieWork tie_work_;
  Holder lu_;                                  // the loadings step's factorisation
  runtime::ArrayHolder<int32_t> ipiv_;
  runtime::LassoWork lasso_;
  // The lasso weight step's records: per group the free rows, the target
  // and the coefficients of the component in hand; per group and component
  // its free columns, the penalty sum it adds (added up group by group once
  // the step ends) and whether it adds one.
  std::vector<std::vector<int32_t>> lasso_local_;
  std::vector<Holder> lasso_group_x_, lasso_group_y_, lasso_group_b_;
  std::vector<runtime::LassoProblem> lasso_problems_;
  std::vector<int32_t> lasso_problem_group_;
  std::vector<uint8_t> lasso_group_finite_, lasso_pen_added_;
  // lasso_group_finite_ was left by this call's last weight step (see
  // update_lasso_weights); arm_fixed_rows clears it.
  bool lasso_finite_carried_ = false;
  // Per group and component (lasso_group_x_ holds one record each): whether
  // its record holds its free columns of this call's rows (arm_fixed_rows
  // clears them).
  std::vector<uint8_t> lasso_x_current_;
  std::vector<double> lasso_pen_;
  // The loadings step's: per column its target and coefficients, the free
  // rows of each (at lasso_column_first_), the stacked score columns of
  // each distinct list of them, and a group's score columns.
  std::vector<Holder> lasso_column_y_, lasso_column_b_, lasso_column_x_;
  // Per column, a 1-D record that owns no block, lent the column of Psi
  // that is its target (see lasso_column_target).
  std::vector<Holder> lasso_column_views_;
  // Per distinct list of free rows: a 2-D record lent F's columns, and the
  // record the step hands the solver (that one or lasso_column_x_'s).
  std::vector<Holder> lasso_column_x_views_;
  std::vector<DynArrayF64*> lasso_column_x_in_use_;
  int32_t psi_whole_group_ = -1;
  // Per column of [loadings | paths] and group, fixed_loadings_zero's answer
  // in this call: 0 not yet taken, 1 zero, 2 not (arm_fixed_rows clears it).
  std::vector<uint8_t> lasso_fixed_zero_;
  std::vector<int32_t> lasso_column_first_, lasso_column_rows_, lasso_columns_;
  std::vector<const double*> lasso_score_columns_;
  // The weight step's lasso target: the nonzero cells of t and the columns
  // of A_g, L_g and t at them.
  std::vector<int32_t> target_cells_;
  Holder target_a_, target_l_, target_t_;
  Holder w1_, v2_, w2_, q_, g1_, s1_, s2_, wf_, gv_;  // second level
  // The weight step's solve matrices H, kept per group and component while
  // the rows they are formed from stay fixed (see update_weights).
  std::vector<Holder> fixed_h_;
  std::vector<uint8_t> fixed_h_formed_;
  // Per group, the largest magnitude in its rows while they stay fixed
  // (-1: not yet taken).
  std::vector<double> rows_magnitude_;
};

class StackedAls : private StackedRecords {
 public:
  // With `keep`, the records come from it and go back to it at the end.
  StackedAls(const StackedModel& m, const StackedRule& r, StackedScratch* keep = nullptr)
      : StackedRecords(take(keep)), m_(m), r_(r), J_(m.J), P_(m.P), C_(m.C), JP_(m.J + m.P),
        keep_records_(keep) {}
  ~StackedAls();
  StackedAls(const StackedAls&) = delete;
  StackedAls& operator=(const StackedAls&) = delete;

  void run(const StackedResult& out);
  // The passes from rows, scores and Psi handed in ready: Z is not read and
  // nothing is factorised or rescaled; the closing pass runs only when
  // asked. The working records stay with the object, so a caller that fits
  // many times on the same shapes sizes them once.
  void run_ready(const ReadyRows& ready, const StackedResult& out, bool closing);

 private:
  void take_ready_rows(const ReadyRows& ready);
  // The passes under the stop rule, from the current scores and Psi.
  void iterate(const StackedResult& out);
  // Whether the weight step may keep its solve matrices through the passes.
  void arm_fixed_rows();
  // column_free_* and weight_free_* from the model's patterns.
  void list_free_cells();

  // ---- set-up (mg_als_setup.cpp)
  void prepare_rows();
  // The caller handed in every group's cross-products (MgGroupCrossProducts::handed_in).
  bool handed_in_products() const;
  // Unit-length start scores: F_g = Y_g W_g, each column of F_g and of the
  // group's weights divided by the length of its score; V takes the weights.
  void start_scores();
  void weights_of(int32_t g, DynArrayF64* out) const;
  // Psi_g = (Y_g V_g) L_g: the group's rows of (Y V) L.
  void psi_of(int32_t g);
  // psi_of under the plain layout on finite rows and weights: the same sums
  // without the products with the identities. False: nothing written.
  bool psi_of_plain_layout(int32_t g);
  // V_g's weight columns (J x P).
  void weights_of_layout(int32_t g, DynArrayF64* out) const;
  // psi_of from the group's scores, when the layout is plain and V_g holds
  // W_g: the same values without the products. False: nothing written.
  bool psi_from_scores(int32_t g);
  // Whether the records this call reads were promised to be the last
  // call's (StackedScratch::setup_fixed).
  bool setup_promised() const { return keep_records_ != nullptr && keep_records_->setup_fixed; }
  // Whether the group's rows are finite, taken once a call while they stay.
  bool rows_finite(int32_t g);
  void rescore();
  void build_sort_tables();
  // sqrt(ss), or sqrt(ss / N_g) with ScoreScale::group_size: what a score or
  // completed column of sum of squares ss is divided by.
  double scale_of(int32_t g, double ss) const;

  // ---- loadings and paths (mg_als_loadings.cpp)
  // Column by column, the free rows of A solve (Ff'Ff) x = Ff' r with
  // r = column p of Psi - F A0. Ff'Ff is block-diagonal over the groups: its
  // blocks are summed over each group's rows and the rest is +0, exactly as
  // the dense cross-product gives it.
  void update_loadings();
  // The column's system solved block by block into block_solution_, when
  // that gives the whole system's solution bit for bit; false otherwise.
  bool solve_diagonal_blocks();
  // Column p solved block by block, its k free rows listed in
  // column_free_rows_ from `first`; false, with nothing written, where the
  // general path must solve it.
  bool loading_column_by_blocks(int32_t p, int32_t first, int32_t k);
  // Group g's block of column p when it is its one free component q's
  // loading alone and a0 adds no term: x and f take the solution and the
  // block, and `check` becomes NaN where the block path would give up
  // (`alone`: the column's only block, which is not checked). False, with
  // nothing written, where column_block must form it.
  bool one_free_loading(int32_t g, int32_t p, int32_t q, bool alone, double* x, double* f, double* check);
  // Group g's block of column p's system, its kg free components listed in
  // `local`: the cells at leading dimension ld, the right side in rhs.
  void column_block(int32_t g, int32_t p, const int32_t* local, int32_t kg, double* cells, int64_t ld,
                    double* rhs);
  static constexpr int32_t kMaxBlockComponents = 64;
  // The ridge solve of one loading-path column over all groups, on the
  // assembled system.
  void solve_penalized_column(int32_t p, const std::vector<int32_t>& free_rows);
  // The lasso's loadings step (mg_als_lasso_loadings.cpp): each column
  // regressed on the stacked rows of every group.
  void update_lasso_loadings();
  // The free score columns of every group on the stacked rows, into x.
  void lasso_column_rows(const int32_t* free_rows, int32_t k, DynArrayF64* x) const;
  // Column p's target on the stacked rows, Psi's column less F A0 (A0 the
  // column with its free rows zeroed): y, or `view` lent Psi's column where
  // that is the target bit for bit (psi_column_is_target).
  const DynArrayF64* lasso_column_target(int32_t p, const int32_t* free_rows, int32_t k, DynArrayF64* y,
                                         DynArrayF64* view);
  bool psi_column_is_target(int32_t p, const int32_t* free_rows, int32_t k);
  // Whether column p's loadings of group g are zero outside its k free rows
  // there (`free_rows`, ascending): its F A0 then adds no term. Only the
  // free cells of A move within a call, so the answer is taken once a call
  // for each column and group (arm_fixed_rows forgets them).
  bool fixed_loadings_zero(int32_t p, int32_t g, const int32_t* free_rows, int32_t k) {
    const size_t slot = size_t(p) * size_t(C_) + size_t(g);
    if (slot < lasso_fixed_zero_.size() && lasso_fixed_zero_[slot] != 0) return lasso_fixed_zero_[slot] == 1;
    return take_fixed_loadings_zero(p, g, free_rows, k);
  }
  bool take_fixed_loadings_zero(int32_t p, int32_t g, const int32_t* free_rows, int32_t k);
  // The group whose rows are all the iteration rows, with finite scores and
  // whole F and Psi blocks (-1: none), for psi_column_is_target.
  int32_t whole_rows_group() const;
  // lasso_column_rows' columns lent from F in place (into `view`, a record
  // that owns no block) where they are consecutive columns of the group of
  // psi_whole_group_; false, nothing written, otherwise.
  bool score_columns_in_place(const int32_t* free_rows, int32_t k, DynArrayF64* view) const;
  // Entries that share a label take their mean: a := T a over the free list.
  void merge_equalities();

  // ---- weights (mg_als_weights.cpp)
  // M_g: the group's rows of W Dc A - V Dv L - w0 t (for one group,
  // W_0 A - V_0 L - w_fix t, the weights with their column zeroed).
  void model_rows_without(int32_t g, int32_t q, const DynArrayF64* t_row);
  // M_g t' into `out` (J x 1), from A_g t', L_g t' and s = t t' without
  // forming M_g (StackedRule::target_first).
  void model_target_without(int32_t g, int32_t q, const DynArrayF64* t_row, double s, DynArrayF64* out);
  // A_g t' into a_t (P) and L_g t' into l_t (J+P), both zero on entry; with
  // skip_zero_t a zero cell of t adds nothing to A_g t' (the loadings finite).
  void loadings_and_layout_times(int32_t g, const double* t, bool plain, bool skip_zero_t, double* a_t,
                                 double* l_t) const;
  void update_weights();
  // Whether every cell of group g's weight columns of W and of V is finite.
  bool group_weights_finite(int32_t g);
  // One component's free weights from its group's cross-products
  // (StackedRule::weights_from_cross_products): c its column of W, v of V,
  // s = t t'. The free rows are local_.
  void weights_from_cross_products(int32_t g, int32_t q, int32_t c, int32_t v, double s);
  // The free rows of group g's weight column of component q into `local`.
  void free_weights_of(int32_t g, int32_t q, std::vector<int32_t>& local) const;
  // The free rows of column c of W1 (second: of V2) into `local`, from the
  // listing or from the pattern of `rows` rows starting at row r0.
  void level_free_rows_of(bool second, int32_t c, int32_t r0, int32_t rows, std::vector<int32_t>& local) const;
  // The component's row t of [L | -A] (into t_row_) and w0_, its weight
  // column with the free rows zeroed; returns s = t t'.
  double component_row(int32_t g, int32_t q, const std::vector<int32_t>& local);
  // The free weights u of group g's component q, scaled so that the score
  // x u has its rule's length, into W, V and u; false when one is not finite.
  bool write_scaled_weights(int32_t g, int32_t q, const std::vector<int32_t>& local, const DynArrayF64* x,
                            DynArrayF64* u);
  // The lasso weight step (mg_als_lasso_weights.cpp): each component's free
  // weights solved on its group's own rows (the other groups' rows of its
  // target only add a constant to its criterion). The groups' weight columns
  // never meet, so the groups' regressions of one component are solved side
  // by side.
  void update_lasso_weights();
  // The lasso's target (Y_g M_g t') / s of group g's component q into y,
  // from t_row_ and w0_.
  void lasso_target(int32_t g, int32_t q, const Group& G, double s, DynArrayF64* y);
  // Without StackedRule::target_first, the lasso's target (Y_g M_g t') / s
  // into `y`, M_g formed only at the nonzero cells of t. Returns false,
  // leaving `y` alone, when the cells left out might not be finite: the
  // caller forms the whole M_g then.
  bool lasso_target_at_nonzero_cells(int32_t g, int32_t q, const Group& G, double s, DynArrayF64* y);
  // The largest magnitude in the group's rows (+inf with a NaN).
  double rows_magnitude(int32_t g, const Group& G);
  double penalty_sum(const double* b, int32_t n) const;

  // ---- after the weight step (mg_als_after_weights.cpp)
  // The group's rows of the model matrix T = V L - W A.
  void model_matrix_of(int32_t g, DynArrayF64* out);
  bool is_missing(double x) const;
  // Each missing cell of a group's block takes the value that minimises the
  // squared length of its row of Z T; each completed column is rescaled to
  // unit length, then the scores and weights are rescaled to match.
  void impute_and_rescale();
  // The scores F = Y W of every group brought to unit length, the weights
  // divided to match, and Psi formed anew (the second half of
  // impute_and_rescale).
  void rescale_scores();
  void quantify_and_rescore();
  // After the loop of a quantifying ALS: the scores of the last quantified
  // data back at unit length before the closing pass reads them.
  void settle_quantified_scores();
  // The least-squares values of the missing cells, each completed column
  // brought back to unit length (the first half of impute_and_rescale).
  void impute_cells();

  // ---- criterion and closing pass (mg_als_closing.cpp)
  void residuals();
  // Group g's rows of E = Psi - F A into G.E.
  void residuals_of(int32_t g);
  // Row g of `sums` (C x (J+P)): the column sums of squares of the E that
  // residuals_of would form, without forming it; false, nothing written,
  // where a score is not finite.
  bool residual_sums_in_place(int32_t g, DynArrayF64* sums);
  // The column sums of the squares of E over all iteration rows in row
  // order, added up from the first column to the last. Rows outside every
  // group are zero and add nothing.
  double criterion();
  // The unpenalized criterion from the residuals formed group by group
  // (criterion_of_residuals), or without forming them (criterion_in_place:
  // false when it cannot, nothing computed).
  double criterion_of_residuals();
  bool criterion_in_place(double* f);
  void finish(const StackedResult& out);
  // A component whose sign-fixing indicator k has a negative cross-product
  // with its score is reflected: its scores, its weights, its loadings, the
  // paths leaving it and then the paths entering it (so B(q, q) keeps its
  // sign). V keeps the weights from before. An entry outside 1..J names no
  // indicator of the group and fixes nothing.
  void fix_signs(int32_t g);
  bool nominal_indicator(int32_t k) const;  // 0-based; vartype 1

  // ---- the second weight level (mg_als_second_level.cpp)
  // Unit-length first-order scores, then unit-length second-order scores,
  // then W_g = W1_g V2_g into W and V and the scores Y_g W_g (the start
  // scaling, and the rescaling after each imputation).
  void scale_two_level();
  // W_g = W1_g V2_g into W and, with `into_V`, into V.
  void rewrite_weights(int32_t g, bool into_V);
  void update_first_order();
  void update_second_order();
  // H = (x'x)^-1 x' as the rule forms it; a slot of 0 or more keeps it
  // through the passes while the rows stay as they are.
  DynArrayF64* solve_matrix(const DynArrayF64* x, int32_t slot);
  // The solve matrix kept in `slot` once formed while the rows stay as they
  // are; null when solve_matrix must form it.
  DynArrayF64* kept_solve_matrix(int32_t slot);
  // out = G.Y x for one column x, as matmul gives it; a factor's rows skip
  // the zeros below its diagonal.
  void rows_times(const Group& G, const DynArrayF64* x, DynArrayF64* out);
  // out = G.Y w for block weights w (J x q), as matmul gives it.
  void rows_times_weights(const Group& G, const DynArrayF64* w, DynArrayF64* out);
  // u = H (Y M) t' / s for the free rows of `x` (with `target`, Y M t'
  // itself: u = H target / s), then scaled so that x u has unit length.
  void solve_free_weights(const DynArrayF64* x, const DynArrayF64* H, const DynArrayF64* t_row,
                          const DynArrayF64* target, double s);
  // The same with x given by its k columns of rows_x values, read in place.
  void solve_free_weights(const double* const* x, int32_t rows_x, int32_t k, const DynArrayF64* H,
                          const DynArrayF64* t_row, const DynArrayF64* target, double s);
  // M_g t' of a second-level step into `out` (J x 1), t being t_row_:
  // Wf (A_g t') less [I | Wf] L_g t', less w0 s when w0 is given. Wf is
  // W1_g V2_g without column skip_first of W1_g or column skip_second of
  // V2_g (-1: none), the share of the column being solved.
  void level_target(int32_t g, int32_t skip_first, int32_t skip_second, const DynArrayF64* w0,
                    double s, DynArrayF64* out);
  // As fix_signs, with a first-order reflection also turning the component's
  // row of W2_g, then each second-order component judged against the scores
  // of its reference first-order component.
  void fix_two_level_signs(int32_t g);

  static StackedRecords take(StackedScratch* keep);

  const StackedModel& m_;
  StackedRule r_;
  const int32_t J_, P_, C_, JP_;
  int32_t total_rows_ = 0;
  // The iteration rows stay as they are through the passes (no imputation,
  // no quantification): see update_weights and solve_matrix.
  bool rows_fixed_ = false;
  // The weight step's: every cell of A is finite.
  bool loadings_finite_ = false;
  // The weight step's: the group whose weight columns of W and V are all
  // finite (-1: none known), for model_target_without.
  int32_t finite_weights_group_ = -1;
  MgGroupCrossProducts* keep_ = nullptr;
  StackedScratch* keep_records_ = nullptr;
  // Penalized fits: the penalty sums of the current pass.
  double pen_W_ = 0.0, pen_C_ = 0.0, pen_B_ = 0.0;
};

}  // namespace velmora::basic::als
