// The AVX2 forms of the hot kernels; this file alone is compiled with -mavx2
// (never FMA). It includes nothing that could leave an inline copy compiled
// for this width to another file.
#include <immintrin.h>

#include "stats/deviation_row.h"
#include "stats/listed_rows.h"
#include "linalg/wide_kernels.h"

namespace velmora::runtime::wide {
namespace {

// The AVX2 vector operations that wide_forms.inc is written over.
struct Lanes {
  using Vector = __m256d;
  using Mask = __m256i;
  // The unnamed namespace around this struct matters: wide_avx512.cpp defines its own Lanes in the
  // same outer namespace with eight lanes, and internal linkage keeps the two types apart at link
  // time.
  static constexpr int kCount = 4;
  static Vector splat(double x) { return _mm256_set1_pd(x); }
  static Vector load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
  static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
  static Vector sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
  static Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
  static Vector div(Vector a, Vector b) { return _mm256_div_pd(a, b); }
  // Minus zero has only the sign bit set, so andnot clears that bit and leaves the rest. -3.0
  // becomes 3.0, -0.0 becomes 0.0 and a NaN stays a NaN.
  static Vector abs(Vector a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // The first `left` lanes (all four from 4 on).
  static Mask live(int64_t left) {
    // The arguments run from the highest lane down, so the last test governs lane 0. With left = 2
    // lanes 0 and 1 are all ones and lanes 2 and 3 are zero; zero or a negative count gives an
    // empty mask. The masked loads, stores and blend look at each lane's top bit, which -1 sets.
    return _mm256_set_epi64x(left > 3 ? -1 : 0, left > 2 ? -1 : 0, left > 1 ? -1 : 0, left > 0 ? -1 : 0);
  }
  // Lanes outside the mask come back as 0.0 and their memory is not touched, so p may point at
  // fewer than four remaining values.
  static Vector load_live(Mask m, const double* p) { return _mm256_maskload_pd(p, m); }
  static Vector load_live_or_one(Mask m, const double* p) {
    // The masked load leaves 0.0 in the dead lanes and the blend turns those into 1.0, so the
    // result can serve as a divisor without a 0/0 in a lane that holds no data.
    return _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_maskload_pd(p, m), _mm256_castsi256_pd(m));
  }
  // Memory behind the dead lanes is left as it was, so a short last group does not write past its
  // end.
  static void store_live(Mask m, double* p, Vector v) { _mm256_maskstore_pd(p, m, v); }
  static bool any_greater(Mask m, Vector a, Vector b) {
    // The comparison is ordered: a NaN on either side counts as not greater. The AND drops the
    // dead lanes before the sign bits are gathered, so whatever those lanes hold cannot raise the
    // result.
    return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ), _mm256_castsi256_pd(m))) != 0;
  }
  // Four rows of four values become their four columns, row order kept.
  static void transpose(Vector r[4]) {
    // The unpacks work inside each 128-bit half: t0 holds value 0 of rows 0 and 1, then value 2 of
    // the same rows, and t1 holds values 1 and 3. All four temporaries are formed before r is
    // overwritten, which is what makes the in-place result possible.
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    // 0x20 joins the two low halves, which gives columns 0 and 1; 0x31 below joins the two high
    // halves, which gives columns 2 and 3.
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
};

}  // namespace
}  // namespace velmora::runtime::wide

#include "linalg/wide_forms.inc"

