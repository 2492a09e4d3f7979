// Column z-scores of listed rows of the data (a bootstrap draw), formed from
// the data itself instead of from a gathered copy: the moments read each
// listed row whole from the data stored by rows, the scaled values are read
// the same way (at SSE2 width, column by column from the data stored by
// columns), and only the z-scores are written.
#pragma once

#include <cstdint>

namespace velmora::runtime {

// The data: ncols columns, row r (1-based) at z + (r - 1) + j * ldz by
// columns and at zt + (r - 1) * ldt + j by rows. For i < count and
// j < ncols, with x(i, j) the value of row list[i] in column j:
//   out[i + j * ldo] := ((x(i, j) - mean_j) / sd_j) / divisor (not divided
//   when divisor is 1), and plain[i + j * ldp] := the undivided value when
//   plain is not null,
// mean_j and sd_j the moments of column j over the listed rows in list
// order: bit for bit the values of zscore_block_into on the gathered rows.
void zscore_listed_rows(const double* z, int64_t ldz, const double* zt, int64_t ldt, const int32_t* list,
                        int64_t count, int64_t ncols, double* out, int64_t ldo, double divisor, double* plain,
                        int64_t ldp);

// out[i + j * ldo] := x(i, j) for i < count and j < ncols: the listed rows
// themselves, gathered from the data stored by rows.
void gather_listed_rows(const double* zt, int64_t ldt, const int32_t* list, int64_t count, int64_t ncols,
                        double* out, int64_t ldo);

// Whether the z-scores of a draw from data of `rows` x `cols` values are
// best formed from the listed rows: each drawn row is read three times at
// random, which pays while the data stays in the core's own cache; past
// it, one gather into a copy read in order costs less.
bool listed_rows_pay(int64_t rows, int64_t cols);

}  // namespace velmora::runtime
