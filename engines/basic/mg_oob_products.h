// Out-of-bag prediction errors of a drawn sample from its out-of-bag rows'
// J x J products (DrawnSample::oob_products_formed), with the definitions
// mg_prediction_errors_by_group gives them on the rows: the scores Z W
// standardised over all out-of-bag rows (each group's score column the
// group's own weights on its rows, 0 on the others'), to unit length; each
// variable's squared errors of V L - F A summed, every error the mean over
// its variables of those sums divided by C. No out-of-bag row is formed.
//
// Which out-of-bag path a sample of engine_basic, higher-order or
// regularized takes:
// - the products: a drawn sample (not stored, not reused) whose counts form
//   holds, continuous indicators, no missing cells filled (moption 0 or 1);
// - the rows, formed from the counts: such a sample where the products
//   cannot serve (a score's w'Sw not above 0, a value not finite);
// - the rows the draw writes: every sample on the gathered path (rows
//   outside their group, sums that are not finite or never settle), store
//   mode and its replays (the stored rows), nominal or ordinal indicators
//   (their quantified values, mg_oob_quantified.h), filled missing cells
//   (engine_basic's of one group formed from the counts a block at a time).
// Store mode keeps the rows so that a replay, which has only the stored
// rows, gives its chain head's series bit for bit.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

// Whether a pass of these options may take its out-of-bag errors from the
// products (continuous indicators, no missing cells filled).
inline bool mg_oob_products_serve(double nonmetric, double moption) { return nonmetric == 0 && moption <= 1; }

// The errors as above; W J*C x P*C, A P*C x (J+P), L C*(J+P) x (J+P) as
// mg_prediction_errors takes them. False, nothing set, where the products
// cannot serve (none formed, other shapes, no out-of-bag row,
// runtime::oob_product_errors refuses): the caller takes the rows.
bool mg_prediction_errors_of_products(const runtime::DrawnSample& s, const runtime::DynArrayF64* W,
                                      const runtime::DynArrayF64* A, const runtime::DynArrayF64* L, double J,
                                      double P, double C, double* overall, double* structural,
                                      double* measurement, MgOobScratch& scratch);

// The out-of-bag unit-length rows of every group of a sample in its counts
// form into `out` (n_oob x J*C, each group's rows in its block, zeros
// elsewhere), as write_counts_rows forms them: for the samples whose
// products do not serve.
void mg_counts_out_of_bag_rows_of_groups(const runtime::DrawnSample& s, const double* by_rows,
                                         runtime::DynArrayF64* out);

}  // namespace velmora::basic
