// A drawn sample of several groups in its counts form, with its out-of-bag
// rows' products asked for, and the model terms the out-of-bag errors read:
// the engines' product form of those errors is held to their row form on it.
#pragma once

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/counts_sample.h>

namespace velmora::testing {

struct OobCountsFixture {
  int64_t N = 0, J = 0, C = 0;
  std::vector<double> by_rows, centre;
  std::vector<int64_t> first, size, position_first;
  std::vector<int32_t> positions;
  runtime::DrawnSample sample;

  // C groups of `rows` rows each, J columns near `level` with two latent
  // variables behind them; `outlier` (0: none) put into one cell of column 1.
  OobCountsFixture(int64_t rows, int64_t j, int64_t c, double level, double outlier, unsigned seed)
      : N(rows * c), J(j), C(c) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    by_rows.resize(size_t(N * J));
    for (int64_t r = 0; r < N; ++r) {
      const double a = normal(rng), b = normal(rng);
      for (int64_t k = 0; k < J; ++k)
        by_rows[size_t(r * J + k)] = level + (k % 2 == 0 ? a : b) * (1.0 + 0.1 * double(k)) + 0.7 * normal(rng);
    }
    if (outlier != 0.0) by_rows[size_t(7 * J + 1)] = outlier;
    centre.assign(size_t(J * C), 0.0);
    for (int64_t g = 0; g < C; ++g) {
      first.push_back(g * rows);
      size.push_back(rows);
      position_first.push_back(g * rows);
      for (int64_t k = 0; k < J; ++k) {
        double s = 0.0;
        for (int64_t r = 0; r < rows; ++r) s += by_rows[size_t((g * rows + r) * J + k)];
        centre[size_t(g * J + k)] = s / double(rows);
      }
      std::uniform_int_distribution<int32_t> pick(1, int32_t(rows));
      for (int64_t r = 0; r < rows; ++r) positions.push_back(pick(rng));
    }
  }

  runtime::SampleSource source() const {
    runtime::SampleSource s;
    s.by_rows = by_rows.data();
    s.J = J;
    s.groups = int32_t(C);
    s.first = first.data();
    s.size = size.data();
    s.positions = positions.data();
    s.position_first = position_first.data();
    s.centre = centre.data();
    return s;
  }

  // Draws the counts form with the out-of-bag products; false where it does not hold.
  bool draw() {
    sample.oob_products_wanted = true;
    return runtime::form_counts_sample(source(), sample) && sample.oob_products_formed;
  }
};

// Block-diagonal weights (J C x P C: indicator k in component k % P) and
// [loadings | paths] (P C x (J + P), the components a chain), each group its
// own values.
inline void oob_model(int64_t J, int64_t P, int64_t C, unsigned seed, runtime::DynArrayF64* W,
                      runtime::DynArrayF64* A) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.3, 0.9);
  runtime::resize_zeroed(W, J * C, P * C);
  runtime::resize_zeroed(A, P * C, J + P);
  for (int64_t g = 0; g < C; ++g) {
    for (int64_t k = 0; k < J; ++k) {
      const int64_t p = k % P;
      W->data[(g * P + p) * J * C + g * J + k] = u(rng);
      A->data[k * P * C + g * P + p] = u(rng);
    }
    for (int64_t p = 1; p < P; ++p) A->data[(J + p) * P * C + g * P + p - 1] = u(rng) - 0.2;
  }
}

// The draws an engine's product form is held to its row form on: for each
// group count, `rows` rows a group of J columns near 4.5, without and with a
// cell at 1e10, seeds 1 to 4. body(C, seed, fixture) runs on each draw,
// traced; a draw that does not give its products fails and ends the cases.
template <class Body>
void for_each_oob_draw(std::initializer_list<int64_t> group_counts, int64_t rows, int64_t J, const Body& body) {
  for (const int64_t C : group_counts) {
    for (const double outlier : {0.0, 1e10}) {
      for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("groups " + std::to_string(C) + ", outlier " + std::to_string(outlier) + ", seed " +
                     std::to_string(seed));
        OobCountsFixture f(rows, J, C, 4.5, outlier, seed);
        ASSERT_TRUE(f.draw());
        body(C, seed, f);
      }
    }
  }
}

}  // namespace velmora::testing
