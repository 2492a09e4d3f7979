#include "linalg/product_kernel.h"

#include <algorithm>

#include "velmora/runtime/linalg/simd_width.h"

#include "linalg/wide_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime::detail {
namespace {

using std::ptrdiff_t;

// Inner terms per pass. Partial sums are kept in the result between passes,
// which does not change their value; the packed stretches of one pass stay
// in cache while every tile of the result visits them.
constexpr int kInner = 64;
constexpr int kRowChunk = 64; // result rows packed at once (a multiple of 4)
constexpr int kColChunk = 32; // result columns packed at once (a multiple of 4)

struct Chunk {
  const ProductOperands* op;
  int l0, len;
  bool first; // this pass starts the sums at +0.0
};

// An R x 4 tile of running sums, column-major, loaded from the result (or
// +0.0 on the first pass) and written back where it lies inside the result.
template <int R>
struct Tile {
  alignas(64) double v[4 * R];
  void load(const Chunk& c, int i, int j) {
    const ProductOperands& op = *c.op;
    if (c.first) {
      for (int e = 0; e < 4 * R; ++e) v[e] = 0.0;
      return;
    }
    if (i + R <= op.rows && j + 4 <= op.cols) {
      for (int jj = 0; jj < 4; ++jj) {
        const double* from = op.p + i + std::ptrdiff_t(j + jj) * op.ldp;
        for (int r = 0; r < R; ++r) v[jj * R + r] = from[r];
      }
      return;
    }
    for (int jj = 0; jj < 4; ++jj)
      for (int r = 0; r < R; ++r) {
        const bool inside = i + r < op.rows && j + jj < op.cols;
        v[jj * R + r] = inside ? op.p[(i + r) + (j + jj) * op.ldp] : 0.0;
      }
  }
  void store(const Chunk& c, int i, int j) const {
    const ProductOperands& op = *c.op;
    const int nc = std::min(4, op.cols - j), nr = std::min(R, op.rows - i);
    for (int jj = 0; jj < nc; ++jj) {
      double* to = op.p + i + std::ptrdiff_t(j + jj) * op.ldp;
      for (int r = 0; r < nr; ++r) to[r] = v[jj * R + r];
    }
  }
};

// The sums of one tile (see wide_kernels.h): R rows by 4 columns at t, the
// R rows of step l at a + l * a_step, column jj of step l at b[4 l + jj]
// (b[8 l + 2 jj], duplicated, for SSE2; b[b_step l + jj] at the wider
// widths).
using TileSums = void (*)(double* t, const double* a, ptrdiff_t a_step, const double* b, ptrdiff_t b_step,
                          int len);

// The SSE2 form, R = 4: rows as two pairs, column jj of step l the
// duplicated pair at b + 8 l + 2 jj (Dup), or the value at b + b_step l + jj
// taken into both lanes.
template <bool Dup>
void tile_sums_sse2_form(double* t, const double* a, ptrdiff_t a_step, const double* b, ptrdiff_t b_step,
                         int len) {
#if defined(__SSE2__)
  // Eight named sums, so that every one of them stays in a register.
  __m128d s00 = _mm_load_pd(t + 0), s10 = _mm_load_pd(t + 2);
  __m128d s01 = _mm_load_pd(t + 4), s11 = _mm_load_pd(t + 6);
  __m128d s02 = _mm_load_pd(t + 8), s12 = _mm_load_pd(t + 10);
  __m128d s03 = _mm_load_pd(t + 12), s13 = _mm_load_pd(t + 14);
  for (int l = 0; l < len; ++l) {
    const __m128d x0 = _mm_loadu_pd(a + l * a_step);
    const __m128d x1 = _mm_loadu_pd(a + l * a_step + 2);
    const double* bl = Dup ? b + 8 * l : b + b_step * l;
    __m128d y = Dup ? _mm_load_pd(bl) : _mm_load1_pd(bl);
    s00 = _mm_add_pd(s00, _mm_mul_pd(x0, y));
    s10 = _mm_add_pd(s10, _mm_mul_pd(x1, y));
    y = Dup ? _mm_load_pd(bl + 2) : _mm_load1_pd(bl + 1);
    s01 = _mm_add_pd(s01, _mm_mul_pd(x0, y));
    s11 = _mm_add_pd(s11, _mm_mul_pd(x1, y));
    y = Dup ? _mm_load_pd(bl + 4) : _mm_load1_pd(bl + 2);
    s02 = _mm_add_pd(s02, _mm_mul_pd(x0, y));
    s12 = _mm_add_pd(s12, _mm_mul_pd(x1, y));
    y = Dup ? _mm_load_pd(bl + 6) : _mm_load1_pd(bl + 3);
    s03 = _mm_add_pd(s03, _mm_mul_pd(x0, y));
    s13 = _mm_add_pd(s13, _mm_mul_pd(x1, y));
  }
  _mm_store_pd(t + 0, s00), _mm_store_pd(t + 2, s10);
  _mm_store_pd(t + 4, s01), _mm_store_pd(t + 6, s11);
  _mm_store_pd(t + 8, s02), _mm_store_pd(t + 10, s12);
  _mm_store_pd(t + 12, s03), _mm_store_pd(t + 14, s13);
#else
  for (int l = 0; l < len; ++l)
    for (int jj = 0; jj < 4; ++jj) {
      const double y = Dup ? b[8 * l + 2 * jj] : b[b_step * l + jj];
      for (int r = 0; r < 4; ++r) t[jj * 4 + r] = t[jj * 4 + r] + a[l * a_step + r] * y;
    }
#endif
}

void tile_sums_sse2(double* t, const double* a, ptrdiff_t a_step, const double* b, ptrdiff_t b_step, int len) {
  tile_sums_sse2_form<true>(t, a, a_step, b, b_step, len);
}

void tile_sums_sse2_in_place(double* t, const double* a, ptrdiff_t a_step, const double* b, ptrdiff_t b_step,
                             int len) {
  tile_sums_sse2_form<false>(t, a, a_step, b, b_step, len);
}

// b(l0 + l, j0 + jj) for one group of four columns, step l's four values
// together; with `Dup` each value written twice, so that one aligned load
// gives it in both lanes of an SSE2 register. Columns past the result are
// zeros.
template <bool Dup>
void pack_columns(const Chunk& c, int j0, double* dst) {
  const ProductOperands& op = *c.op;
  constexpr int S = Dup ? 8 : 4, E = Dup ? 2 : 1;
  for (int jj = 0; jj < 4; ++jj) {
    const int j = j0 + jj;
    double* to = dst + E * jj;
    if (j < op.cols) {
      const double* src = op.b + j * op.b_col + c.l0 * op.b_inner;
      for (int l = 0; l < c.len; ++l) {
        to[S * l] = src[l * op.b_inner];
        if (Dup) to[S * l + 1] = src[l * op.b_inner];
      }
    } else {
      for (int l = 0; l < c.len; ++l)
        for (int e = 0; e < E; ++e) to[S * l + e] = 0.0;
    }
  }
}

// a(i0 + r, l0 + l) for R rows, step l's R values together; rows past the
// result are zeros.
template <int R>
void pack_rows(const Chunk& c, int i0, double* dst) {
  const ProductOperands& op = *c.op;
  if constexpr (R == 8) {
    // Rows stored contiguously, eight at once: turned in registers, the
    // rows past the result read as zeros.
    if (op.a_inner == 1) {
      alignas(64) static const double kZeros[kInner] = {};
      const double* src[8];
      for (int r = 0; r < R; ++r) src[r] = i0 + r < op.rows ? op.a + (i0 + r) * op.a_row + c.l0 : kZeros;
      wide::pack_rows8_avx512(src, c.len, dst);
      return;
    }
  }
  for (int r = 0; r < R; ++r) {
    const int i = i0 + r;
    if (i < op.rows) {
      const double* src = op.a + i * op.a_row + c.l0 * op.a_inner;
      for (int l = 0; l < c.len; ++l) dst[R * l + r] = src[l * op.a_inner];
    } else {
      for (int l = 0; l < c.len; ++l) dst[R * l + r] = 0.0;
    }
  }
}

// One pass of kInner terms over every tile of R rows, summed by `sums`,
// the columns packed as pack_columns<Dup> packs them.
template <int R, bool Dup>
void one_pass(const Chunk& c, TileSums sums) {
  static_assert(kRowChunk % R == 0);
  const ProductOperands& op = *c.op;
  constexpr int S = Dup ? 8 : 4;
  alignas(64) double bpack[kColChunk / 4][S * kInner];
  alignas(64) double apack[kRowChunk / R][R * kInner];
  // Rows stored contiguously are read in place when every row of a tile
  // lies inside the result; otherwise they are packed (with zero padding).
  const bool packed = op.a_row != 1;
  // A'A of at most one chunk of columns: four rows packed are the four
  // columns of the same numbers packed, so the column packs serve as both.
  const bool one_chunk_gram = !Dup && op.symmetric && op.a == op.b && op.a_row == op.b_col &&
                              op.a_inner == op.b_inner && op.rows == op.cols && op.cols <= kColChunk;
  const bool rows_are_columns = one_chunk_gram && R == 4;
  // Eight rows packed hold the four columns of either half of them, eight
  // values apart: the row packs serve as the column packs.
  const bool columns_in_rows = one_chunk_gram && R == 8 && packed;
  for (int j0 = 0; j0 < op.cols; j0 += kColChunk) {
    const int groups = (std::min(kColChunk, op.cols - j0) + 3) / 4;
    if (columns_in_rows) {
      for (int q = 0; q < (op.rows + R - 1) / R; ++q) pack_rows<R>(c, R * q, apack[q]);
    } else {
      for (int g = 0; g < groups; ++g) pack_columns<Dup>(c, j0 + 4 * g, bpack[g]);
    }
    for (int i0 = 0; i0 < op.rows; i0 += kRowChunk) {
      if (op.symmetric && i0 >= j0 + 4 * groups) break;
      const int blocks = (std::min(kRowChunk, op.rows - i0) + R - 1) / R;
      if (packed && !rows_are_columns && !columns_in_rows)
        for (int q = 0; q < blocks; ++q) pack_rows<R>(c, i0 + R * q, apack[q]);
      for (int g = 0; g < groups; ++g) {
        const int j = j0 + 4 * g;
        for (int q = 0; q < blocks; ++q) {
          const int i = i0 + R * q;
          if (op.symmetric && i >= j + 4) break;
          Tile<R> t;
          t.load(c, i, j);
          if (columns_in_rows) {
            sums(t.v, apack[q], R, apack[j / R] + j % R, R, c.len);
          } else if (packed) {
            sums(t.v, rows_are_columns ? bpack[q] : apack[q], R, bpack[g], S, c.len);
          } else if (i + R <= op.rows) {
            sums(t.v, op.a + i + c.l0 * op.a_inner, op.a_inner, bpack[g], S, c.len);
          } else {
            // A last partial tile of rows read in place: pack just it.
            alignas(64) double edge[R * kInner];
            pack_rows<R>(c, i, edge);
            sums(t.v, edge, R, bpack[g], S, c.len);
          }
          t.store(c, i, j);
        }
      }
    }
  }
}

void all_passes(const ProductOperands& op) {
  const SimdWidth width = simd_width();
  for (int l0 = 0; l0 < op.inner; l0 += kInner) {
    const Chunk c{&op, l0, std::min(kInner, op.inner - l0), l0 == 0};
    if (width == SimdWidth::avx512) one_pass<8, false>(c, wide::tile_sums8_avx512);
    else if (width == SimdWidth::avx2) one_pass<4, false>(c, wide::tile_sums4_avx2);
    else one_pass<4, true>(c, tile_sums_sse2);
  }
}

// One result column (y = A x): four row pairs at a time, rows in place.
void column_pass(const ProductOperands& op) {
  const int m = op.rows;
  int i = 0;
#if defined(__SSE2__)
  if (op.a_row == 1) {
    for (; i + 8 <= m; i += 8) {
      __m128d c0 = _mm_setzero_pd(), c1 = _mm_setzero_pd(), c2 = _mm_setzero_pd(), c3 = _mm_setzero_pd();
      const double* a = op.a + i;
      for (int l = 0; l < op.inner; ++l) {
        const __m128d y = _mm_set1_pd(op.b[l * op.b_inner]);
        const double* al = a + l * op.a_inner;
        c0 = _mm_add_pd(c0, _mm_mul_pd(_mm_loadu_pd(al), y));
        c1 = _mm_add_pd(c1, _mm_mul_pd(_mm_loadu_pd(al + 2), y));
        c2 = _mm_add_pd(c2, _mm_mul_pd(_mm_loadu_pd(al + 4), y));
        c3 = _mm_add_pd(c3, _mm_mul_pd(_mm_loadu_pd(al + 6), y));
      }
      _mm_storeu_pd(op.p + i, c0), _mm_storeu_pd(op.p + i + 2, c1);
      _mm_storeu_pd(op.p + i + 4, c2), _mm_storeu_pd(op.p + i + 6, c3);
    }
  }
#endif
  // Rows apart in storage (A'x): four independent sums at a time.
  for (; i + 4 <= m; i += 4) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const double* a0 = op.a + i * op.a_row;
    const double* a1 = a0 + op.a_row;
    const double* a2 = a1 + op.a_row;
    const double* a3 = a2 + op.a_row;
    for (int l = 0; l < op.inner; ++l) {
      const double y = op.b[l * op.b_inner];
      const ptrdiff_t k = l * op.a_inner;
      s0 = s0 + a0[k] * y;
      s1 = s1 + a1[k] * y;
      s2 = s2 + a2[k] * y;
      s3 = s3 + a3[k] * y;
    }
    op.p[i] = s0, op.p[i + 1] = s1, op.p[i + 2] = s2, op.p[i + 3] = s3;
  }
  for (; i < m; ++i) {
    double s = 0.0;
    for (int l = 0; l < op.inner; ++l) s = s + op.a[i * op.a_row + l * op.a_inner] * op.b[l * op.b_inner];
    op.p[i] = s;
  }
}

