// The stages of engine_regularized that engine_interaction links as well:
// group coding, the equality-averaging matrix, the per-group standardisation
// and the missing-data preparation of the observed sample, the lasso, and the
// fold records, set difference and first minimum of the cross-validation.
// Their data are per-group z-scores with the population deviation: every
// column of a group block has mean 0 and sum of squares N_g.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/stats/lasso.h>

namespace velmora::regularized {

using runtime::DynArrayF64;

// The distinct codes of G (N x 1) in ascending order become groups 1 .. C,
// NaN codes one last group. Outputs: codes and sizes (tables of 100) with
// their counts, C, the sorted codes, the order (1-based rows of G in group
// order), the row ranges (C x 2, first rows then last rows) with their size
// {C, 2}, and the N x J*C indicator of the group blocks. With 100 or more
// groups the row ranges keep the size {0, 0} and the indicator 0 x 0, and
// the caller refuses the run.
void reg_code_groups(const DynArrayF64* G, double J, double* group_codes, int32_t* code_count,
                     double* group_sizes, int32_t* size_count, double* C, DynArrayF64* sorted_groups,
                     DynArrayF64* group_order, double* row_ranges, int32_t* row_ranges_size,
                     DynArrayF64* block_indicator);

// The k x k matrix that gives every labelled cell of A_pattern (>= 1, not
// 99) the mean of the cells with its label and keeps every other free cell,
// over the free cells in column-major order; the number of labelled cells
// and the largest label (0 when there is none). Only labels that occur are
// visited.
void reg_list_free_parameters(const DynArrayF64* A_pattern, DynArrayF64* equality_matrix,
                              double* labelled_count, double* max_label);

// Z (N x J, rows in group order) to Z_block (N x J*C): per group the column
// z-scores, a standard deviation of 0 taken as 1.
void reg_standardize_groups(const DynArrayF64* Z, const double* row_ranges,
                            const int32_t* row_ranges_size, double J, double C, double N,
                            DynArrayF64* Z_block);

// Missing cells (equal to missing_value, or NaN under a NaN code) take the
// mean of the observed cells of their group and indicator; then each group
// column becomes z-scores over N_g, a standard deviation of 0 taken as 1.
// Z_filled is the mean-substituted data (N x J); with moption 3 Z_raw_block
// holds Z's cells unchanged in the group block layout, else it is 0 x 0.
void reg_prepare_missing(const DynArrayF64* Z, const double* row_ranges,
                         const int32_t* row_ranges_size, double J, const double* group_sizes,
                         double C, double N, double moption, double missing_value,
                         DynArrayF64* Z_block, DynArrayF64* Z_filled, DynArrayF64* Z_raw_block);

// The runtime's lasso, under the name the estimation stages use.
inline void reg_solve_lasso(const DynArrayF64* y, const DynArrayF64* X, double lambda, DynArrayF64* b,
                            runtime::LassoWork* work = nullptr) {
  runtime::solve_lasso(y, X, lambda, b, work);
}

// A penalty grid without any value becomes the 1 x 1 grid {0}.
void reg_fill_empty_grid(DynArrayF64* grid);

// ---- fold records ------------------------------------------------------------

// The prepared data of one cross-validation fold: six 2-D arrays whose roles
// the user of the record sets (here the start weights, the start V, the test
// and training working data, the training scores and the training Psi).
struct CvFoldRecord {
  runtime::ArrayHolder<double> fields[6];
};
using CvFoldRecords = std::vector<CvFoldRecord>;

// Records from .. to-1 (0-based) become six empty 0 x 0 arrays; the array
// grows to hold them. Nothing when from >= to.
void reg_init_fold_records(CvFoldRecords* folds, int32_t from, int32_t to);
// Releases the six arrays of the record and nulls them.
void reg_free_fold_record(CvFoldRecord* record);
// Releases every record and the array, and nulls the pointer; nothing when null.
void reg_free_fold_records(CvFoldRecords** folds);
// The array becomes K records (K the first size entry of size_source, 0 when
// negative): records past K are released, new ones created, and field f of
// every record becomes a copy of template f, its size included.
void reg_replicate_fold_record(const DynArrayF64* t1, const DynArrayF64* t2, const DynArrayF64* t3,
                               const DynArrayF64* t4, const DynArrayF64* t5, const DynArrayF64* t6,
                               const DynArrayF64* size_source, CvFoldRecords* folds);

// Test rows of fold k (0-based) of n rows in K folds: floor(k n / K) + 1 to
// floor((k + 1) n / K), 1-based and inclusive, the product taken before the
// division; empty when first > last. Both cross-validations cut their folds so.
struct CvTestBlock {
  double first = 0, last = 0;
  double rows() const { return last >= first ? last - first + 1 : 0; }
};
CvTestBlock reg_test_block(int32_t k, double n, double K);

// ---- set difference and first minimum ----------------------------------------

// Two values are equal when |x - y| < spacing(|y| / 2) (nothing is equal to
// a NaN or, by this test, to an infinity), or when both are infinite with
// the same sign.
bool reg_values_equal(double x, double y);
// x(index) (1-based); index moves to the last element of the run of values
// equal to it that starts there.
double reg_skip_equal_run(int32_t* index, const DynArrayF64* x);
// c (1 x nc) = the values of a not in b (both ascending, NaN last), each run
// of equal values reported once; ia their 1-based first positions in a.
// count is set to 0.
void reg_set_difference(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* c, runtime::DynArrayI32* ia,
                        int32_t* count);
// The first smallest element of x (n >= 1) and its 1-based position, NaN
// skipped; (NaN, 1) when every element is NaN.
void reg_min_with_index(const DynArrayF64* x, double* value, int32_t* index);

}  // namespace velmora::regularized
