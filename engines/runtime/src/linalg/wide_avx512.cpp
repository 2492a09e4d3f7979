// The AVX-512 forms of the hot kernels; this file alone is compiled with
// -mavx512f -mno-fma. It includes nothing that could leave an inline copy
// compiled for this width to another file.
// GCC 12 takes the unused pass-through operand of its unpack and shuffle
// intrinsics for an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "stats/deviation_row.h"
#include "stats/listed_rows.h"
#include "linalg/wide_kernels.h"

namespace velmora::runtime::wide {
namespace {

// r[0..7], eight rows of eight values, become their eight columns: r[c]
// then holds value c of every row, row order kept.
inline void transpose8(__m512d r[8]) {
  // Works in three rounds through t and u, so r is overwritten only after everything has been read
  // from it.
  __m512d t[8], u[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    // Pairs neighbouring rows inside each 128-bit block: t[0] holds values 0, 2, 4 and 6 of rows 0
    // and 1, one value per block, and t[1] holds values 1, 3, 5 and 7.
    t[2 * k] = _mm512_unpacklo_pd(r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm512_unpackhi_pd(r[2 * k], r[2 * k + 1]);
  }
  // u[0] = (r0 r1)(r2 r3) of values 0 and 4, u[1] of 2 and 6, u[2] of 1
  // and 5, u[3] of 3 and 7; u[4..7] the same of rows 4..7.
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    // The selector (2, 0, 2, 0) takes blocks 0 and 2 of each operand, and (3, 1, 3, 1) takes
    // blocks 1 and 3. Hence u[0] gets values 0 and 4, and u[1] gets values 2 and 6.
    u[4 * h + 0] = _mm512_shuffle_f64x2(t[4 * h], t[4 * h + 2], _MM_SHUFFLE(2, 0, 2, 0));
    u[4 * h + 1] = _mm512_shuffle_f64x2(t[4 * h], t[4 * h + 2], _MM_SHUFFLE(3, 1, 3, 1));
    u[4 * h + 2] = _mm512_shuffle_f64x2(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(2, 0, 2, 0));
    u[4 * h + 3] = _mm512_shuffle_f64x2(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(3, 1, 3, 1));
  }
  // The same selection now joins rows 0..3 with rows 4..7. The targets go 0, 4, 2, 6, 1, 5, 3, 7
  // because each u holds two values that lie four apart.
  r[0] = _mm512_shuffle_f64x2(u[0], u[4], _MM_SHUFFLE(2, 0, 2, 0));
  r[4] = _mm512_shuffle_f64x2(u[0], u[4], _MM_SHUFFLE(3, 1, 3, 1));
  r[2] = _mm512_shuffle_f64x2(u[1], u[5], _MM_SHUFFLE(2, 0, 2, 0));
  r[6] = _mm512_shuffle_f64x2(u[1], u[5], _MM_SHUFFLE(3, 1, 3, 1));
  r[1] = _mm512_shuffle_f64x2(u[2], u[6], _MM_SHUFFLE(2, 0, 2, 0));
  r[5] = _mm512_shuffle_f64x2(u[2], u[6], _MM_SHUFFLE(3, 1, 3, 1));
  r[3] = _mm512_shuffle_f64x2(u[3], u[7], _MM_SHUFFLE(2, 0, 2, 0));
  r[7] = _mm512_shuffle_f64x2(u[3], u[7], _MM_SHUFFLE(3, 1, 3, 1));
}

// The AVX-512 vector operations that wide_forms.inc is written over.
struct Lanes {
  using Vector = __m512d;
  using Mask = __mmask8;
  // Vector width in doubles; the mask type carries one bit for each of these lanes.
  static constexpr int kCount = 8;
  static Vector splat(double x) { return _mm512_set1_pd(x); }
  static Vector load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, Vector v) { _mm512_storeu_pd(p, v); }
  static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
  static Vector sub(Vector a, Vector b) { return _mm512_sub_pd(a, b); }
  static Vector mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
  static Vector div(Vector a, Vector b) { return _mm512_div_pd(a, b); }
  static Vector abs(Vector a) { return _mm512_abs_pd(a); }
  // The first `left` lanes (all eight from 8 on).
  static Mask live(int64_t left) { return left >= 8 ? Mask(0xFF) : Mask((1u << left) - 1u); }
  // Dead lanes are set to 0.0 and their memory is not accessed, so p may stand near the end of an
  // array.
  static Vector load_live(Mask m, const double* p) { return _mm512_maskz_loadu_pd(m, p); }
  // The vector of ones is the pass-through operand: dead lanes keep 1.0, which makes the result
  // usable as a divisor in every lane.
  static Vector load_live_or_one(Mask m, const double* p) { return _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), m, p); }
  static void store_live(Mask m, double* p, Vector v) { _mm512_mask_storeu_pd(p, m, v); }
  // The compare is itself masked, so dead lanes report false without a separate AND. A NaN counts
  // as not greater.
  static bool any_greater(Mask m, Vector a, Vector b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_GT_OQ) != 0; }
  static void transpose(Vector r[8]) { transpose8(r); }
};

}  // namespace
}  // namespace velmora::runtime::wide