namespace velmora::runtime::wide {

// Adds m deviations from the mean to four columns at once, as scaled sums of squares: scale[j]
// squared times ssq[j] is the running sum. With scale 4 a deviation of 2 adds (2/4)^2 = 0.25 to
// ssq. The scales should come in positive, because a zero deviation over a zero scale is 0/0 and
// would turn the sum into a NaN.
void deviation_sums4_avx2(const double* const* v, int64_t m, const double* mean, double* scale, double* ssq) {
  const __m256d sign = _mm256_set1_pd(-0.0), mu = _mm256_loadu_pd(mean);
  __m256d sc = _mm256_loadu_pd(scale), sq = _mm256_loadu_pd(ssq);
  const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
  for (int64_t k = 0; k < m; ++k) {
    // _mm256_set_pd takes its highest lane first, so v3 is named first for column 0 to land in
    // lane 0, matching mean, scale and ssq.
    const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_set_pd(v3[k], v2[k], v1[k], v0[k]), mu));
    // The vector step is valid only while no lane exceeds its scale. An equal deviation stays on
    // this path and adds exactly 1; a NaN compares as not greater, stays here too and makes its
    // column's ssq NaN.
    if (_mm256_movemask_pd(_mm256_cmp_pd(d, sc, _CMP_GT_OQ)) == 0) {
      const __m256d t = _mm256_div_pd(d, sc);
      sq = _mm256_add_pd(sq, _mm256_mul_pd(t, t));
      continue;
    }
    // Only ssq has to be written back before the scalar row, since the vector path never changes
    // sc and scale in memory is still current. Without this store the scalar row would continue
    // from stale sums.
    _mm256_storeu_pd(ssq, sq);
    detail::deviation_row(v, 4, k, mean, scale, ssq);
    // Both must be reloaded, because the scalar row works on the arrays and the registers no
    // longer match them.
    sc = _mm256_loadu_pd(scale);
    sq = _mm256_loadu_pd(ssq);
  }
  _mm256_storeu_pd(ssq, sq);
}

// Adds the products of len steps to a 4 by 4 tile: t[4 * j + i] gains a[l * a_step + i] * b[l *
// b_step + j] for each l. The sums start from what t holds, so a long product can be cut into
// consecutive blocks and still add its terms in the same order. With len = 0 the tile is
// unchanged.
void tile_sums4_avx2(double* t, const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
                     int len) {
  __m256d s0 = _mm256_loadu_pd(t), s1 = _mm256_loadu_pd(t + 4);
  __m256d s2 = _mm256_loadu_pd(t + 8), s3 = _mm256_loadu_pd(t + 12);
  for (int l = 0; l < len; ++l) {
    const __m256d x = _mm256_loadu_pd(a + l * a_step);
    const double* bl = b + b_step * l;
    // Multiply and add stay separate instructions, so each product is rounded before it is added;
    // a fused form would change the last bits.
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(x, _mm256_broadcast_sd(bl)));
    s1 = _mm256_add_pd(s1, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 1)));
    s2 = _mm256_add_pd(s2, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 2)));
    s3 = _mm256_add_pd(s3, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 3)));
  }
  _mm256_storeu_pd(t, s0), _mm256_storeu_pd(t + 4, s1);
  _mm256_storeu_pd(t + 8, s2), _mm256_storeu_pd(t + 12, s3);
}

// Two rows a step, in order: one pointer walks both operands (b lies a
// fixed distance from a in every row), so the loop's overhead is one step
// and one test per two rows.
void gram_tile4_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  // The sums start at zero and t is overwritten, unlike tile_sums4_avx2, which continues from t.
  // With len = 0 the tile becomes all zeros.
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
  // Counted in doubles and possibly negative: with a at column 8 and b at column 0 of the same
  // row, d is -8. Both pointers have to lie in the same array for the subtraction to be defined.
  const std::ptrdiff_t d = b - a;
  const auto row = [&](const double* p) {
    const __m256d x = _mm256_loadu_pd(p);
    const double* bl = p + d;
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(x, _mm256_broadcast_sd(bl)));
    s1 = _mm256_add_pd(s1, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 1)));
    s2 = _mm256_add_pd(s2, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 2)));
    s3 = _mm256_add_pd(s3, _mm256_mul_pd(x, _mm256_broadcast_sd(bl + 3)));
  };
  const double* p = a;
  // The length is rounded down to even because the loop ends on p != end and must land on it
  // exactly. With len = 5 the end is four rows on, two passes run, and p is left at the fifth row
  // for the line after the loop.
  for (const double* end = a + std::ptrdiff_t(len / 2 * 2) * ld; p != end; p += 2 * ld) {
    row(p);
    row(p + ld);
  }
  if (len % 2 != 0) row(p);
  _mm256_storeu_pd(t, s0), _mm256_storeu_pd(t + 4, s1);
  _mm256_storeu_pd(t + 8, s2), _mm256_storeu_pd(t + 12, s3);
}

