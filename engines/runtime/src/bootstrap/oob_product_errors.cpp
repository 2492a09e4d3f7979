/*
 * Sums squared residual lengths for Q columns from J x J products and column sums, without going
 * back to the data rows. A first pass over every block gives each of the S scores one pooled mean
 * and one scale factor. A second pass applies them block by block and adds each block's share to
 * errors. A false return during the second pass leaves errors partly summed.
 */
#include "velmora/runtime/bootstrap/oob_product_errors.h"

#include <cmath>

namespace velmora::runtime {

namespace {

bool all_zero(const double* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (v[i] != 0.0) return false;
  return true;
}

// out = G v over the J x J products, each element summed in column order.
void gram_times(const double* G, int64_t ld, const double* v, int64_t J, double* out) {
  for (int64_t j = 0; j < J; ++j) out[j] = 0.0;
  for (int64_t k = 0; k < J; ++k) {
    const double vk = v[k];
    // Besides saving work, the skip keeps an infinite or NaN column under a zero weight from
    // making the result NaN.
    if (vk == 0.0) continue;
    const double* column = G + k * ld;
    for (int64_t j = 0; j < J; ++j) out[j] += column[j] * vk;
  }
}

double dot(const double* a, const double* b, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

bool oob_product_errors(const OobProductBlock* blocks, int32_t block_count, int64_t J, int64_t S, int64_t Q,
                        OobScoreScaling scaling, double* errors, OobProductWork& work) {
  if (block_count < 1 || J < 1 || S < 0 || Q < 1) return false;
  double n = 0.0;
  for (int32_t b = 0; b < block_count; ++b) {
    // The negated test refuses a NaN row count as well as a negative one.
    if (!(blocks[b].rows >= 0.0)) return false;
    n += blocks[b].rows;
  }
  if (!(n > 0.0) || !std::isfinite(n)) return false;
  work.mean.assign(size_t(S), 0.0);
  work.factor.assign(size_t(S), 0.0);
  work.m.resize(size_t(J));
  work.gm.resize(size_t(J));
  double *m = work.m.data(), *gm = work.gm.data();
  // Each score's sum and sum of squares over every block's rows.
  for (int64_t s = 0; s < S; ++s) {
    double sum = 0.0, squares = 0.0;
    for (int32_t b = 0; b < block_count; ++b) {
      const OobProductBlock& k = blocks[b];
      if (k.rows == 0.0) continue;
      const double* w = k.weights + s * k.ld_weights;
      if (all_zero(w, J)) continue;
      gram_times(k.gram, k.ld_gram, w, J, gm);
      squares += dot(w, gm, J);
      if (k.column_sums != nullptr) sum += dot(k.column_sums, w, J);
    }
    double mean = 0.0, deviations = squares;
    if (scaling.centred) {
      mean = sum / n;
      // With n = 4, sum = 8 and squares = 20 the mean is 2 and the deviations are 4, so the factor
      // is 1/2 for unit length and 1 otherwise.
      deviations = squares - sum * mean;
    }
    // A score that does not vary, or has zero weights in every block, cannot be scaled and fails
    // the whole call.
    if (!(deviations > 0.0) || !std::isfinite(deviations)) return false;
    work.mean[size_t(s)] = mean;
    work.factor[size_t(s)] = 1.0 / std::sqrt(scaling.unit_length ? deviations : deviations / n);
  }
  for (int64_t q = 0; q < Q; ++q) errors[q] = 0.0;
  for (int32_t b = 0; b < block_count; ++b) {
    const OobProductBlock& k = blocks[b];
    if (k.rows == 0.0) continue;
    for (int64_t q = 0; q < Q; ++q) {
      const double* t = k.observed + q * k.ld_observed;
      const double* a = k.scores + q * k.ld_scores;
      for (int64_t j = 0; j < J; ++j) m[j] = t[j];
      // Centring shifts every row by the same constant; c gathers it apart from m, because the
      // products have no column of ones.
      double c = 0.0;
      for (int64_t s = 0; s < S; ++s) {
        if (a[s] == 0.0) continue;
        const double coefficient = work.factor[size_t(s)] * a[s];
        c -= work.mean[size_t(s)] * coefficient;
        const double* w = k.weights + s * k.ld_weights;
        for (int64_t j = 0; j < J; ++j) m[j] += w[j] * coefficient;
      }
      gram_times(k.gram, k.ld_gram, m, J, gm);
      double value = dot(m, gm, J);
      if (c != 0.0) {
        const double linear = k.column_sums != nullptr ? dot(k.column_sums, m, J) : 0.0;
        // The squared length of Xm + c, multiplied out: m'Gm, twice c times the sum of Xm, and c
        // squared once per row.
        value = value + 2.0 * c * linear + k.rows * c * c;
      }
      if (!std::isfinite(value)) return false;
      // Rounding can take a sum of squares slightly below zero.
      errors[q] += value > 0.0 ? value : 0.0;
    }
  }
  return true;
}

}  // namespace velmora::runtime
