// Alternating least squares of a one-group model with continuous
// indicators: weights, loadings and path coefficients that minimise the
// squared residual of [Z, F] - F A with every score F = Z W of unit length.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_group_cross_products.h"

namespace velmora::basic {

namespace als {
class StackedScratch;  // mg_als_stacked.h
}

using runtime::DynArrayF64;

// Z N x J (unit-length columns); weight pattern J x P (99 = free);
// parameter pattern P x (J+P) (>= 1 free or labelled); W J x P and
// A = [C, B] P x (J+P) in/out; V = [I_J, W] J x (J+P) in/out; L the
// (J+P) x (J+P) identity; T the equality matrix of the parameter pattern;
// loc_scale 1 x P (0 or the sign-fixing indicator). Outputs: scores = Z W
// (N x P), the criterion, residual_ss 1 x (J+P), iterations, improvement.
// A null `scores` leaves the scores out, for a caller that needs only their
// cross-products and takes them from Z'Z.
void mg_als_single_group(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                         const DynArrayF64* parameter_pattern, DynArrayF64* W, DynArrayF64* A,
                         DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* T, double J,
                         double P, double itmax, double ceps, const DynArrayF64* loc_scale,
                         DynArrayF64* scores, double* criterion, DynArrayF64* residual_ss,
                         double* iterations, double* improvement,
                         MgGroupCrossProducts* cross_products = nullptr,
                         als::StackedScratch* scratch = nullptr);

namespace detail {
// The same estimation with the Cholesky reduction of Z'Z switched off when
// `reduce` is false, so that the two paths can be compared.
void mg_als_single_group_rows(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                              const DynArrayF64* parameter_pattern, DynArrayF64* W,
                              DynArrayF64* A, DynArrayF64* V, const DynArrayF64* L,
                              const DynArrayF64* T, double J, double P, double itmax,
                              double ceps, const DynArrayF64* loc_scale, DynArrayF64* scores,
                              double* criterion, DynArrayF64* residual_ss, double* iterations,
                              double* improvement, bool reduce,
                              MgGroupCrossProducts* cross_products = nullptr,
                              als::StackedScratch* scratch = nullptr);
}  // namespace detail

}  // namespace velmora::basic