#include "linalg/wide_forms.inc"

namespace velmora::runtime::wide {

namespace {

// Values k..k+7 of the eight columns v[0..7], as eight rows of the columns.
inline void rows_of_columns8(const double* const* v, int64_t k, __m512d x[8]) {
  // Reads eight values from each column, so k + 8 must not exceed the column length. Afterwards
  // lane q of x[e] is v[q][k + e].
  for (int q = 0; q < 8; ++q) x[q] = _mm512_loadu_pd(v[q] + k);
  transpose8(x);
}

}  // namespace

// The eight-column counterpart of deviation_sums4_avx2, keeping the same rule that scale[j]
// squared times ssq[j] is the running sum. The scales should come in positive here too, since a
// zero deviation over a zero scale gives NaN.
void deviation_sums8_avx512(const double* const* v, int64_t m, const double* mean, double* scale,
                            double* ssq) {
  const __m512d mu = _mm512_loadu_pd(mean);
  __m512d sc = _mm512_loadu_pd(scale), sq = _mm512_loadu_pd(ssq);
  // One row of the eight columns: its squares added, or the scalar steps
  // where a lane meets a new largest deviation.
  auto row = [&](__m512d x, int64_t k) {
    // The row index is passed along with the values because the scalar step reads the row again
    // from the columns themselves.
    const __m512d d = _mm512_abs_pd(_mm512_sub_pd(x, mu));
    // The whole row takes the scalar path as soon as one lane exceeds its scale. Equal deviations
    // and NaNs stay on the vector path.
    if (_mm512_cmp_pd_mask(d, sc, _CMP_GT_OQ) == 0) {
      const __m512d t = _mm512_div_pd(d, sc);
      sq = _mm512_add_pd(sq, _mm512_mul_pd(t, t));
      return;
    }
    // scale needs no store, as sc is only ever a copy of it; the sums in sq are newer than the
    // array and would be lost.
    _mm512_storeu_pd(ssq, sq);
    detail::deviation_row(v, 8, k, mean, scale, ssq);
    sc = _mm512_loadu_pd(scale);
    sq = _mm512_loadu_pd(ssq);
  };
  int64_t k = 0;
  // Eight rows are fetched with eight loads and a transpose instead of 64 single reads. They are
  // then handed over in ascending order, because a new largest deviation in one row changes the
  // divisor of the rows after it.
  for (; k + 8 <= m; k += 8) {
    __m512d x[8];
    rows_of_columns8(v, k, x);
    for (int e = 0; e < 8; ++e) row(x[e], k + e);
  }
  const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
  const double *v4 = v[4], *v5 = v[5], *v6 = v[6], *v7 = v[7];
  // The remaining rows, at most seven, are built value by value, highest lane first. They cannot
  // use the block load, which would read past the ends of the columns.
  for (; k < m; ++k) row(_mm512_set_pd(v7[k], v6[k], v5[k], v4[k], v3[k], v2[k], v1[k], v0[k]), k);
  _mm512_storeu_pd(ssq, sq);
}

// Sums each of eight columns from its first value instead of from zero, so m must be at least 1.
// Starting that way also keeps a column of negative zeros at -0.0, which adding to 0.0 would lose.
void column_sums8_avx512(const double* const* v, int64_t m, double* s) {
  __m512d acc = _mm512_set_pd(v[7][0], v[6][0], v[5][0], v[4][0], v[3][0], v[2][0], v[1][0], v[0][0]);
  // Row 0 is already in acc, so the blocks begin at row 1. With m = 10 one block takes rows 1 to 8
  // and the tail takes row 9.
  int64_t k = 1;
  for (; k + 8 <= m; k += 8) {
    __m512d x[8];
    rows_of_columns8(v, k, x);
    // Rows are added one after another and not combined among themselves first, so each lane makes
    // the same additions in the same order as a plain loop over its column.
    for (int e = 0; e < 8; ++e) acc = _mm512_add_pd(acc, x[e]);
  }
  for (; k < m; ++k)
    acc = _mm512_add_pd(acc, _mm512_set_pd(v[7][k], v[6][k], v[5][k], v[4][k], v[3][k], v[2][k], v[1][k], v[0][k]));
  _mm512_storeu_pd(s, acc);
}

// Interleaves eight sources so that dst[8 * l + r] is src[r][l], which tile_sums8_avx512 can read
// with an a_step of 8. dst needs room for 8 * len values. With len = 10 the transpose covers l =
// 0..7 and the scalar loop covers 8 and 9.
void pack_rows8_avx512(const double* const* src, int len, double* dst) {
  int l = 0;
  for (; l + 8 <= len; l += 8) {
    __m512d x[8];
    rows_of_columns8(src, l, x);
    for (int e = 0; e < 8; ++e) _mm512_storeu_pd(dst + 8 * (l + e), x[e]);
  }
  for (; l < len; ++l)
    for (int r = 0; r < 8; ++r) dst[8 * l + r] = src[r][l];
}

// Adds len steps to a tile of eight rows by four columns, with t[8 * j + i] gaining a[l * a_step +
// i] * b[l * b_step + j]. Since the sums are loaded from t, the caller has to set the tile before
// the first block.
void tile_sums8_avx512(double* t, const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
                       int len) {
  __m512d s0 = _mm512_loadu_pd(t), s1 = _mm512_loadu_pd(t + 8);
  __m512d s2 = _mm512_loadu_pd(t + 16), s3 = _mm512_loadu_pd(t + 24);
  for (int l = 0; l < len; ++l) {
    const __m512d x = _mm512_loadu_pd(a + l * a_step);
    const double* bl = b + b_step * l;
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(x, _mm512_set1_pd(bl[0])));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(x, _mm512_set1_pd(bl[1])));
    s2 = _mm512_add_pd(s2, _mm512_mul_pd(x, _mm512_set1_pd(bl[2])));
    s3 = _mm512_add_pd(s3, _mm512_mul_pd(x, _mm512_set1_pd(bl[3])));
  }
  _mm512_storeu_pd(t, s0), _mm512_storeu_pd(t + 8, s1);
  _mm512_storeu_pd(t + 16, s2), _mm512_storeu_pd(t + 24, s3);
}


