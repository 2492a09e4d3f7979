/*
 * Packs the caller's arrays, sizes and output pointers into one stacked ALS problem and hands it
 * to the shared solver. mg_als_multigroup only forwards its arguments with row reduction switched
 * on; the detail function fills the model, reads the group row table, picks the solver's rule and
 * starts the run. W, A and V go in as the caller's own pointers.
 */
#include "mg_als_multigroup.h"

#include "mg_als_stacked.h"

namespace velmora::basic {

void detail::mg_als_multigroup_rows(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                                    const DynArrayF64* loading_path_pattern, DynArrayF64* W,
                                    DynArrayF64* A, DynArrayF64* V, const DynArrayF64* L,
                                    const DynArrayF64* equality_matrix, double J, double P,
                                    double C, double itmax, double ceps,
                                    const DynArrayF64* loc_scale, const double* group_row_table,
                                    const int32_t* group_row_table_size, DynArrayF64* scores,
                                    double* criterion, DynArrayF64* residual_ss,
                                    double* iterations, double* improvement, bool reduce,
                                    MgGroupCrossProducts* cross_products,
                                    als::StackedScratch* scratch) {
  als::StackedModel m;
  m.Z = Z;
  m.weight_pattern = weight_pattern;
  m.parameter_pattern = loading_path_pattern;
  m.W = W;
  m.A = A;
  m.V = V;
  m.L = L;
  m.equality = equality_matrix;
  m.loc_scale = loc_scale;
  // The sizes arrive as doubles. C has to be converted before the group table is read, since that
  // call takes m.C.
  m.J = als::whole(J);
  m.P = als::whole(P);
  m.C = als::whole(C);
  m.itmax = itmax;
  m.ceps = ceps;
  std::vector<als::GroupRows> own_rows;
  // A caller's scratch lends its vector, so repeated runs can reuse the storage. own_rows is
  // declared at function scope because the reference must stay valid through the solver call.
  std::vector<als::GroupRows>& group_rows = scratch != nullptr ? scratch->group_rows : own_rows;
  als::read_group_rows(group_row_table, group_row_table_size, m.C, runtime::rows(Z), group_rows);

  als::StackedRule rule;
  rule.rows = reduce ? als::DataRows::cholesky_reduced : als::DataRows::full;
  // Left division solves x'x H = x' by LU instead of forming a pseudo-inverse of x'x.
  rule.weights = als::WeightRule::left_division;
  rule.after = als::AfterWeights::rescore;
  // Asks for the target vector M t' instead of the whole matrix M: with J = 6 and P = 2, 6 cells
  // in place of 6 x 8 = 48.
  rule.target_first = true;
  rule.weights_from_cross_products = true;
  // Outputs are matched by position, and criterion, iterations and improvement are all double*, so
  // a swapped pair would still compile.
  als::run_stacked_als_on(m, group_rows, rule,
                          {scores, criterion, residual_ss, iterations, improvement, cross_products}, scratch);
}

void mg_als_multigroup(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                       const DynArrayF64* loading_path_pattern, DynArrayF64* W, DynArrayF64* A,
                       DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* equality_matrix,
                       double J, double P, double C, double itmax, double ceps,
                       const DynArrayF64* loc_scale, const double* group_row_table,
                       const int32_t* group_row_table_size, DynArrayF64* scores,
                       double* criterion, DynArrayF64* residual_ss, double* iterations,
                       double* improvement, MgGroupCrossProducts* cross_products,
                       als::StackedScratch* scratch) {
  detail::mg_als_multigroup_rows(Z, weight_pattern, loading_path_pattern, W, A, V, L,
                                 equality_matrix, J, P, C, itmax, ceps, loc_scale,
                                 group_row_table, group_row_table_size, scores, criterion,
                                 residual_ss, iterations, improvement, true, cross_products,
                                 scratch);
}

}  // namespace velmora::basic
