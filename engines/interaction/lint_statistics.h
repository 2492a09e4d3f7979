// Statistics of the interaction model: out-of-bag prediction errors,
// structural variance inflation factors, the incidence table of the
// product terms, and GFI with SRMR. The structural variables are the P
// components followed by the product terms in pair-list order.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/oob_product_errors.h>

namespace velmora::interaction {

using runtime::DynArrayF64;

// Working arrays of the out-of-bag errors, kept from sample to sample.
struct LintOobScratch {
  runtime::ArrayHolder<double> F0, F, T, X, pred;
  std::vector<const double*> columns;  // indicator and score columns, read in place
  std::vector<double> errors;          // squared-error sum of each variable
  // The products form's: [I | 0] and the scores' coefficients [-A_C | I - A_B].
  std::vector<double> observed, scores;
  runtime::OobProductWork products;
};

// Mean squared errors with which W (J x P) and A ((P+I) x (J+P+I)) predict
// the n out-of-bag rows Zoob (n x J): over every column (OPE), the
// structural columns (OPEs) and the indicators (OPEm). The scores of the
// out-of-bag rows are z-scored before the product terms are formed.
// rows_finite: the caller found every value of Zoob finite as it formed
// them, so they are not tested again.
void lint_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                            double J, const DynArrayF64* pairs, double n, double* OPE,
                            double* OPEs, double* OPEm, LintOobScratch* scratch = nullptr,
                            bool rows_finite = false);

// The same errors of a model without product terms (A P x (J+P)) from the
// n out-of-bag rows' z-score products in place of the rows: gram J x J,
// Z'Z, and column_sums J, 1'Z. The same definitions (each score z-scored
// over the rows), the sums taken in another order. False, nothing written,
// where the products cannot stand in for the rows: a score whose sum of
// squared deviations is not above 0, a value not finite, other shapes; the
// caller then takes the rows.
bool lint_prediction_errors_from_products(const double* gram, const double* column_sums, const DynArrayF64* W,
                                          const DynArrayF64* A, double n, double* OPE, double* OPEs,
                                          double* OPEm, LintOobScratch& scratch);

// out rows x cols: element (r, c) is TSS / RSS of predictor r regressed,
// without intercept, on the other predictors of equation c (the rows with a
// nonzero path pattern entry in column c); NaN where there is none and in
// every equation of fewer than two predictors.
void lint_vif_structural(const DynArrayF64* X, const DynArrayF64* path_pattern, double rows,
                         double cols, DynArrayF64* out);

// out P x (P+I): the identity beside, for term k, the number of the other
// member in the rows of its members (a square term names its own component).
void lint_interaction_incidence(const DynArrayF64* pairs, double P, DynArrayF64* out);

// GFI, SRMR and the residual correlations of the measurement model, with
// the sample matrices divided by the rows of each group: engine_basic's
// routine on the data divided by the square root of each group's rows.
void lint_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double J,
                       double P, double G, const double* group_table,
                       const int32_t* group_table_size, double* GFI, double* SRMR,
                       DynArrayF64* residual_corr);

}  // namespace velmora::interaction