// Eight rows share each broadcast: 22 vector operations for 32 sums where
// two four-row tiles take 26.
void gram_tile8_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  // u0..u3 gather rows 0 to 3 of the four columns and v0..v3 rows 4 to 7.
  __m256d u0 = _mm256_setzero_pd(), u1 = _mm256_setzero_pd(), u2 = _mm256_setzero_pd(), u3 = _mm256_setzero_pd();
  __m256d v0 = _mm256_setzero_pd(), v1 = _mm256_setzero_pd(), v2 = _mm256_setzero_pd(), v3 = _mm256_setzero_pd();
  const std::ptrdiff_t d = b - a;
  const auto row = [&](const double* p) {
    const __m256d x = _mm256_loadu_pd(p), y = _mm256_loadu_pd(p + 4);
    const double* bl = p + d;
    // One register is reloaded for each column of b, and its two products are formed before the
    // next broadcast replaces it.
    __m256d c = _mm256_broadcast_sd(bl);
    u0 = _mm256_add_pd(u0, _mm256_mul_pd(x, c));
    v0 = _mm256_add_pd(v0, _mm256_mul_pd(y, c));
    c = _mm256_broadcast_sd(bl + 1);
    u1 = _mm256_add_pd(u1, _mm256_mul_pd(x, c));
    v1 = _mm256_add_pd(v1, _mm256_mul_pd(y, c));
    c = _mm256_broadcast_sd(bl + 2);
    u2 = _mm256_add_pd(u2, _mm256_mul_pd(x, c));
    v2 = _mm256_add_pd(v2, _mm256_mul_pd(y, c));
    c = _mm256_broadcast_sd(bl + 3);
    u3 = _mm256_add_pd(u3, _mm256_mul_pd(x, c));
    v3 = _mm256_add_pd(v3, _mm256_mul_pd(y, c));
  };
  const double* p = a;
  for (const double* end = a + std::ptrdiff_t(len / 2 * 2) * ld; p != end; p += 2 * ld) {
    row(p);
    row(p + ld);
  }
  if (len % 2 != 0) row(p);
  // The u and v vectors alternate so that each column's eight rows are contiguous: row r of column
  // j is t[8 * j + r], and row 5 of column 2 is t[21].
  _mm256_storeu_pd(t, u0), _mm256_storeu_pd(t + 4, v0);
  _mm256_storeu_pd(t + 8, u1), _mm256_storeu_pd(t + 12, v1);
  _mm256_storeu_pd(t + 16, u2), _mm256_storeu_pd(t + 20, v2);
  _mm256_storeu_pd(t + 24, u3), _mm256_storeu_pd(t + 28, v3);
}

// Twelve rows: the twelve sums, the rows' three vectors and a broadcast
// fill the sixteen registers (named, so that none goes to memory), 31
// vector operations for 48 sums.
void gram_tile12_avx2(double* t, const double* a, const double* b, std::ptrdiff_t ld, int len) {
  // The first digit is the column of b and the second the group of four rows, so s21 holds rows 4
  // to 7 of column 2.
  __m256d s00 = _mm256_setzero_pd(), s01 = _mm256_setzero_pd(), s02 = _mm256_setzero_pd();
  __m256d s10 = _mm256_setzero_pd(), s11 = _mm256_setzero_pd(), s12 = _mm256_setzero_pd();
  __m256d s20 = _mm256_setzero_pd(), s21 = _mm256_setzero_pd(), s22 = _mm256_setzero_pd();
  __m256d s30 = _mm256_setzero_pd(), s31 = _mm256_setzero_pd(), s32 = _mm256_setzero_pd();
  const std::ptrdiff_t d = b - a;
  // Rows are added singly and in order, as in the narrower tiles, so a given sum has the same bits
  // whichever tile width forms it.
  for (const double *p = a, *end = a + std::ptrdiff_t(len) * ld; p != end; p += ld) {
    const __m256d x = _mm256_loadu_pd(p), y = _mm256_loadu_pd(p + 4), z = _mm256_loadu_pd(p + 8);
    const double* bl = p + d;
    __m256d c = _mm256_broadcast_sd(bl);
    s00 = _mm256_add_pd(s00, _mm256_mul_pd(x, c));
    s01 = _mm256_add_pd(s01, _mm256_mul_pd(y, c));
    s02 = _mm256_add_pd(s02, _mm256_mul_pd(z, c));
    c = _mm256_broadcast_sd(bl + 1);
    s10 = _mm256_add_pd(s10, _mm256_mul_pd(x, c));
    s11 = _mm256_add_pd(s11, _mm256_mul_pd(y, c));
    s12 = _mm256_add_pd(s12, _mm256_mul_pd(z, c));
    c = _mm256_broadcast_sd(bl + 2);
    s20 = _mm256_add_pd(s20, _mm256_mul_pd(x, c));
    s21 = _mm256_add_pd(s21, _mm256_mul_pd(y, c));
    s22 = _mm256_add_pd(s22, _mm256_mul_pd(z, c));
    c = _mm256_broadcast_sd(bl + 3);
    s30 = _mm256_add_pd(s30, _mm256_mul_pd(x, c));
    s31 = _mm256_add_pd(s31, _mm256_mul_pd(y, c));
    s32 = _mm256_add_pd(s32, _mm256_mul_pd(z, c));
  }
  // Each column takes twelve places, row r of column j being t[12 * j + r]; s21 therefore goes to
  // t + 28.
  _mm256_storeu_pd(t, s00), _mm256_storeu_pd(t + 4, s01), _mm256_storeu_pd(t + 8, s02);
  _mm256_storeu_pd(t + 12, s10), _mm256_storeu_pd(t + 16, s11), _mm256_storeu_pd(t + 20, s12);
  _mm256_storeu_pd(t + 24, s20), _mm256_storeu_pd(t + 28, s21), _mm256_storeu_pd(t + 32, s22);
  _mm256_storeu_pd(t + 36, s30), _mm256_storeu_pd(t + 40, s31), _mm256_storeu_pd(t + 44, s32);
}

