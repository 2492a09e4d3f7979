// Out-of-bag prediction errors from the out-of-bag rows' J x J products in
// place of the rows. With X_b the rows of one block (a group), standardised
// as the errors read them, its products G_b = X_b'X_b and column sums
// u_b = 1'X_b give every score's moments and every error's sum of squares:
// a score on the block's rows is (X_b w - mean) d, so an error, an observed
// column less its prediction, is X_b m + c for a J-vector m and a constant
// c, and its squared sum m'G_b m + 2 c u_b'm + n_b c^2. No row is formed;
// the cost is a few J x J passes per variable, whatever the row count.
//
// The products give the definitions of the rows' errors, not their bits:
// the sums are taken in another order, and a score whose mean the rows'
// rounding leaves a little off 0 keeps that mean here only as far as the
// column sums hold it.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::runtime {

// One block of out-of-bag rows and the model's terms on them. S scores and
// Q variables (the indicators and components whose errors are summed):
//   score s on the block's rows  (X_b weights[:, s] - mean_s) d_s
//   error of variable q          X_b observed[:, q] + sum_s F_s scores[s, q]
// Scores are standardised over the rows of every block together (mean_s
// and d_s, OobScoreScaling); a score whose weights are 0 on a block is its
// constant -mean_s d_s there.
struct OobProductBlock {
  const double* gram = nullptr;         // J x J, X_b'X_b, column stride ld_gram
  int64_t ld_gram = 0;
  const double* column_sums = nullptr;  // J, 1'X_b; null: zeros
  double rows = 0.0;                    // n_b
  const double* weights = nullptr;      // J x S, column stride ld_weights
  int64_t ld_weights = 0;
  const double* observed = nullptr;     // J x Q, column stride ld_observed
  int64_t ld_observed = 0;
  const double* scores = nullptr;       // S x Q, column stride ld_scores
  int64_t ld_scores = 0;
};

// How a score column is standardised over all n rows: about its mean or
// about 0, to a sum of squares of 1 (unit length) or to a mean square of 1
// (z-scores).
struct OobScoreScaling {
  bool centred = true;
  bool unit_length = true;
};

// Working memory, kept from sample to sample.
struct OobProductWork {
  std::vector<double> mean, factor, m, gm;
};

// errors[q] (q < Q) = the sum over the blocks, in block order, of variable
// q's squared errors on the block's rows. False, errors unset, where the
// products cannot stand in for the rows: no rows at all, a score's sum of
// squares (about its mean when centred) not above 0, or a value that is not
// finite (a product, a sum, a result); the caller then takes the rows.
// A block's squared sum that rounding leaves below 0 counts as 0.
bool oob_product_errors(const OobProductBlock* blocks, int32_t block_count, int64_t J, int64_t S, int64_t Q,
                        OobScoreScaling scaling, double* errors, OobProductWork& work);

}  // namespace velmora::runtime
