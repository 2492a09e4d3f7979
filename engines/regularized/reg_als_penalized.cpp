// Both penalized fits run engine_basic's stacked ALS with the penalties, the
// per-group score scale N_g and the residual divisor of this engine.
#include "reg_als_penalized.h"

#include <algorithm>
#include <vector>

#include "mg_als_stacked_state.h"
#include <velmora/runtime/data/group_coding.h>

namespace velmora::regularized {

namespace als = basic::als;

namespace {

als::Penalty penalty_of(double lnorm) {
  if (lnorm == 1.0) return als::Penalty::lasso;
  if (lnorm == 2.0) return als::Penalty::ridge;
  return als::Penalty::none;
}

als::StackedModel model_of(const DynArrayF64* Z, const DynArrayF64* W_pattern_block,
                           const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                           DynArrayF64* V_block, const DynArrayF64* S_stack,
                           const DynArrayF64* equality_matrix, double J, double P, double C,
                           const double* group_sizes, double itmax, double ceps, double lambda_W,
                           double lambda_C, double lambda_B, const DynArrayF64* loc_scale,
                           const double* row_ranges, const int32_t* row_ranges_size) {
  als::StackedModel m;
  m.Z = Z;
  m.weight_pattern = W_pattern_block;
  m.parameter_pattern = A_pattern;
  m.W = W_block;
  m.A = A_stack;
  m.V = V_block;
  m.L = S_stack;
  m.equality = equality_matrix;
  m.loc_scale = loc_scale;
  m.J = als::whole(J);
  m.P = als::whole(P);
  // The per-group tables hold 100 groups; the caller refuses more.
  m.C = std::min(als::whole(C), api::kGroupSlots);
  m.itmax = itmax;
  m.ceps = ceps;
  if (Z != nullptr) m.groups = als::read_group_rows(row_ranges, row_ranges_size, m.C, runtime::rows(Z));
  m.group_sizes = group_sizes;
  m.lambda_W = lambda_W;
  m.lambda_C = lambda_C;
  m.lambda_B = lambda_B;
  return m;
}

// The rule of the penalized fit on complete data: Cholesky-reduced rows,
// the pseudo-inverse weight solve with the scalar pseudo-inverse, scores of
// sum of squares N_g and residuals over N_g.
als::StackedRule penalized_rule(double lnorm) {
  als::StackedRule rule;
  rule.rows = als::DataRows::cholesky_reduced;
  rule.weights = als::WeightRule::pseudo_inverse_scalar;
  rule.after = als::AfterWeights::rescore;
  rule.penalty = penalty_of(lnorm);
  rule.scale = als::ScoreScale::group_size;
  rule.residual_divisor = als::ResidualDivisor::group_size;
  // The weight step (the ridge solve and the lasso's target) forms M t'
  // before the rows, as engine_basic's several-group fit does: J sums per
  // row in place of J (J + P).
  rule.target_first = true;
  return rule;
}

}  // namespace

// The model record outlives every fit: the stacked ALS reads it by
// reference, and each fit only resets its data, divisors, limits and
// penalties before the passes.
struct RegAlsCore::Impl {
  explicit Impl(const RegAlsShared& s)
      : model(model_of(nullptr, s.W_pattern_block, s.A_pattern, s.W_block, s.A_stack, s.V_block,
                       s.S_stack, s.equality_matrix, s.J, s.P, s.C, nullptr, 0, 0, 0, 0, 0,
                       s.loc_scale, nullptr, nullptr)),
        rule(penalized_rule(s.lnorm)),
        als(model, rule) {}

  void set(const RegAlsLimits& limits) {
    model.itmax = limits.itmax;
    model.ceps = limits.ceps;
    model.lambda_W = limits.lambda_W;
    model.lambda_C = limits.lambda_C;
    model.lambda_B = limits.lambda_B;
  }
  als::StackedResult result_of(const RegAlsOutputs& out) {
    return {out.scores, out.residual_total != nullptr ? out.residual_total : &criterion,
            out.residual_table, out.iterations != nullptr ? out.iterations : &iterations,
            out.decrease != nullptr ? out.decrease : &decrease, nullptr};
  }

