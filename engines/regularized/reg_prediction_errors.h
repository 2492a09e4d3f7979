// Out-of-bag prediction errors of one bootstrap sample: the sample's
// estimates applied to the rows its draw left out.
#pragma once

#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>
#include <velmora/runtime/bootstrap/oob_product_errors.h>

namespace velmora::regularized {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

// Working arrays kept from sample to sample.
struct RegOobScratch {
  ArrayHolder<double> Zg, Wg, Fg;
  std::vector<double> errors;  // squared-error sum of every variable
  // The products a chunk of rows at a time: the identity of order J+P, the
  // group's rows of A, the columns [Z_g | F_g] and F_g read in place, and
  // one group's sums.
  ArrayHolder<double> identity, Ag;
  std::vector<const double*> columns, score_columns;
  std::vector<double> group_errors;
  std::vector<int64_t> starts;  // each group's first out-of-bag row
  // The errors from the out-of-bag rows' products: the identity's J rows,
  // one group's score terms, and rows formed from the counts where the
  // products do not serve a sample whose draw left its rows unwritten.
  runtime::OobProductWork product_work;
  std::vector<double> observed_terms, score_terms;
  ArrayHolder<double> formed_rows;
};

// oob n x J*C: the out-of-bag rows stacked group after group, each group's
// block its z-scores divided by sqrt(n_g); W J*C x P*C, A P*C x (J+P) the
// sample's estimates. Per group, the scores of its rows are brought to
// length 1 column by column (a column of length 0 stays 0) and its rows'
// squared residuals [z - f C_g, f - f B_g] are summed per variable; each
// error is the mean over its variables of those sums divided by C. A group
// without out-of-bag rows adds 0 and still counts in C; no rows give 0.
// group_counts (group_count of them), when given, are the groups' numbers of
// rows as the draw stacked them, each group's block zero outside its rows:
// only those rows are searched for the group's. Counts that do not add up
// to the rows are not read.
void reg_prediction_errors(const DynArrayF64* oob, const DynArrayF64* W, const DynArrayF64* A,
                           double J, double P, double C, double* overall, double* structural,
                           double* measurement, RegOobScratch* scratch = nullptr,
                           const double* group_counts = nullptr, int32_t group_count = 0);

// The same errors of a drawn sample from its out-of-bag rows' products
// (DrawnSample::oob_products_formed) in place of the rows, group by group.
// False, nothing set, where the products cannot serve (none formed, other
// shapes, no out-of-bag row, a score of length 0 on its group's rows, a
// value not finite): the caller takes the rows.
bool reg_prediction_errors_of_products(const runtime::DrawnSample& s, const DynArrayF64* W, const DynArrayF64* A,
                                       double J, double P, double C, double* overall, double* structural,
                                       double* measurement, RegOobScratch& scratch);

}  // namespace velmora::regularized
