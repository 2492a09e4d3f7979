// The alternating least squares that the four ALS routines share: loadings
// and paths column by column, the equality merge, the weights group by group
// and component by component, the criterion, the shared stop rule, and the
// closing pass with the per-group sign fixing. The routines differ only in
// the rows they iterate on, the rule that solves for the free weights and
// what follows the weight step; StackedRule names those choices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mg_als_common.h"
#include "mg_group_cross_products.h"

namespace velmora::basic::als {

enum class DataRows {
  cholesky_reduced,  // a group whose Z_g'Z_g factorises iterates on its J x J factor
  full,              // every group iterates on its own data rows
};

enum class WeightRule {
  left_division,   // H = (Yf'Yf) \ Yf', u = H (Y M) t' / s
  pseudo_inverse,  // H = pinv(Yf'Yf) Yf', u = H (Y M) t' / s
  pseudo_inverse_scalar,  // H = pinv(Yf'Yf) Yf', u = H (Y M) t' pinv(s)
};

// The penalty of the penalized fits: ridge adds lambda to the diagonal of
// every regression, the lasso solves the regressions by coordinate descent.
enum class Penalty { none, ridge, lasso };

// Length of a group's score and completed data columns: 1, or sqrt(N_g)
// (sum of squares N_g, per-group z-scores).
enum class ScoreScale { unit_length, group_size };

// What divides a group's residual sums of squares in the closing pass.
enum class ResidualDivisor { none, group_size, range_rows };

enum class AfterWeights {
  rescore,   // F := Y W, Psi := (Y V) L
  impute,    // least-squares values for the missing cells, then rescaling
  quantify,  // optimal scaling of the nominal and ordinal columns
};

struct StackedRule {
  DataRows rows = DataRows::cholesky_reduced;
  WeightRule weights = WeightRule::left_division;
  AfterWeights after = AfterWeights::rescore;
  Penalty penalty = Penalty::none;
  ScoreScale scale = ScoreScale::unit_length;
  ResidualDivisor residual_divisor = ResidualDivisor::none;
  // The weight step of a rule with H as u = H (Y (M t')) / s, with M t' taken
  // from the blocks' products with t' (M itself is never formed): a
  // component then costs about J (J+P) operations instead of J^2 (J+P),
  // which is what lets many small groups cost little more than one. The
  // sums differ from the left-to-right form H (Y M) t' only in rounding.
  bool target_first = false;
  // With ScoreScale::group_size the new weights are multiplied by sqrt(N_g)
  // before they are divided by the length of their score, instead of being
  // divided by sqrt(length^2 / N_g).
  bool weights_root_size_first = false;
  // With reduced rows, no penalty and left division, a component's weights
  // come from its group's cross-products S = Z_g'Z_g rather than its J rows:
  // u = (S_ff \ (S_f. (M t'))) / s, the score's squared length u' S_ff u.
  // A pass then costs about k J operations a component instead of
  // J^2 + 2 k J, and no solve matrix is formed in the first pass. The sums
  // differ from the row form only in rounding.
  bool weights_from_cross_products = false;
};

// The optional second weight level of a model with second-order components.
// Group g's component weights are W1_g V2_g with V2_g = [I_P1 | W2_g]; the
// model's W then receives those products (JC x PC, P = P1 + P2 components)
// and its weight pattern is not read.
struct SecondLevel {
  DynArrayF64* W1 = nullptr;                // JC x P1C, in/out
  DynArrayF64* V2 = nullptr;                // P1C x PC, in/out
  const DynArrayF64* W1_pattern = nullptr;  // as W1, 99 free
  const DynArrayF64* V2_pattern = nullptr;  // as V2, 99 free
  const DynArrayF64* hi_loc_scale = nullptr;  // P2 entries, 1-based first-order component
  int32_t P1 = 0;
};

// Everything the iterations read and change, laid out as in the group block
// layout: Z is N x JC, W JC x PC, A PC x (J+P), V JC x (J+P)C, L (J+P)C x (J+P).
struct StackedModel {
  const DynArrayF64* Z = nullptr;
  DynArrayF64* Z_writable = nullptr;  // the same record, for imputation and quantification
  const DynArrayF64* Xb = nullptr;  // raw or data-scale block data (impute, quantify)
  const DynArrayF64* weight_pattern = nullptr;
  const DynArrayF64* parameter_pattern = nullptr;
  DynArrayF64* W = nullptr;
  DynArrayF64* A = nullptr;
  DynArrayF64* V = nullptr;
  const DynArrayF64* L = nullptr;
  const DynArrayF64* equality = nullptr;
  const DynArrayF64* vartype = nullptr;  // quantify
  const DynArrayF64* loc_scale = nullptr;
  int32_t J = 0, P = 0, C = 0;
  double missing_value = 0.0;  // impute
  double itmax = 0.0, ceps = 0.0;
  std::vector<GroupRows> groups;           // C entries, rows of Z
  const double* group_table = nullptr;     // quantify: passed on as it came
  const int32_t* group_table_size = nullptr;
  const double* group_sizes = nullptr;     // quantify, ScoreScale::group_size
  double lambda_W = 0.0, lambda_C = 0.0, lambda_B = 0.0;  // penalized fits
  const SecondLevel* level2 = nullptr;     // absent: one weight level
};

struct StackedResult {
  DynArrayF64* scores = nullptr;  // iteration rows x PC
  double* criterion = nullptr;
  DynArrayF64* residual_ss = nullptr;  // C x (J+P)
  double* iterations = nullptr;
  double* improvement = nullptr;
  // When given, the groups' Z_g'Z_g before their reduction (reduced rows only).
  MgGroupCrossProducts* cross_products = nullptr;
};

struct StackedRecords;  // mg_als_stacked_state.h

// The working records of the iterations, handed from one call to the next:
// a caller that estimates sample after sample keeps one (per thread), so
// that once the first call has sized the records no call allocates.
class StackedScratch {
 public:
  StackedScratch();
  ~StackedScratch();
  StackedScratch(StackedScratch&&) noexcept;
  StackedScratch& operator=(StackedScratch&&) noexcept;

