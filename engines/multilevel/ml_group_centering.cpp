/*
 * Takes each parameter's average over the groups out of stacked deviations, either through an
 * explicit projector matrix or in place with just two coefficients.
 */
#include "ml_group_centering.h"

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/linalg/pinv.h>
#include <velmora/runtime/linalg/products.h>

#include "ml_arrays.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

void ml_group_centering_projector(const DynArrayF64* loading_pattern,
                                  const DynArrayF64* path_pattern, double C, DynArrayF64* out) {
  ArrayHolder<int32_t> lc(1), lb(1);
  find_nonzero_matrix(loading_pattern, lc);
  find_nonzero_matrix(path_pattern, lb);
  const int64_t K = element_count(lc.get()) + element_count(lb.get());
  const int64_t groups = whole_extent(C), KC = K * groups;
  ArrayHolder<double> E, M, Q, T, S;
  filled_2d(E, K, KC, 0.0);
  for (int64_t g = 0; g < groups; ++g)
    for (int64_t k = 1; k <= K; ++k) elem(E.get(), k, g * K + k) = 1.0;
  // E E' is C times the identity, so S holds 1/C wherever two positions share a parameter; K = 1,
  // C = 2 leaves 0.5 on the diagonal and -0.5 off it.
  matmul_nt(E, E, M);
  pseudo_inverse(M, Q);
  matmul_tn(E, Q, T);
  matmul(T, E, S);
  identity_matrix(double(KC), out);
  for (int64_t e = 0; e < KC * KC; ++e) out->data[e] -= S->data[e];
}

void ml_center_deviations(double* x, int64_t K, int64_t C, double* column) {
  if (K < 1 || C < 1) return;
  const double share = 1.0 / double(C);
  const double diagonal = 1.0 - share, off = 0.0 - share;
  for (int64_t k = 0; k < K; ++k) {
    // Copied first because x is overwritten while later groups still need the old values: 3 and 1
    // become 1 and -1.
    for (int64_t h = 0; h < C; ++h) column[h] = x[h * K + k];
    for (int64_t g = 0; g < C; ++g) {
      double y = 0.0;
      for (int64_t h = 0; h < C; ++h) y += (h == g ? diagonal : off) * column[h];
      x[g * K + k] = y;
    }
  }
}

}  // namespace velmora::multilevel