// The false argument selects the form without a separate divisor. The 1.0 and the null pointer
// only fill the two parameters that this entry point does not offer.
void scale_column_avx2(const double* from, int64_t m, double mean, double sd, double* to) {
  scale_column_lanes<false>(from, m, mean, sd, 1.0, to, nullptr);
}

void scale_column_divided_avx2(const double* from, int64_t m, double mean, double sd, double divisor,
                               double* to, double* plain) {
  scale_column_lanes<true>(from, m, mean, sd, divisor, to, plain);
}

// The shared forms are included after Lanes is defined, since they are written over it; moving
// that include above the struct would break the build.
void listed_column_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n, double* s) {
  listed_column_sums_lanes(zt, ldt, list, m, n, s);
}

void listed_deviation_sums_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                                const double* mean, double* scale, double* ssq) {
  listed_deviation_sums_lanes(zt, ldt, list, m, n, mean, scale, ssq);
}

void scale_listed_rows_avx2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                            const double* mean, const double* sd, double divisor, double* out, int64_t ldo,
                            double* plain, int64_t ldp) {
  scale_listed_rows_lanes(zt, ldt, list, m, n, mean, sd, divisor, out, ldo, plain, ldp);
}

void weighted_rows_avx2(const double* const* x, const double* w, const double* r, int64_t m, const double* centre,
                        int64_t n, double* sums, double* squares, double* out, int64_t ldo) {
  weighted_rows_any(x, w, r, m, centre, n, sums, squares, out, ldo);
}

void scaled_rows_avx2(const double* by_rows, int64_t ld, int64_t n, const int32_t* rows, int64_t shift,
                      int64_t count, const double* centre, const double* offsets, const double* coefficients,
                      double* to, int64_t ldo) {
  scaled_rows_lanes(by_rows, ld, n, rows, shift, count, centre, offsets, coefficients, to, ldo);
}

void add_squared_differences_avx2(const double* const* x, const double* const* y, int64_t n, int64_t m,
                                  double* s) {
  add_squared_differences_lanes(x, y, n, m, s);
}

void squared_error_sums_avx2(const double* const* pa, const double* py, const int* pf, const double* const* qa,
                             const double* qy, const int* qf, int cols, int64_t n, double* s) {
  squared_error_sums_lanes(pa, py, pf, qa, qy, qf, cols, n, s);
}

void column_error_sums_avx2(const double* const* a, const double* const* qa, const double* qy, const int* qf,
                            int cols, int64_t n, double* s) {
  column_error_sums_blocked(a, qa, qy, qf, cols, n, s);
}

bool all_finite_avx2(const double* a, int64_t n) { return all_finite_lanes(a, n); }

void add_terms_avx2(const double* const* a, const double* y, int n, int64_t m, bool started, double* p) {
  add_terms_lanes(a, y, n, m, started, p);
}

