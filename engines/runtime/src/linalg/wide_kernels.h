// The hot kernels at the widths above the SSE2 baseline, each compiled for
// its width alone (see CMakeLists.txt) and called only when the processor
// has it. Each gives the bits of its SSE2 form: the lanes hold independent
// sums, each summed in the baseline's order, every product rounded before it
// is added and every quotient a division.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::runtime::wide {

// to[i] := (from[i] - mean) / sd.
void scale_column_avx2(const double* from, int64_t m, double mean, double sd, double* to);
void scale_column_avx512(const double* from, int64_t m, double mean, double sd, double* to);

// As scale_column, each quotient then divided by `divisor`; the undivided
// quotients also into `plain` when it is not null.
void scale_column_divided_avx2(const double* from, int64_t m, double mean, double sd, double divisor,
                               double* to, double* plain);
void scale_column_divided_avx512(const double* from, int64_t m, double mean, double sd, double divisor,
                                 double* to, double* plain);

// The rescaled sums of squared deviations of 4 (avx2) or 8 (avx512)
// columns v[q][0..m-1] about mean[q], continuing from scale[q] and ssq[q]
// (see deviation_row.h).
void deviation_sums4_avx2(const double* const* v, int64_t m, const double* mean, double* scale, double* ssq);
void deviation_sums8_avx512(const double* const* v, int64_t m, const double* mean, double* scale,
                            double* ssq);

// t(r, jj) += a(r, l) * b(l, jj) for l = 0..len-1 in order, over a tile of
// R rows by 4 columns stored column-major at t (R = 4 for avx2, 8 for
// avx512). The R rows of step l lie together at a + l * a_step; column jj
// of step l is at b[b_step l + jj].
void tile_sums4_avx2(double* t, const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
                     int len);
void tile_sums8_avx512(double* t, const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
                       int len);

// The tiles of a Gram matrix read in place, t(r, jj) := sum over l of
// a(r, l) * b(l, jj), in order and from +0.0: the R rows of step l at
// a + l * ld, its four columns at b + l * ld (rows of one matrix, so one
// step moves both). R = 4, 8 or 12, t column-major (t[jj R + r]).
void gram_tile4_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
void gram_tile8_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
void gram_tile12_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
// The same at AVX-512, R = 8, 16, 20 or 24 (20: two vectors and a half
// one, for rows that end four past a multiple of eight).
void gram_tile8_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
void gram_tile16_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
void gram_tile20_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);
void gram_tile24_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len);

// s[q] := v[q][0] + v[q][1] + ... + v[q][m-1], left to right, for eight
// columns (m >= 1).
void column_sums8_avx512(const double* const* v, int64_t m, double* s);

// dst[8 l + r] := src[r][l] for l < len: eight contiguous rows packed
// step by step.
void pack_rows8_avx512(const double* const* src, int len, double* dst);

// The listed rows' z-scores (see listed_zscores.cpp), kListedColumns
// columns at most at once: the columns' sums over the rows of zt (row r at
// zt + (r - 1) ldt) in list order, their rescaled squared deviations about
// mean, continuing from scale and ssq, and the rows scaled into columns.
constexpr int64_t kListedColumns = 32;
void listed_column_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n, double* s);
void listed_column_sums_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                               double* s);
void listed_deviation_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                                const double* mean, double* scale, double* ssq);
void listed_deviation_sums_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                                  const double* mean, double* scale, double* ssq);
// The listed rows' values of columns 0..n-1 of zt scaled, (x - mean[j]) /
// sd[j] then divided by `divisor` unless it is 1, into out[k + j ldo] (and
// undivided into plain[k + j ldp] when it is not null).
void scale_listed_rows_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                            const double* mean, const double* sd, double divisor, double* out, int64_t ldo,
                            double* plain, int64_t ldp);
void scale_listed_rows_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                              const double* mean, const double* sd, double divisor, double* out, int64_t ldo,
                              double* plain, int64_t ldp);

// The counts form's row loop (see bootstrap/centred_moments.cpp) over
// columns 0..n-1 of the m rows at x[i], weight w[i], root r[i]: y = x -
// centre, sums += w y, squares += (w y) y, in row order; with `out`, r y
// into out[i ldo + j], and +0.0 into the columns from n up to n rounded up
// to the lanes (ldo must leave room for them). w null: every weight and
// root is 1 (r not read), the same bits as ones would give.
void weighted_rows_avx2(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
                        int64_t n, double* sums, double* squares, double* out, int64_t ldo);