// Products this small cost more to pack and tile than to sum: each cell is
// its own sequential sum, which is what the tiles give it too.
constexpr long kSmallTerms = 512;

bool small_product(const ProductOperands& op) {
  const long terms = long(op.rows) * long(op.cols) * long(op.inner);
  return terms <= (op.symmetric ? 2 * kSmallTerms : kSmallTerms);
}

void small_pass(const ProductOperands& op) {
  for (int j = 0; j < op.cols; ++j) {
    const double* b = op.b + j * op.b_col;
    double* p = op.p + std::ptrdiff_t(j) * op.ldp;
    const int last = op.symmetric ? std::min(j + 1, op.rows) : op.rows;
    for (int i = 0; i < last; ++i) {
      const double* a = op.a + i * op.a_row;
      double s = 0.0;
      for (int l = 0; l < op.inner; ++l) s = s + a[l * op.a_inner] * b[l * op.b_inner];
      p[i] = s;
    }
  }
}

// A tile's R x 4 sums into the result at (i, j): stored, or added.
template <int R>
void put_tile(const double* t, int i, int j, int n, double* p, ptrdiff_t ldp, bool add) {
  const int nc = std::min(4, n - j), nr = std::min(R, n - i);
  for (int jj = 0; jj < nc; ++jj) {
    double* to = p + i + ptrdiff_t(j + jj) * ldp;
    const double* v = t + jj * R;
    if (add) {
      for (int r = 0; r < nr; ++r) to[r] = to[r] + v[r];
    } else {
      for (int r = 0; r < nr; ++r) to[r] = v[r];
    }
  }
}

