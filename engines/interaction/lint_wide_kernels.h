// The interaction fit's row kernels at the widths above the SSE2 baseline:
// each width's forms are compiled for it alone (lint_wide_avx2.cpp,
// lint_wide_avx512.cpp) and called only when runtime::simd_width() puts
// that width in force. Each gives the bits of its SSE2 form: a row's value
// takes the same operations in the same order at any width.
#pragma once

#include <cstdint>

namespace velmora::interaction::wide {

enum class Width { avx2, avx512 };

// t[i] for rows i < rows: the sum over e < count of c[e][offset + i] *
// k[e * k_step] in column order, starting from the first product
// (start 0), from t[i] (1) or from +0.0 (2).
template <Width>
void combine_columns(const double* const* c, const double* k, int32_t k_step, int32_t count,
                     int32_t offset, int32_t rows, double* t, int start);

// The weight step's omega and rho of rows i < rows (nr 2 or 3), as
// chunk_omega_rho in lint_als_weights.cpp forms them: g[l] + offset the
// partner scores (1 <= l < nr), q the omega coefficients (nr x nr),
// targets + k * ld the target sums of each bit k of `any`; both masked to
// +0.0 where omega > 0 fails, then taken times the rows' weights w (from
// row 0 of the range) unless w is null. Returns whether omega > 0 held on
// every row.
template <Width>
bool omega_rho(int32_t nr, int any, const double* const* g, int32_t offset, const double* q,
               const double* targets, int32_t ld, int32_t rows, double* om, double* rh, const double* w);

// The weight step's lane sums of an even count of rows, as the SSE2 block
// sums in lint_als_weights.cpp add them: x[a] the nq weight columns (masked),
// om and rh the masked omega and rho, lanes[2 e + lane] (lane 0 the even
// rows, 1 the odd) over the triangle of (om x_a) x_b (a <= b) in row order,
// then the nq sums of rho x_b. nq at most 8.
template <Width>
void normal_lane_sums(const double* const* x, int32_t nq, const double* om, const double* rh,
                      int32_t rows, double* lanes);

// The same sums of rows weighted by draw counts in eight lanes,
// lanes[8 e + (i & 7)], as eight_lane_sums in lint_eight_lanes.inc adds
// them (any count of rows, the first in lane 0); nq at most 8.
template <Width>
void eight_lane_normal_sums(const double* const* x, int32_t nq, const double* om, const double* rh,
                            int32_t rows, double* lanes);

// lanes[8 b + (i & 7)] += c[b][i] t[i] for the count columns c over rows
// i < rows, as eight_lane_column_sums in lint_eight_lanes.inc adds them;
// with wt (not null) t[i] times wt[i].
template <Width>
void eight_lane_products(const double* t, const double* const* c, int32_t count, int32_t rows, double* lanes,
                         const double* wt);

// lanes[2 b + (n & 1)] += c[b][n] t[n] over rows n0 .. n1 - 1 (n0 even)
// for the groups * (lanes per vector / 2) columns c, each lane in row
// order: the sums of the SSE2 form in lint_term_products.cpp.
template <Width>
void shared_lane_sums(const double* t, const double* const* c, int32_t groups, int32_t n0, int32_t n1,
                      double* lanes);

// t[c][i] := fa[c][i] fb[c][i] for the count (at most 4) terms and rows
// i < rows, lanes[8 c + (i & 7)] += t[c][i] w[i]: the sums of
// weighted_term_products in lint_term_products.cpp.
template <Width>
void weighted_term_products(int32_t count, const double* const* fa, const double* const* fb, int32_t rows,
                            double* const* t, double* lanes, const double* w);

// f[i] := f[i] / s, each quotient correctly rounded.
template <Width>
void divide_column(double* f, int32_t N, double s);

// lanes[i & 7] += ((x[i] - c) (x[i] - c)) w[i], as eight_lane_squares_of
// in lint_eight_lanes.inc adds them.
template <Width>
void eight_lane_squares(const double* x, double c, const double* w, int32_t rows, double* lanes);

// t[i] := t[i] - mean.
template <Width>
void centre_column(double* t, int32_t N, double mean);

}  // namespace velmora::interaction::wide