void weighted_rows_avx512(const double* const* x, const double* w, const double* r, int64_t m,
                          const double* centre, int64_t n, double* sums, double* squares, double* out, int64_t ldo);

// The listed rows scaled into columns: to[j ldo + i] := ((x - centre[j]) -
// offsets[j]) coefficients[j] for the i-th listed row x, data row rows[i] +
// shift at by_rows + row ld, columns 0..n-1.
void scaled_rows_avx2(const double* by_rows, int64_t ld, int64_t n, const int32_t* rows, int64_t shift,
                      int64_t count, const double* centre, const double* offsets, const double* coefficients,
                      double* to, int64_t ldo);
void scaled_rows_avx512(const double* by_rows, int64_t ld, int64_t n, const int32_t* rows, int64_t shift,
                        int64_t count, const double* centre, const double* offsets, const double* coefficients,
                        double* to, int64_t ldo);

// s[q] += (x[q][r] - y[q][r])^2 for r = 0..m-1 in order, for q < n (see
// stats/reductions.h add_squared_differences).
void add_squared_differences_avx2(const double* const* x, const double* const* y, int64_t n, int64_t m, double* s);
void add_squared_differences_avx512(const double* const* x, const double* const* y, int64_t n, int64_t m,
                                    double* s);

// The squared errors of squared_error_sums (linalg/product_nonzero.h) of at
// most 4 (avx2) or 8 (avx512) columns, each given by its nonzero terms: the
// terms of column q of P are pa[t] times py[t] for t = pf[q] .. pf[q + 1] - 1,
// those of Q the same of qa, qy, qf. s[q] continues the column's sum.
void squared_error_sums_avx2(const double* const* pa, const double* py, const int* pf, const double* const* qa,
                             const double* qy, const int* qf, int cols, int64_t n, double* s);
void squared_error_sums_avx512(const double* const* pa, const double* py, const int* pf, const double* const* qa,
                               const double* qy, const int* qf, int cols, int64_t n, double* s);

// The same sums with column q of P the column a[q] itself (B the identity).
void column_error_sums_avx2(const double* const* a, const double* const* qa, const double* qy, const int* qf,
                            int cols, int64_t n, double* s);
void column_error_sums_avx512(const double* const* a, const double* const* qa, const double* qy, const int* qf,
                              int cols, int64_t n, double* s);

// Whether every value of a[0..n-1] is finite.
bool all_finite_avx2(const double* a, int64_t n);

// The random stream's uniforms of the first 4k of `pairs` word pairs at w
// (tempered, the first word's high 27 bits and the second's 26, on the grid
// of 2^-53, zeros included) into out; returns 4k. Exact: the bits of the
// baseline's form. Serves the AVX-512 width too.
int64_t uniforms_of_words_avx2(const uint32_t* w, int64_t pairs, double* out);
// The word pairs at w, of `pairs`, a whole 4 at a time, before the first 4
// that hold a pair whose uniform is 0: 4k, every pair before it nonzero.
int64_t nonzero_word_pairs_avx2(const uint32_t* w, int64_t pairs);
// The MT19937 block's words k = from, from + 8, ... while k + 8 <= to, each
// from words k, k + 1 and k + far, in place; the k it stopped at. Eight
// neighbours never read one another's new value where far > 7 or far < -7.
int twist_words_avx2(uint32_t* mt, int from, int to, int far);
// The same sixteen words at a time (far > 15 or far < -15), and the word
// pairs 8 at a time.
int twist_words_avx512(uint32_t* mt, int from, int to, int far);
int64_t nonzero_word_pairs_avx512(const uint32_t* w, int64_t pairs);
bool all_finite_avx512(const double* a, int64_t n);

// p[i] := p[i] + a[t][i] * y[t] for t = 0..n-1 in order, for i < m; p[i]
// starts at +0.0 when `started` is false.
void add_terms_avx2(const double* const* a, const double* y, int n, int64_t m, bool started, double* p);
void add_terms_avx512(const double* const* a, const double* y, int n, int64_t m, bool started, double* p);

}  // namespace velmora::runtime::wide
