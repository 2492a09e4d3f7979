// The folds of the cross-validation, prepared once before the grid loop and
// only read by its fits.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "reg_stages.h"

namespace velmora::regularized {

// Field roles of a fold record in this engine.
enum CvField : int { start_weights, start_V, test_work, train_work, train_scores, train_psi };

// The K prepared folds. Per fold and group (fold k, group g at k * C + g):
// the 0-based first row and the rows of the group in the fold's stacked
// training and test records, and the group's training rows (the divisor of
// its weight rescaling; a table of C entries per fold).
struct RegCvFolds {
  int32_t K = 0, C = 0;
  CvFoldRecords* records = nullptr;
  std::vector<int32_t> train_first, train_rows, test_first, test_rows;
  std::vector<double> train_count;

  RegCvFolds() = default;
  RegCvFolds(const RegCvFolds&) = delete;
  RegCvFolds& operator=(const RegCvFolds&) = delete;
  ~RegCvFolds() { reg_free_fold_records(&records); }

  const CvFoldRecord& fold(int32_t k) const { return (*records)[size_t(k)]; }
};

// Cuts every group of Z_block (rows in group order, group_sizes n_g) into
// K folds and prepares each: the z-scored test rows divided by the root of
// their count and the z-scored training rows, each reduced to its Cholesky
// factor when its cross-products factorise; the start weights of W_block
// rescaled so that every training score has sum of squares equal to the
// group's training rows; the training scores and Psi of those weights.
void reg_prepare_folds(const DynArrayF64* Z_block, const DynArrayF64* W_block,
                       const DynArrayF64* V_block, const DynArrayF64* S_stack, int32_t J,
                       int32_t P, int32_t C, const double* group_sizes, int32_t K,
                       RegCvFolds* folds);

}  // namespace velmora::regularized
