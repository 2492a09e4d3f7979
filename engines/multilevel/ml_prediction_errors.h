// How well one bootstrap sample's estimates predict the rows its draw left
// out: every out-of-bag row is predicted from its own group's loadings and
// paths, and the squared errors are summed per column over all rows.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/oob_product_errors.h>

#include "ml_als_multilevel.h"

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

struct MlOobWork {
  ArrayHolder<double> F;
  std::vector<double> d;
  // The products form's: one block per group, [I | 0] and each group's
  // score coefficients [-C_g | I - B_g].
  std::vector<runtime::OobProductBlock> blocks;
  std::vector<double> observed, scores;
  runtime::OobProductWork products;
};

// X: the n out-of-bag rows (normalised, groups in order); W J x P; group
// loadings (P C) x J and paths (P C) x P, rows (g-1)P+1..gP for group g;
// counts: the rows of each of the C groups. The errors are the column sums
// of squared errors averaged over all J + P columns, over the P component
// columns and over the J indicator columns. Counts that are not whole,
// negative or do not add up to the rows of X give NaN: their rows cannot be
// told apart.
void ml_prediction_errors(const DynArrayF64* X, const DynArrayF64* W,
                          const DynArrayF64* group_loadings, const DynArrayF64* group_paths,
                          const double* counts, int32_t C, MlOobWork& work, double* overall,
                          double* structural, double* measurement);

// The same errors from the out-of-bag rows' group products (X_g'X_g and the
// column sums of X_g, X the rows as ml_prediction_errors reads them) in
// place of the rows: the same definitions, summed in another order. False,
// nothing written, where the products cannot stand in for the rows (a
// score without a positive sum of squares, a value not finite); the caller
// then forms the rows.
bool ml_prediction_errors_from_products(const MlSampleProducts& oob, const DynArrayF64* W,
                                        const DynArrayF64* group_loadings, const DynArrayF64* group_paths,
                                        int32_t C, MlOobWork& work, double* overall, double* structural,
                                        double* measurement);

}  // namespace velmora::multilevel