// Every tile of R rows by 4 columns that holds a part of the upper
// triangle, each summed over all m rows in one call: both operands are the
// rows in place, so nothing is packed.
template <int R>
void gram_tiles(const double* rows, ptrdiff_t ld, int m, int n, double* p, ptrdiff_t ldp, bool add, TileSums sums) {
  for (int j = 0; j < n; j += 4) {
    for (int i = 0; i < n && i < j + 4; i += R) {
      alignas(64) double t[4 * R] = {};
      sums(t, rows + i, ld, rows + j, ld, m);
      put_tile<R>(t, i, j, n, p, ldp, add);
    }
  }
}

// The AVX2 tiles of column group j: the four-row blocks that hold a part of
// the upper triangle, twelve rows at a time while three are left, then
// eight or four. Each cell is still one sum over the m rows in order, so
// the tiles' heights change no value.
void gram_tiles_avx2(const double* rows, ptrdiff_t ld, int m, int n, double* p, ptrdiff_t ldp, bool add) {
  for (int j = 0; j < n; j += 4) {
    int i = 0;
    for (; i + 12 <= j + 4; i += 12) {
      alignas(64) double t[48];
      wide::gram_tile12_avx2(t, rows + i, rows + j, ld, m);
      put_tile<12>(t, i, j, n, p, ldp, add);
    }
    if (i + 8 <= j + 4) {
      alignas(64) double t[32];
      wide::gram_tile8_avx2(t, rows + i, rows + j, ld, m);
      put_tile<8>(t, i, j, n, p, ldp, add);
    } else if (i < j + 4) {
      alignas(64) double t[16];
      wide::gram_tile4_avx2(t, rows + i, rows + j, ld, m);
      put_tile<4>(t, i, j, n, p, ldp, add);
    }
  }
}

