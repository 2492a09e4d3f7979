// Entry point of engine_comparison: `test_dif`, pairwise differences of the
// bootstrap series of a fit index between the models of one shared chain.
//
// Arguments:
// - `replicates`: EST x M doubles, column-major, column m the series of the
//   m-th compared model.
// - `size`: {EST, M} as 32-bit integers.
// - `table`: D = M (M - 1) / 2 rows by COMPARISON_TABLE_COLUMNS doubles,
//   column-major (row j, column i at offset i * D + j), the caller's zeros.
//   Rows are the pairs (a, b), a < b, in the order (1,2), (1,3), .., (M-1,M):
//   [a, b, mean of x_a - x_b, its standard deviation (divisor EST - 1), 0,
//    2.5% order statistic, 97.5% order statistic of the difference series].
// With EST < 1 or M < 2 nothing is written.
#pragma once

#include "velmora/api/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TEST_DIF_ARGUMENTS = 3,
  COMPARISON_TABLE_COLUMNS = 7
};

typedef void test_dif_t(const double* replicates, const int32_t* size, double* table);
typedef test_dif_t* test_dif_fn;

VELMORA_ENGINE_EXPORT test_dif_t test_dif;

// Doubles of the comparison table for M models.
static inline int64_t comparison_table_count(int64_t models) {
  return models * (models - 1) / 2 * COMPARISON_TABLE_COLUMNS;
}

#ifdef __cplusplus
}
#endif

#define TEST_DIF_SYMBOL "test_dif"
