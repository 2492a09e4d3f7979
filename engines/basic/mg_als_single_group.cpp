#include "mg_als_single_group.h"

#include <optional>

#include "mg_als_stacked.h"
#include "mg_product_nonzero.h"

namespace velmora::basic {

void detail::mg_als_single_group_rows(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                                      const DynArrayF64* parameter_pattern, DynArrayF64* W,
                                      DynArrayF64* A, DynArrayF64* V, const DynArrayF64* L,
                                      const DynArrayF64* T, double J, double P, double itmax,
                                      double ceps, const DynArrayF64* loc_scale,
                                      DynArrayF64* scores, double* criterion,
                                      DynArrayF64* residual_ss, double* iterations,
                                      double* improvement, bool reduce,
                                      MgGroupCrossProducts* cross_products,
                                      als::StackedScratch* scratch) {
  als::StackedModel m;
  m.Z = Z;
  m.weight_pattern = weight_pattern;
  m.parameter_pattern = parameter_pattern;
  m.W = W;
  m.A = A;
  m.V = V;
  m.L = L;
  m.equality = T;
  m.loc_scale = loc_scale;
  m.J = als::whole(J);
  m.P = als::whole(P);
  m.C = 1;
  m.itmax = itmax;
  m.ceps = ceps;
  std::vector<als::GroupRows> own_rows;
  std::vector<als::GroupRows>& group_rows = scratch != nullptr ? scratch->group_rows : own_rows;
  group_rows.assign(1, als::GroupRows{0, runtime::rows(Z)});

  als::StackedRule rule;
  rule.rows = reduce ? als::DataRows::cholesky_reduced : als::DataRows::full;
  // w = h pinv(X_S'X_S) X_S' (X D) t' with h = pinv(t t'), taken as
  // (pinv(X_S'X_S) X_S') (X (D t')) h: the solve matrix is formed once per
  // call and D t' without D, so a component's step costs J (J+P) operations
  // rather than J^2 (J+P). Only the rounding differs from the left-to-right
  // products.
  rule.weights = als::WeightRule::pseudo_inverse_scalar;
  rule.target_first = true;
  rule.after = als::AfterWeights::rescore;

  std::optional<als::Holder> own_scores;
  DynArrayF64* reduced_scores = scratch != nullptr ? scratch->spare_scores.get() : own_scores.emplace().get();
  als::run_stacked_als_on(m, group_rows, rule,
                          {reduced_scores, criterion, residual_ss, iterations, improvement, cross_products},
                          scratch);
  // The scores of the whole sample, from the final (sign-fixed) weights.
  if (scores != nullptr) matmul_nonzero_terms(Z, W, scores);
}

void mg_als_single_group(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                         const DynArrayF64* parameter_pattern, DynArrayF64* W, DynArrayF64* A,
                         DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* T, double J,
                         double P, double itmax, double ceps, const DynArrayF64* loc_scale,
                         DynArrayF64* scores, double* criterion, DynArrayF64* residual_ss,
                         double* iterations, double* improvement,
                         MgGroupCrossProducts* cross_products, als::StackedScratch* scratch) {
  detail::mg_als_single_group_rows(Z, weight_pattern, parameter_pattern, W, A, V, L, T, J, P,
                                   itmax, ceps, loc_scale, scores, criterion, residual_ss,
                                   iterations, improvement, true, cross_products, scratch);
}

}  // namespace velmora::basic
