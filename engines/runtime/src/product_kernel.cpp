#include "product_kernel.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime::detail {
namespace {

// Inner terms per pass: the operand stretches of one pass stay in cache while
// every register block of the result visits them; partial sums are kept in
// the result between passes, which does not change their value.
constexpr int kInnerBlock = 128;
// Result rows per pass, for the products whose result is long and thin.
constexpr int kRowBlock = 64;
constexpr int kColGroup = 4;

struct Pass {
  const ProductOperands* op;
  int l0;
  int l1;
  bool first; // the pass starts the sums at +0.0
};

// One result row against up to four result columns, scalar.
template <int NJ>
void row_single(const Pass& ps, int i, int j0) {
  const ProductOperands& op = *ps.op;
  double acc[NJ];
  for (int jj = 0; jj < NJ; ++jj) acc[jj] = ps.first ? 0.0 : op.p[i + (j0 + jj) * op.ldp];
  const double* pa = op.a + i * op.a_row;
  const double* pb[NJ];
  for (int jj = 0; jj < NJ; ++jj) pb[jj] = op.b + (j0 + jj) * op.b_col;
  for (int l = ps.l0; l < ps.l1; ++l) {
    const double av = pa[l * op.a_inner];
    for (int jj = 0; jj < NJ; ++jj) acc[jj] = acc[jj] + av * pb[jj][l * op.b_inner];
  }
  for (int jj = 0; jj < NJ; ++jj) op.p[i + (j0 + jj) * op.ldp] = acc[jj];
}

#if defined(__SSE2__)
// RP pairs of result rows against NJ result columns; one SSE2 register holds
// the running sums of two neighbouring rows of one column.
template <int RP, int NJ, bool kRowsContiguous>
void rows_paired(const Pass& ps, int i, int j0) {
  const ProductOperands& op = *ps.op;
  __m128d acc[RP][NJ];
  for (int r = 0; r < RP; ++r)
    for (int jj = 0; jj < NJ; ++jj)
      acc[r][jj] = ps.first ? _mm_setzero_pd()
                            : _mm_loadu_pd(op.p + i + 2 * r + (j0 + jj) * op.ldp);
  const double* pa[2 * RP];
  for (int r = 0; r < 2 * RP; ++r) pa[r] = op.a + (i + r) * op.a_row;
  const double* pb[NJ];
  for (int jj = 0; jj < NJ; ++jj) pb[jj] = op.b + (j0 + jj) * op.b_col;
  for (int l = ps.l0; l < ps.l1; ++l) {
    __m128d av[RP];
    for (int r = 0; r < RP; ++r) {
      if constexpr (kRowsContiguous)
        av[r] = _mm_loadu_pd(pa[2 * r] + l * op.a_inner);
      else
        av[r] = _mm_set_pd(pa[2 * r + 1][l * op.a_inner], pa[2 * r][l * op.a_inner]);
    }
    for (int jj = 0; jj < NJ; ++jj) {
      const __m128d bv = _mm_set1_pd(pb[jj][l * op.b_inner]);
      for (int r = 0; r < RP; ++r) acc[r][jj] = _mm_add_pd(acc[r][jj], _mm_mul_pd(av[r], bv));
    }
  }
  for (int r = 0; r < RP; ++r)
    for (int jj = 0; jj < NJ; ++jj) _mm_storeu_pd(op.p + i + 2 * r + (j0 + jj) * op.ldp, acc[r][jj]);
}
#else
template <int RP, int NJ, bool kRowsContiguous>
void rows_paired(const Pass& ps, int i, int j0) {
  for (int r = 0; r < 2 * RP; ++r) row_single<NJ>(ps, i + r, j0);
}
#endif

template <int NJ, bool kRowsContiguous>
void column_group(const Pass& ps, int i0, int i1, int j0) {
  const bool sym = ps.op->symmetric;
  int i = i0;
  // Only rows up to the group's last column are needed in the symmetric case.
  if (sym) i1 = std::min(i1, j0 + NJ);
  for (; i + 4 <= i1; i += 4) rows_paired<2, NJ, kRowsContiguous>(ps, i, j0);
  if (i + 2 <= i1) {
    rows_paired<1, NJ, kRowsContiguous>(ps, i, j0);
    i += 2;
  }
  if (i < i1) row_single<NJ>(ps, i, j0);
}

template <bool kRowsContiguous>
void one_pass(const Pass& ps) {
  const ProductOperands& op = *ps.op;
  for (int i0 = 0; i0 < op.rows; i0 += kRowBlock) {
    const int i1 = std::min(op.rows, i0 + kRowBlock);
    for (int j0 = 0; j0 < op.cols; j0 += kColGroup) {
      if (op.symmetric && i0 >= j0 + kColGroup) continue;
      switch (std::min(kColGroup, op.cols - j0)) {
        case 4: column_group<4, kRowsContiguous>(ps, i0, i1, j0); break;
        case 3: column_group<3, kRowsContiguous>(ps, i0, i1, j0); break;
        case 2: column_group<2, kRowsContiguous>(ps, i0, i1, j0); break;
        default: column_group<1, kRowsContiguous>(ps, i0, i1, j0); break;
      }
    }
  }
}

} // namespace

void product_kernel(const ProductOperands& op) {
  if (op.rows <= 0 || op.cols <= 0) return;
  if (op.inner <= 0) {
    for (int j = 0; j < op.cols; ++j)
      for (int i = 0; i < op.rows; ++i) op.p[i + j * op.ldp] = 0.0;
    return;
  }
  for (int l0 = 0; l0 < op.inner; l0 += kInnerBlock) {
    const Pass ps{&op, l0, std::min(op.inner, l0 + kInnerBlock), l0 == 0};
    if (op.a_row == 1) one_pass<true>(ps);
    else one_pass<false>(ps);
  }
  if (op.symmetric) {
    for (int j = 0; j < op.cols; ++j)
      for (int i = j + 1; i < op.rows; ++i) op.p[i + j * op.ldp] = op.p[j + i * op.ldp];
  }
}

} // namespace velmora::runtime::detail
