// The out-of-bag rows of a multilevel sample that is not stored, given by
// each group's products in place of the rows: the rows of count 0 summed
// group by group about one centre near the whole set's mean, each group's
// X_g'X_g and column sums of X_g then scaled by the whole set's unit-length
// scaling, as the rows' errors read them (ml_prediction_errors). The
// scaling is kept, so that the rows can still be formed for a sample whose
// products cannot stand in for them.
#pragma once

#include <cstdint>

#include "ml_bootstrap_draw.h"

namespace velmora::multilevel {

// Sums sample.oob_products from the draw's out-of-bag rows (groups in
// order, their counts in sample.oob_group_counts) and keeps their scaling
// in scratch. False when a sum is not finite or the set finds no centre
// that keeps its digits; nothing is then formed.
bool ml_oob_products_from_counts(const MlRowData& d, int64_t J, int32_t groups, MlDrawScratch& scratch,
                                 MlDrawnSample& sample);

// The out-of-bag rows the products stood in for, standardised into
// sample.oob_z by the scaling ml_oob_products_from_counts kept.
void ml_form_oob_rows(int64_t J, MlDrawScratch& scratch, MlDrawnSample& sample);

}  // namespace velmora::multilevel
