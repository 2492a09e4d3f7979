/*
 * Sets up and runs three variants of the ALS fit for a model whose components may have a second
 * level. Each public routine fills one Ho2Arguments through describe, chooses a rule, and passes
 * both to run, which reads the group rows and calls the stacked ALS. describe compares NP with P1
 * to choose one or two levels, and a null level2 tells run about that choice. The matrices are
 * held by pointer, so the fit works on the caller's records, and W_full receives the weights in
 * both cases.
 */
#include "ho2_als.h"

#include <vector>

#include "mg_als_stacked.h"

namespace velmora::higher_order {

namespace als = basic::als;

namespace {

// Once describe has run, model.level2 may point to the level member of the same object. A copy
// would still refer to the original's level, so the object is passed by reference and has to
// outlive the ALS call.
struct Ho2Arguments {
  als::StackedModel model;
  als::SecondLevel level;
  const DynArrayF64* W1_pattern = nullptr;
  DynArrayF64* W1 = nullptr;
  DynArrayF64* W_full = nullptr;
  int32_t P1 = 0;
  const double* group_ranges = nullptr;
  const int32_t* group_ranges_size = nullptr;
};

// The model and patterns shared by the three routines.
void describe(Ho2Arguments& a, const DynArrayF64* Z, const DynArrayF64* W1_pattern,
              const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern, DynArrayF64* W1,
              DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V, const DynArrayF64* S,
              const DynArrayF64* equality, double J, double P1, double NP, double C, double itmax,
              double ceps, const DynArrayF64* loc_scale, const DynArrayF64* hi_loc_scale,
              const double* group_ranges, const int32_t* group_ranges_size, DynArrayF64* W_full) {
  als::StackedModel& m = a.model;
  m.Z = Z;
  m.parameter_pattern = A_pattern;
  m.A = A;
  m.V = V;
  m.L = S;
  m.equality = equality;
  m.loc_scale = loc_scale;
  m.J = als::whole(J);
  m.C = als::whole(C);
  m.itmax = itmax;
  m.ceps = ceps;
  a.group_ranges = group_ranges;
  a.group_ranges_size = group_ranges_size;
  a.P1 = als::whole(P1);
  a.W1_pattern = W1_pattern;
  a.W1 = W1;
  a.W_full = W_full;
  const int32_t P = als::whole(NP);
  // P1 = 3 with NP = 3 takes the one-level branch, and NP = 5 goes on to the second level. The
  // early return leaves level2 and W_full alone.
  if (P <= a.P1) {
    // No second-order component: V2 is the identity and the one-level ALS
    // estimates W1 itself.
    m.P = a.P1;
    m.W = W1;
    m.weight_pattern = W1_pattern;
    return;
  }
  m.P = P;
  // Sized and zeroed before the ALS sees it, so nothing left in W_full from an earlier call enters
  // the fit. With J = 6, P = 4 and C = 2 it is 12 x 8.
  als::fill(W_full, m.J * m.C, P * m.C, 0.0);
  m.W = W_full;
  a.level.W1 = W1;
  a.level.V2 = V2;
  a.level.W1_pattern = W1_pattern;
  a.level.V2_pattern = V2_pattern;
  a.level.hi_loc_scale = hi_loc_scale;
  a.level.P1 = a.P1;
  m.level2 = &a.level;
}

// rule is passed by value, so the change of the weight rule below holds for this call only.
// cross_products is null except where ho2_als_multigroup hands one on.
void run(Ho2Arguments& a, als::StackedRule rule, DynArrayF64* Gamma, double* f,
         DynArrayF64* residual_ss, double* it, double* improvement, als::StackedScratch* scratch,
         basic::MgGroupCrossProducts* cross_products = nullptr) {
  // With one level, the nonmetric ALS keeps engine_basic's pseudo-inverse
  // rule so that a model without second-order components gives the same
  // estimates in both engines.
  if (a.model.level2 == nullptr && rule.after == als::AfterWeights::quantify)
    rule.weights = als::WeightRule::pseudo_inverse;
  // The group rows live in the scratch when there is one, so a bootstrap
  // loop does not allocate them for every sample.
  std::vector<als::GroupRows> own_rows;
  std::vector<als::GroupRows>& group_rows = scratch != nullptr ? scratch->group_rows : own_rows;
  // Read again on every call, also with a scratch, because the kept vector may hold the rows of an
  // earlier sample.
  als::read_group_rows(a.group_ranges, a.group_ranges_size, a.model.C, runtime::rows(a.model.Z),
                       group_rows);
  als::run_stacked_als_on(a.model, group_rows, rule,
                          {Gamma, f, residual_ss, it, improvement, cross_products}, scratch);
  // With one level the ALS worked on W1 and W_full has not been written, so it is filled here;
  // with two levels model.W is W_full already.
  if (a.model.level2 == nullptr) als::copy_matrix(a.W1, a.W_full);
}

}  // namespace

// Leaves the data as they are: Z is const and Z_writable is not set, so the rule can ask for
// reduced rows and for rescoring after the weights.
void ho2_als_multigroup(const DynArrayF64* Z, const DynArrayF64* W1_pattern,
                        const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                        DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                        const DynArrayF64* S, const DynArrayF64* equality, double J, double P1,
                        double NP, double C, double itmax, double ceps,
                        const DynArrayF64* loc_scale, const DynArrayF64* hi_loc_scale,
                        const double* group_ranges, const int32_t* group_ranges_size,
                        DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                        DynArrayF64* residual_ss, double* it, double* improvement,
                        als::StackedScratch* scratch, basic::MgGroupCrossProducts* cross_products) {
  Ho2Arguments a;
  describe(a, Z, W1_pattern, V2_pattern, A_pattern, W1, V2, A, V, S, equality, J, P1, NP, C,
           itmax, ceps, loc_scale, hi_loc_scale, group_ranges, group_ranges_size, W_full);
  als::StackedRule rule;
  rule.rows = als::DataRows::cholesky_reduced;
  rule.weights = als::WeightRule::left_division;
  rule.after = als::AfterWeights::rescore;
  // M t' before the rows, as engine_basic forms it: a component's step then
  // costs its J x J rows times a vector, and without second-order
  // components several groups are fitted with engine_basic's sums.
  rule.target_first = true;
  rule.weights_from_cross_products = true;
  run(a, rule, Gamma, f, residual_ss, it, improvement, scratch, cross_products);
}

void ho2_als_impute(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* W1_pattern,
                    const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                    DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                    const DynArrayF64* S, const DynArrayF64* equality, double J, double P1,
                    double NP, double C, double missing_value, double itmax, double ceps,
                    const DynArrayF64* loc_scale, const DynArrayF64* hi_loc_scale,
                    const double* group_ranges, const int32_t* group_ranges_size,
                    DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                    DynArrayF64* residual_ss, double* it, double* improvement,
                    als::StackedScratch* scratch) {
  Ho2Arguments a;
  describe(a, Z, W1_pattern, V2_pattern, A_pattern, W1, V2, A, V, S, equality, J, P1, NP, C,
           itmax, ceps, loc_scale, hi_loc_scale, group_ranges, group_ranges_size, W_full);
  // describe received the same record as the read-only Z, so values the ALS writes through
  // Z_writable are also what it reads through Z.
  a.model.Z_writable = Z;
  a.model.Xb = Xb;
  a.model.missing_value = missing_value;
  als::StackedRule rule;
  // Imputing changes Z during the fit, so the rule asks for the full rows; a reduction made from
  // the first Z would not match the later values.
  rule.rows = als::DataRows::full;
  rule.weights = als::WeightRule::left_division;
  rule.after = als::AfterWeights::impute;
  run(a, rule, Gamma, f, residual_ss, it, improvement, scratch);
}

void ho2_als_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* W1_pattern,
                       const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                       DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                       const DynArrayF64* S, const DynArrayF64* Vartype,
                       const DynArrayF64* equality, double J, double P1, double NP, double C,
                       const double* group_sizes, const DynArrayF64* loc_scale,
                       const DynArrayF64* hi_loc_scale, const double* group_ranges,
                       const int32_t* group_ranges_size, double itmax, double ceps,
                       DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                       DynArrayF64* residual_ss, double* it, double* improvement,
                       als::StackedScratch* scratch) {
  Ho2Arguments a;
  describe(a, Z, W1_pattern, V2_pattern, A_pattern, W1, V2, A, V, S, equality, J, P1, NP, C,
           itmax, ceps, loc_scale, hi_loc_scale, group_ranges, group_ranges_size, W_full);
  a.model.Z_writable = Z;
  a.model.Xb = Xb;
  a.model.vartype = Vartype;
  // The same ranges also go to read_group_rows in run; here the model itself receives them, which
  // the other two routines do not need.
  a.model.group_table = group_ranges;
  a.model.group_table_size = group_ranges_size;
  a.model.group_sizes = group_sizes;
  als::StackedRule rule;
  rule.rows = als::DataRows::full;
  rule.weights = als::WeightRule::left_division;
  // run looks for this value: when NP is not above P1, it replaces the left_division chosen above
  // with pseudo_inverse.
  rule.after = als::AfterWeights::quantify;
  run(a, rule, Gamma, f, residual_ss, it, improvement, scratch);
}

}  // namespace velmora::higher_order
