/*
 * Sets up the stacked ALS for indicators that are quantified again while the weights are
 * estimated, then runs the shared solver. The model takes both the data-scale rows and a writable
 * view of Z.
 */
#include "mg_als_nonmetric.h"

#include "mg_als_stacked.h"

namespace velmora::basic {

void mg_als_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* weight_pattern,
                      const DynArrayF64* loading_path_pattern, DynArrayF64* W, DynArrayF64* A,
                      DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* Vartype,
                      const DynArrayF64* equality_matrix, double J, double P, double C,
                      const DynArrayF64* loc_scale, const double* group_row_table,
                      const int32_t* group_row_table_size, const double* group_sizes,
                      double itmax, double ceps, DynArrayF64* scores, double* criterion,
                      DynArrayF64* residual_ss, double* iterations, double* improvement,
                      als::StackedScratch* scratch) {
  als::StackedModel m;
  m.Z = Z;
  // The same array as m.Z: the solver overwrites the caller's data, so a caller who still needs
  // the standardised values must copy them first.
  m.Z_writable = Z;
  m.Xb = Xb;
  m.weight_pattern = weight_pattern;
  m.parameter_pattern = loading_path_pattern;
  m.W = W;
  m.A = A;
  m.V = V;
  m.L = L;
  m.equality = equality_matrix;
  m.vartype = Vartype;
  m.loc_scale = loc_scale;
  m.J = als::whole(J);
  m.P = als::whole(P);
  m.C = als::whole(C);
  m.itmax = itmax;
  m.ceps = ceps;
  std::vector<als::GroupRows> own_rows;
  std::vector<als::GroupRows>& group_rows = scratch != nullptr ? scratch->group_rows : own_rows;
  als::read_group_rows(group_row_table, group_row_table_size, m.C, runtime::rows(Z), group_rows);
  m.group_table = group_row_table;
  m.group_table_size = group_row_table_size;
  m.group_sizes = group_sizes;

  als::StackedRule rule;
  // Quantification works on single observations, which a J x J factor no longer holds, so the rows
  // stay whole.
  rule.rows = als::DataRows::full;
  // A pseudo-inverse of x'x exists even when free columns are collinear, where left division would
  // meet a singular matrix.
  rule.weights = als::WeightRule::pseudo_inverse;
  rule.after = als::AfterWeights::quantify;
  als::run_stacked_als_on(m, group_rows, rule, {scores, criterion, residual_ss, iterations, improvement},
                          scratch);
}

}  // namespace velmora::basic