// The AVX-512 tiles of column group j: its eight-row blocks that hold a
// part of the upper triangle, three at a time, then two or one, as above.
void gram_tiles_avx512(const double* rows, ptrdiff_t ld, int m, int n, double* p, ptrdiff_t ldp, bool add) {
  for (int j = 0; j < n; j += 4) {
    int i = 0;
    for (; i + 16 < j + 4; i += 24) {
      // Rows ending at 17 to 20 past i (a Gram of 20 columns): the last
      // four in half a vector, not a whole one of padding.
      if (n - i <= 20) {
        alignas(64) double t[80];
        wide::gram_tile20_avx512(t, rows + i, rows + j, ld, m);
        put_tile<20>(t, i, j, n, p, ldp, add);
        continue;
      }
      alignas(64) double t[96];
      wide::gram_tile24_avx512(t, rows + i, rows + j, ld, m);
      put_tile<24>(t, i, j, n, p, ldp, add);
    }
    if (i + 8 < j + 4) {
      alignas(64) double t[64];
      wide::gram_tile16_avx512(t, rows + i, rows + j, ld, m);
      put_tile<16>(t, i, j, n, p, ldp, add);
    } else if (i < j + 4) {
      alignas(64) double t[32];
      wide::gram_tile8_avx512(t, rows + i, rows + j, ld, m);
      put_tile<8>(t, i, j, n, p, ldp, add);
    }
  }
}

} // namespace

