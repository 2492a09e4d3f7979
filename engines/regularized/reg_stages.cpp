// engine_regularized keeps its data as plain per-group z-scores, so the
// standardising stages run engine_basic's routines without the division by
// sqrt(N_g).
#include "reg_stages.h"

#include <velmora/runtime/model/free_parameter_list.h>
#include <velmora/runtime/data/group_coding.h>
#include "mg_missing.h"
#include "mg_standardize.h"

namespace velmora::regularized {

void reg_code_groups(const DynArrayF64* G, double J, double* group_codes, int32_t* code_count,
                     double* group_sizes, int32_t* size_count, double* C, DynArrayF64* sorted_groups,
                     DynArrayF64* group_order, double* row_ranges, int32_t* row_ranges_size,
                     DynArrayF64* block_indicator) {
  runtime::code_groups(G, J, group_codes, code_count, group_sizes, size_count, C, sorted_groups,
                        group_order, row_ranges, row_ranges_size, block_indicator);
}

void reg_list_free_parameters(const DynArrayF64* A_pattern, DynArrayF64* equality_matrix,
                              double* labelled_count, double* max_label) {
  runtime::list_free_parameters(A_pattern, equality_matrix, labelled_count, max_label);
}

void reg_fill_empty_grid(DynArrayF64* grid) {
  // The set-up shapes, the test for a cross-validation and the tables all
  // see the one value an empty grid stands for.
  if (runtime::element_count(grid) > 0) return;
  runtime::resize_2d(grid, 1, 1);
  grid->data[0] = 0;
}

void reg_standardize_groups(const DynArrayF64* Z, const double* row_ranges,
                            const int32_t* row_ranges_size, double J, double C, double N,
                            DynArrayF64* Z_block) {
  basic::mg_standardize_groups(Z, row_ranges, row_ranges_size, J, C, N, Z_block,
                               basic::BlockDivisor::none);
}

void reg_prepare_missing(const DynArrayF64* Z, const double* row_ranges,
                         const int32_t* row_ranges_size, double J, const double* group_sizes,
                         double C, double N, double moption, double missing_value,
                         DynArrayF64* Z_block, DynArrayF64* Z_filled, DynArrayF64* Z_raw_block) {
  basic::mg_prepare_missing(Z, row_ranges, row_ranges_size, J, group_sizes, C, N, moption,
                            missing_value, Z_block, Z_filled, Z_raw_block, basic::BlockDivisor::none);
}

}  // namespace velmora::regularized