// The Gram tiles read in place (see wide_kernels.h): 8, 16 or 24 rows a
// step in one, two or three vectors, one pointer walking both operands.
// Four broadcasts serve every row of the tile.
template <int V>
void gram_tile_rows_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  // s[jj][v] holds rows 8v to 8v + 7 of column jj. For V = 3 that is twelve sums, which with three
  // row vectors and one broadcast makes sixteen live values.
  __m512d s[4][V];
#pragma GCC unroll 4
  // Starting from zero means that t is overwritten, not added to, and that len = 0 yields a tile
  // of zeros.
  for (int jj = 0; jj < 4; ++jj)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) s[jj][v] = _mm512_setzero_pd();
  // The distance is the same in every row, so advancing p moves both operands. It may be negative,
  // and a and b must belong to one array.
  const std::ptrdiff_t d = b - a;
  for (const double *p = a, *end = a + std::ptrdiff_t(len) * ld; p != end; p += ld) {
    __m512d x[V];
#pragma GCC unroll 3
    // A full 8 * V doubles are read from each row, so that many must be readable even where the
    // last ones are padding.
    for (int v = 0; v < V; ++v) x[v] = _mm512_loadu_pd(p + 8 * v);
    const double* bl = p + d;
#pragma GCC unroll 4
    for (int jj = 0; jj < 4; ++jj) {
      // The broadcast is made once per column and used by all V row vectors; a wider tile
      // therefore adds loads and products but no broadcasts.
      const __m512d c = _mm512_set1_pd(bl[jj]);
#pragma GCC unroll 3
      for (int v = 0; v < V; ++v) s[jj][v] = _mm512_add_pd(s[jj][v], _mm512_mul_pd(x[v], c));
    }
  }
#pragma GCC unroll 4
  // Columns lie 8 * V places apart. For V = 2 the second vector of column 3 goes to t + 3 * 16 + 8
  // = t + 56.
  for (int jj = 0; jj < 4; ++jj)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) _mm512_storeu_pd(t + jj * 8 * V + 8 * v, s[jj][v]);
}