void packed_gram(const double* rows, ptrdiff_t ld, int m, int n, double* p, ptrdiff_t ldp, bool add) {
  if (n <= 0 || m <= 0) return;
  const SimdWidth width = simd_width();
  if (width == SimdWidth::avx512) gram_tiles_avx512(rows, ld, m, n, p, ldp, add);
  else if (width == SimdWidth::avx2) gram_tiles_avx2(rows, ld, m, n, p, ldp, add);
  else gram_tiles<4>(rows, ld, m, n, p, ldp, add, tile_sums_sse2_in_place);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) p[i + j * ldp] = p[j + i * ldp];
}

void product_kernel(const ProductOperands& op) {
  if (op.rows <= 0 || op.cols <= 0) return;
  if (op.inner <= 0) {
    for (int j = 0; j < op.cols; ++j)
      for (int i = 0; i < op.rows; ++i) op.p[i + j * op.ldp] = 0.0;
    return;
  }
  if (op.cols == 1) {
    column_pass(op);
    return;
  }
  if (small_product(op)) {
    small_pass(op);
  } else {
    all_passes(op);
  }
  if (op.symmetric) {
    for (int j = 0; j < op.cols; ++j)
      for (int i = j + 1; i < op.rows; ++i) op.p[i + j * op.ldp] = op.p[j + i * op.ldp];
  }
}

} // namespace velmora::runtime::detail
