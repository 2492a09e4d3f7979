#include "velmora/runtime/bootstrap/own_centre.h"
#include "velmora/runtime/linalg/product_nonzero.h"

#include <algorithm>
#include <cmath>

namespace velmora::runtime {

namespace {

// Mean squares below this are summed again scaled towards 1: their rows'
// squares would reach the subnormal range, where digits go.
const double kSmallMeanSquare = std::ldexp(1.0, -600);

// The weighted means of the set's columns, each sum in list order part
// after part, one value at a time (the same bits at every width).
void weighted_means(const MomentParts& set, double* means) {
  const int64_t J = set.J;
  std::fill(means, means + J, 0.0);
  for (int32_t p = 0; p < set.parts; ++p) {
    const int32_t* rows = set.rows + set.first[p];
    for (int64_t i = 0; i < set.count[p]; ++i) {
      const double* x = set.by_rows + int64_t(rows[i]) * J;
      const double w = set.counts != nullptr ? double(set.counts[rows[i]]) : 1.0;
      for (int64_t j = 0; j < J; ++j) means[j] += w * x[j];
    }
  }
  for (int64_t j = 0; j < J; ++j) means[j] = means[j] / set.n;
}

}  // namespace

bool own_centre_moments(const MomentParts& set, const double* fixed, MomentCentre& about, double* part_sums,
                        double* part_squares, double* part_products, double* sums, double* squares,
                        CentredMomentsWork& work) {
  const int64_t J = set.J;
  about.centre.assign(fixed, fixed + J);
  about.scale.assign(size_t(J), 1.0);
  bool scaled = false;
  std::vector<double>& means = work.means;
  std::vector<uint8_t>& lost = work.lost;
  for (int attempt = 0;; ++attempt) {
    for (int32_t p = 0; p < set.parts; ++p) {
      double* products = part_products != nullptr ? part_products + int64_t(p) * J * J : nullptr;
      if (attempt == 0 && set.summed) {
        if (products != nullptr && !all_finite(products, J * J)) return false;
        continue;
      }
      centred_weighted_moments(set.by_rows, J, J, set.rows + set.first[p], set.count[p], set.counts,
                               about.centre.data(), scaled ? about.scale.data() : nullptr, part_sums + p * J,
                               part_squares + p * J, products, work);
      if (products != nullptr && !all_finite(products, J * J)) return false;
    }
    if (sums != part_sums) std::copy(part_sums, part_sums + J, sums);
    if (squares != part_squares) std::copy(part_squares, part_squares + J, squares);
    for (int32_t p = 1; p < set.parts; ++p)
      for (int64_t j = 0; j < J; ++j) {
        sums[j] += part_sums[p * J + j];
        squares[j] += part_squares[p * J + j];
      }
    if (!all_finite(sums, J) || !all_finite(squares, J)) return false;
    lost.assign(size_t(J), 0);
    bool settled = true;
    for (int64_t j = 0; j < J; ++j) {
      const double offset = sums[j] / set.n, off_mean = sums[j] * offset;
      const double deviations = squares[j] - off_mean, mean_square = squares[j] / set.n;
      if (off_mean > kMostLostRatio * deviations) {
        lost[size_t(j)] = 1;
        settled = false;
        // Past the first resumming the centre is near the mean already:
        // its offset, summed from small deviations, moves it the rest.
        if (attempt > 0) about.centre[size_t(j)] = about.centre[size_t(j)] + offset / about.scale[size_t(j)];
      }
      if (mean_square > 0.0 && mean_square < kSmallMeanSquare) {
        about.scale[size_t(j)] = std::ldexp(about.scale[size_t(j)], -(std::ilogb(mean_square) / 2));
        scaled = true;
        settled = false;
      }
    }
    if (settled) return true;
    if (attempt == kMostResummings) return false;
    // The first resumming centres each column that lost digits at the set's
    // own means: far from the fixed centre (an extreme value left out),
    // the deviations from it lose the rows' own digits, and so would any
    // offset summed from them.
    if (attempt == 0) {
      means.resize(size_t(J));
      weighted_means(set, means.data());
      if (!all_finite(means.data(), J)) return false;
      for (int64_t j = 0; j < J; ++j)
        if (lost[size_t(j)] != 0) about.centre[size_t(j)] = means[size_t(j)];
    }
  }
}

void unscaled_scaling(const double* scale, int64_t J, double* offsets, double* coefficients) {
  for (int64_t j = 0; j < J; ++j) {
    if (scale[j] == 1.0) continue;
    if (offsets != nullptr) offsets[j] = offsets[j] / scale[j];
    coefficients[j] = coefficients[j] * scale[j];
  }
}

}  // namespace velmora::runtime