// V counts vectors of eight rows, so t receives 32 sums here, 64 from the sixteen-row tile and 96
// from the 24-row one.
void gram_tile8_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  gram_tile_rows_avx512<1>(t, a, b, ld, len);
}
void gram_tile16_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  gram_tile_rows_avx512<2>(t, a, b, ld, len);
}
void gram_tile24_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  gram_tile_rows_avx512<3>(t, a, b, ld, len);
}

// Sixteen rows in two vectors and four in the lower half of a third: the
// four products past them would be padding's. Each lane's sum is the one
// the full tile forms.
void gram_tile20_avx512(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  // s holds rows 0 to 15 of each column in two full vectors, and h holds rows 16 to 19.
  __m512d s[4][2];
  __m256d h[4];
#pragma GCC unroll 4
  for (int jj = 0; jj < 4; ++jj) {
    s[jj][0] = s[jj][1] = _mm512_setzero_pd();
    h[jj] = _mm256_setzero_pd();
  }
  const std::ptrdiff_t d = b - a;
  for (const double *p = a, *end = a + std::ptrdiff_t(len) * ld; p != end; p += ld) {
    const __m512d x0 = _mm512_loadu_pd(p), x1 = _mm512_loadu_pd(p + 8);
    // A 256-bit load ends the row at exactly 20 doubles, so nothing beyond them is read.
    const __m256d x2 = _mm256_loadu_pd(p + 16);
    const double* bl = p + d;
#pragma GCC unroll 4
    for (int jj = 0; jj < 4; ++jj) {
      const __m512d c = _mm512_set1_pd(bl[jj]);
      s[jj][0] = _mm512_add_pd(s[jj][0], _mm512_mul_pd(x0, c));
      s[jj][1] = _mm512_add_pd(s[jj][1], _mm512_mul_pd(x1, c));
      // The cast reuses the low half of the broadcast already made, so the four extra rows need no
      // broadcast of their own.
      h[jj] = _mm256_add_pd(h[jj], _mm256_mul_pd(x2, _mm512_castpd512_pd256(c)));
    }
  }
#pragma GCC unroll 4
  // Columns are packed 20 apart, without gaps for the half vector: row 17 of column 2 is t[57]. A
  // reader that assumed a step of 24 would pick up the wrong sums.
  for (int jj = 0; jj < 4; ++jj) {
    _mm512_storeu_pd(t + jj * 20, s[jj][0]);
    _mm512_storeu_pd(t + jj * 20 + 8, s[jj][1]);
    _mm256_storeu_pd(t + jj * 20 + 16, h[jj]);
  }
}

bool all_finite_avx512(const double* a, int64_t n) { return all_finite_lanes(a, n); }

// The MT19937 twist of twist_words_avx2 in groups of sixteen. A negative far must therefore be -16
// or lower, and mt[to] must be readable. The return value is the first index not done, which
// leaves up to fifteen words to the caller.
int twist_words_avx512(uint32_t* mt, int from, int to, int far) {
  const __m512i upper = _mm512_set1_epi32(int32_t(0x80000000u)), lower = _mm512_set1_epi32(0x7fffffff);
  const __m512i matrix = _mm512_set1_epi32(int32_t(0x9908b0dfu));
  int k = from;
  for (; k + 16 <= to; k += 16) {
    const __m512i word = _mm512_loadu_si512(mt + k);
    const __m512i following = _mm512_loadu_si512(mt + k + 1);
    // Takes the top bit from the word itself and the low 31 bits from its successor: 0x80000001
    // followed by 3 gives 0x80000003.
    const __m512i y = _mm512_or_si512(_mm512_and_si512(word, upper), _mm512_and_si512(following, lower));
    // All ones where y is odd and zero where it is even, so the matrix word below is applied
    // without a branch.
    const __m512i odd = _mm512_srai_epi32(_mm512_slli_epi32(y, 31), 31);
    __m512i r = _mm512_xor_si512(_mm512_loadu_si512(mt + k + far), _mm512_srli_epi32(y, 1));
    r = _mm512_xor_si512(r, _mm512_and_si512(odd, matrix));
    _mm512_storeu_si512(mt + k, r);
  }
  return k;
}