// Four pairs of words at w tempered, each word shifted down to the bits its
// uniform keeps: 27 of a pair's first word, 26 of its second.
static inline __m256i kept_tempered_bits(const uint32_t* w) {
  // These are the tempering masks of MT19937. The casts only satisfy the signed parameter type;
  // the bits are unchanged.
  const __m256i b1 = _mm256_set1_epi32(int32_t(0x9d2c5680u)), b2 = _mm256_set1_epi32(int32_t(0xefc60000u));
  const __m256i kept_shift = _mm256_setr_epi32(5, 6, 5, 6, 5, 6, 5, 6);
  __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
  // The four steps must run in this order, because each one shifts the result of the step before
  // it.
  y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
  y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), b1));
  y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), b2));
  y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
  // The shift is logical, so the top bits become zero and each word is non-negative when read as a
  // signed integer, which the conversion to double in uniforms_of_words_avx2 needs.
  return _mm256_srlv_epi32(y, kept_shift);
}

// Turns pairs of raw generator words into doubles in [0, 1), four pairs a step, and returns how
// many pairs were done. The rest is left to the caller: 10 pairs return 8, and fewer than four
// return 0.
int64_t uniforms_of_words_avx2(const uint32_t* w, int64_t pairs, double* out) {
  // The words alternate first, second, first, second. This order gathers the four firsts in the
  // low half and the four seconds in the high half, so lane q of a and of b belongs to pair q.
  const __m256i firsts_then_seconds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  // 2^26 and 2^-53. The first word's 27 bits are moved above the second's 26, giving an integer
  // below 2^53 that a double holds exactly. The largest result is (2^53 - 1) / 2^53, so 1.0 is not
  // reached.
  const __m256d high = _mm256_set1_pd(67108864.0), grid = _mm256_set1_pd(1.1102230246251565e-16);
  int64_t p = 0;
  for (; p + 4 <= pairs; p += 4) {
    const __m256i y = kept_tempered_bits(w + 2 * p);
    const __m256i ab = _mm256_permutevar8x32_epi32(y, firsts_then_seconds);
    const __m256d a = _mm256_cvtepi32_pd(_mm256_castsi256_si128(ab));
    const __m256d b = _mm256_cvtepi32_pd(_mm256_extracti128_si256(ab, 1));
    _mm256_storeu_pd(out + p, _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a, high), b), grid));
  }
  return p;
}

// Applies the MT19937 twist in place to words from..to-1 in groups of eight and returns the first
// index not done, where a scalar loop has to go on. The last group may read mt[to], so that word
// must exist. A negative far must be -8 or lower, so that the words it refers to were finished by
// earlier groups.
int twist_words_avx2(uint32_t* mt, int from, int to, int far) {
  const __m256i upper = _mm256_set1_epi32(int32_t(0x80000000u)), lower = _mm256_set1_epi32(0x7fffffff);
  const __m256i matrix = _mm256_set1_epi32(int32_t(0x9908b0dfu));
  int k = from;
  for (; k + 8 <= to; k += 8) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k));
    // This unaligned load overlaps the current group by seven words, and it has to come before the
    // store, as the twist needs the old successors.
    const __m256i following = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + 1));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(word, upper), _mm256_and_si256(following, lower));
    // Spreads the lowest bit over the whole word: y = 3 gives all ones and y = 2 gives zero. The
    // AND below then applies the matrix word to odd values without a branch.
    const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
    __m256i r = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + far)),
                                 _mm256_srli_epi32(y, 1));
    r = _mm256_xor_si256(r, _mm256_and_si256(odd, matrix));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mt + k), r);
  }
  return k;
}

// Counts leading pairs in groups of four and stops before the first group that holds a zero pair,
// one whose uniform would be exactly 0. The result is a lower bound: a zero pair at index 6
// returns 4, and 10 pairs without one return 8, so the caller must examine what follows.
int64_t nonzero_word_pairs_avx2(const uint32_t* w, int64_t pairs) {
  int64_t p = 0;
  for (; p + 4 <= pairs; p += 4) {
    const __m256i y = kept_tempered_bits(w + 2 * p);
    // One bit per word, with pair q at bits 2q and 2q + 1. ANDing with the shifted copy finds
    // neighbouring zeros, and 0x55 keeps only those that start a pair: zeros in words 1 and 2
    // belong to different pairs and give 0b010, which the mask clears.
    const int zero = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(y, _mm256_setzero_si256())));
    // A pair is zero where both of its words are.
    if ((zero & (zero >> 1) & 0x55) != 0) break;
  }
  return p;
}

}  // namespace velmora::runtime::wide