  // Reduced-row scores that a caller does not keep.
  Holder spare_scores;
  // The group rows of the caller's model: it fills them and lends them to
  // StackedModel::groups for the call (see run_stacked_als_on).
  std::vector<GroupRows> group_rows;
  // Set by a caller that hands every call with this scratch the same
  // pattern, equality and layout records with the same contents (a worker's
  // bootstrap samples): the patterns' free cells and the equality matrix's
  // nonzero cells are then listed, and each group's share of L copied and
  // compared with the identity, in the first call only instead of every one.
  bool setup_fixed = false;

 private:
  friend class StackedAls;
  std::unique_ptr<StackedRecords> records_;
};

// `scratch` may be null: the call then creates and frees its own records.
void run_stacked_als(const StackedModel& model, const StackedRule& rule,
                     const StackedResult& result, StackedScratch* scratch = nullptr);

// Runs the ALS with `groups` as the model's group rows and hands them back
// afterwards, so that a caller that keeps them in its scratch builds its
// model without allocating them again.
void run_stacked_als_on(StackedModel& model, std::vector<GroupRows>& groups, const StackedRule& rule,
                        const StackedResult& result, StackedScratch* scratch);

// The iteration rows, start scores and Psi of every group handed in ready
// (a caller that fits the same prepared rows many times): group g's rows are
// first[g] .. first[g] + count[g] - 1 of the three stacked records, its
// columns those of its block (Y: J, F: P, Psi: all J + P).
struct ReadyRows {
  const DynArrayF64* Y = nullptr;    // rows x JC
  const DynArrayF64* F = nullptr;    // rows x PC
  const DynArrayF64* Psi = nullptr;  // rows x (J+P)
  const int32_t* first = nullptr;    // C entries, 0-based
  const int32_t* count = nullptr;    // C entries
};

}  // namespace velmora::basic::als