// Counts leading pairs in groups of eight up to the first group with a pair whose kept bits are
// all zero. A zero pair at index 13 returns 8, and 20 pairs without one return 16, so a short
// result does not by itself prove that a zero was found.
int64_t nonzero_word_pairs_avx512(const uint32_t* w, int64_t pairs) {
  const __m512i b1 = _mm512_set1_epi32(int32_t(0x9d2c5680u)), b2 = _mm512_set1_epi32(int32_t(0xefc60000u));
  // This intrinsic lists the highest lane first, so the final 5 belongs to word 0. First words
  // lose 5 bits and second words 6, as in kept_tempered_bits.
  const __m512i kept_shift = _mm512_set_epi32(6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5);
  int64_t p = 0;
  for (; p + 8 <= pairs; p += 8) {
    __m512i y = _mm512_loadu_si512(w + 2 * p);
    y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 11));
    y = _mm512_xor_si512(y, _mm512_and_si512(_mm512_slli_epi32(y, 7), b1));
    y = _mm512_xor_si512(y, _mm512_and_si512(_mm512_slli_epi32(y, 15), b2));
    y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 18));
    // The discarded low bits must go before the test for zero: a tempered word of 16 is not zero,
    // yet shifted by 5 it contributes nothing to the uniform.
    y = _mm512_srlv_epi32(y, kept_shift);
    // The compare yields one bit per word directly. 0x5555 keeps the even positions, so a zero
    // second word next to the zero first word of the following pair is not taken for a zero pair.
    const unsigned zero = _mm512_cmpeq_epi32_mask(y, _mm512_setzero_si512());
    // A pair is zero where both of its words are.
    if ((zero & (zero >> 1) & 0x5555u) != 0) break;
  }
  return p;
}

void add_terms_avx512(const double* const* a, const double* y, int n, int64_t m, bool started, double* p) {
  add_terms_lanes(a, y, n, m, started, p);
}

// Uses the form without a separate divisor; 1.0 and the null pointer are only fillers for
// parameters that scale_column_divided_avx512 passes on from its caller.
void scale_column_avx512(const double* from, int64_t m, double mean, double sd, double* to) {
  scale_column_lanes<false>(from, m, mean, sd, 1.0, to, nullptr);
}

void scale_column_divided_avx512(const double* from, int64_t m, double mean, double sd, double divisor,
                                 double* to, double* plain) {
  scale_column_lanes<true>(from, m, mean, sd, divisor, to, plain);
}

// This wrapper and those below take the same parameter types as their AVX2 counterparts, so a
// signature has to be changed in both files together if the two are to stay interchangeable.
void listed_column_sums_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                               double* s) {
  listed_column_sums_lanes(zt, ldt, list, m, n, s);
}

void listed_deviation_sums_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                                  const double* mean, double* scale, double* ssq) {
  listed_deviation_sums_lanes(zt, ldt, list, m, n, mean, scale, ssq);
}

void scale_listed_rows_avx512(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                              const double* mean, const double* sd, double divisor, double* out, int64_t ldo,
                              double* plain, int64_t ldp) {
  scale_listed_rows_lanes(zt, ldt, list, m, n, mean, sd, divisor, out, ldo, plain, ldp);
}

void weighted_rows_avx512(const double* const* x, const double* w, const double* r, int64_t m,
                          const double* centre, int64_t n, double* sums, double* squares, double* out, int64_t ldo) {
  weighted_rows_any(x, w, r, m, centre, n, sums, squares, out, ldo);
}

void scaled_rows_avx512(const double* by_rows, int64_t ld, int64_t n, const int32_t* rows, int64_t shift,
                        int64_t count, const double* centre, const double* offsets, const double* coefficients,
                        double* to, int64_t ldo) {
  scaled_rows_lanes(by_rows, ld, n, rows, shift, count, centre, offsets, coefficients, to, ldo);
}

void add_squared_differences_avx512(const double* const* x, const double* const* y, int64_t n, int64_t m,
                                    double* s) {
  add_squared_differences_lanes(x, y, n, m, s);
}

void squared_error_sums_avx512(const double* const* pa, const double* py, const int* pf, const double* const* qa,
                               const double* qy, const int* qf, int cols, int64_t n, double* s) {
  squared_error_sums_lanes(pa, py, pf, qa, qy, qf, cols, n, s);
}

void column_error_sums_avx512(const double* const* a, const double* const* qa, const double* qy, const int* qf,
                            int cols, int64_t n, double* s) {
  column_error_sums_blocked(a, qa, qy, qf, cols, n, s);
}

}  // namespace velmora::runtime::wide
