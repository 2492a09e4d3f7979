// GFI and SRMR of a bootstrap sample of several groups from the
// cross-products its estimation summed, group after group: no product over
// the sample's rows.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_fit.h"
#include "mg_group_cross_products.h"
#include "mg_sample_scratch.h"

namespace velmora::basic {

// Whether `given` holds Z_g'Z_g of every one of the C groups over exactly
// the rows of the group's range (row_ranges: C first rows then C last rows,
// 1-based, their row count in row_range_size[0]).
bool mg_cross_products_cover_groups(const MgGroupCrossProducts& given, int32_t J, int32_t C,
                                    const double* row_ranges, const int32_t* row_range_size);

// GFI and SRMR as mg_fit_gfi_srmr gives them, from the moments of each group:
// S_g = Z_g'Z_g (divided by the group's rows under MgMomentDivisor::group_rows),
// F_g'F_g = W_g'S_g W_g and S_g W_g, taken by mg_fit_gfi_srmr_from_moments;
// the unweighted means over groups. W J*C x P*C block-diagonal, A P*C x (>= J)
// (its first J columns the loadings); the residual blocks follow the weight
// mask of the first group, as in the row form. When score_products is given it
// receives every F_g'F_g on its diagonal block (P*C x P*C, 0 elsewhere). The
// caller checks `given` with mg_cross_products_cover_groups first.
void mg_fit_gfi_srmr_of_groups(const MgGroupCrossProducts& given, const DynArrayF64* W,
                               const DynArrayF64* A, int32_t J, int32_t P, int32_t C,
                               MgMomentDivisor divisor, double* GFI, double* SRMR,
                               MgFitScratch& scratch, DynArrayF64* score_products = nullptr);

// An observed sample's GFI, SRMR and residual correlations (J*C x J, group
// g in rows (g-1)J+1..gJ) from the same moments, no pass over its rows:
// E_g'E_g = S_g - S_g W_g C_g - (S_g W_g C_g)' + C_g'(F_g'F_g)C_g. F_g'F_g
// are the diagonal blocks of score_products (undivided; null: W_g'S_g W_g).
// False, with nothing written, where an indicator's residual sum of squares
// is below 1/64 of its own (the difference would lose the digits the
// residual keeps; a component of one indicator has a zero residual) or a
// moment is not finite: the rows then give them. The caller checks `given`
// with mg_cross_products_cover_groups first.
bool mg_observed_fit_of_groups(const MgGroupCrossProducts& given, const DynArrayF64* W,
                               const DynArrayF64* A, int32_t J, int32_t P, int32_t C,
                               MgMomentDivisor divisor, const DynArrayF64* score_products,
                               double* GFI, double* SRMR, DynArrayF64* residual_corr,
                               MgFitScratch& scratch);

}  // namespace velmora::basic