  als::StackedModel model;
  als::StackedRule rule;
  als::StackedAls als;
  double criterion = 0, iterations = 0, decrease = 0;
};

RegAlsCore::RegAlsCore(const RegAlsShared& shared) : impl_(std::make_unique<Impl>(shared)) {}
RegAlsCore::~RegAlsCore() = default;

void RegAlsCore::fit_data(const DynArrayF64* Z_block, const double* row_ranges,
                          const int32_t* row_ranges_size, const double* group_sizes,
                          const RegAlsLimits& limits, const RegAlsOutputs& out) {
  Impl& s = *impl_;
  s.set(limits);
  s.model.Z = Z_block;
  s.model.groups = als::read_group_rows(row_ranges, row_ranges_size, s.model.C, runtime::rows(Z_block));
  s.model.group_sizes = group_sizes;
  s.als.run(s.result_of(out));
}

void RegAlsCore::fit_ready(const RegReadyRows& ready, const RegAlsLimits& limits, bool closing,
                           const RegAlsOutputs& out) {
  Impl& s = *impl_;
  s.set(limits);
  s.model.group_sizes = ready.divisor;
  s.als.run_ready({ready.rows, ready.scores, ready.psi, ready.first, ready.count},
                  s.result_of(out), closing);
}

void reg_als_penalized(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                       const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                       DynArrayF64* V_block, const DynArrayF64* S_stack,
                       const DynArrayF64* equality_matrix, double J, double P, double C,
                       const double* group_sizes, double itmax, double ceps, double lnorm,
                       double lambda_W, double lambda_C, double lambda_B,
                       const DynArrayF64* loc_scale, const double* row_ranges,
                       const int32_t* row_ranges_size, DynArrayF64* Gamma_work,
                       double* residual_total, DynArrayF64* residual_table, double* iterations,
                       double* decrease, als::StackedScratch* scratch,
                       basic::MgGroupCrossProducts* cross_products) {
  // The group rows go into the scratch's own list, which keeps its block
  // from fit to fit.
  als::StackedModel m =
      model_of(nullptr, W_pattern_block, A_pattern, W_block, A_stack, V_block, S_stack,
               equality_matrix, J, P, C, group_sizes, itmax, ceps, lambda_W, lambda_C, lambda_B,
               loc_scale, row_ranges, row_ranges_size);
  m.Z = Z_block;
  std::vector<als::GroupRows> own_rows;
  std::vector<als::GroupRows>& group_rows = scratch != nullptr ? scratch->group_rows : own_rows;
  als::read_group_rows(row_ranges, row_ranges_size, m.C, runtime::rows(Z_block), group_rows);
  als::run_stacked_als_on(m, group_rows, penalized_rule(lnorm),
                          {Gamma_work, residual_total, residual_table, iterations, decrease,
                           cross_products},
                          scratch);
}

void reg_als_penalized_impute(DynArrayF64* Z_block, const DynArrayF64* Z_raw_block,
                              const DynArrayF64* W_pattern_block, const DynArrayF64* A_pattern,
                              DynArrayF64* W_block, DynArrayF64* A_stack, DynArrayF64* V_block,
                              const DynArrayF64* S_stack, const DynArrayF64* equality_matrix,
                              double J, double P, double C, const double* group_sizes,
                              double missing_value, double itmax, double ceps, double lnorm,
                              double lambda_W, double lambda_C, double lambda_B,
                              const DynArrayF64* loc_scale, const double* row_ranges,
                              const int32_t* row_ranges_size, DynArrayF64* Gamma_data,
                              double* residual_total, DynArrayF64* residual_table,
                              double* iterations, double* decrease) {
  als::StackedModel m =
      model_of(Z_block, W_pattern_block, A_pattern, W_block, A_stack, V_block, S_stack,
               equality_matrix, J, P, C, group_sizes, itmax, ceps, lambda_W, lambda_C, lambda_B,
               loc_scale, row_ranges, row_ranges_size);
  m.Z_writable = Z_block;
  m.Xb = Z_raw_block;
  m.missing_value = missing_value;
  // Every group on its own rows, the cells completed after each weight
  // step, and the residuals over the rows of each group's range.
  als::StackedRule rule = penalized_rule(lnorm);
  rule.rows = als::DataRows::full;
  rule.weights = als::WeightRule::left_division;
  rule.after = als::AfterWeights::impute;
  rule.residual_divisor = als::ResidualDivisor::range_rows;
  rule.weights_root_size_first = true;
  rule.target_first = false;
  als::run_stacked_als(m, rule, {Gamma_data, residual_total, residual_table, iterations, decrease, nullptr});
}

}  // namespace velmora::regularized
