// The counts form's row loop and scaled rows at every width the processor
// has: the sums, squares and products of weighted rows, and the rows scaled
// into columns, equal the plain loops in their documented order bit for bit.
// Column counts lie off every lane count and across the loops' chunks of
// columns; rows are drawn 0, 1 and several times, over more than one block.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime/bootstrap/centred_moments.h>
#include <velmora/runtime/linalg/simd_width.h>

using namespace velmora::runtime;

namespace {

std::vector<SimdWidth> widths() {
  std::vector<SimdWidth> out;
  for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512})
    if (int(w) <= int(simd_width_available())) out.push_back(w);
  return out;
}

struct WidthGuard {
  SimdWidth was = simd_width();
  ~WidthGuard() { set_simd_width(was); }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// N rows of J values near 1e6 (row r at r * J), each drawn 0, 1, 3 or 7
// times, and the centre they are taken about.
struct Rows {
  int64_t N, J;
  std::vector<double> by_rows, centre;
  std::vector<int32_t> counts, drawn, left;
  Rows(int64_t n, int64_t j) : N(n), J(j), by_rows(size_t(n * j)), centre(size_t(j)), counts(size_t(n)) {
    std::mt19937_64 rng(unsigned(n * 131 + j));
    std::normal_distribution<double> noise(0.0, 1.0);
    for (double& v : by_rows) v = 1e6 + noise(rng);
    for (int64_t c = 0; c < J; ++c) centre[size_t(c)] = 1e6 + 0.01 * double(c);
    const int32_t pattern[] = {1, 0, 3, 1, 7, 0, 1};
    for (int64_t r = 0; r < N; ++r) {
      counts[size_t(r)] = pattern[r % 7];
      (counts[size_t(r)] > 0 ? drawn : left).push_back(int32_t(r));
    }
  }
};

// The documented order, one value at a time: sums and squares over the
// rows in list order; products per block of kCentredBlockRows rows, each
// summed from +0.0, the blocks added in order.
void reference(const Rows& d, const std::vector<int32_t>& list, const int32_t* counts, std::vector<double>& sums,
               std::vector<double>& squares, std::vector<double>& products) {
  const int64_t J = d.J;
  sums.assign(size_t(J), 0.0);
  squares.assign(size_t(J), 0.0);
  products.assign(size_t(J * J), 0.0);
  for (size_t b0 = 0; b0 < list.size(); b0 += size_t(kCentredBlockRows)) {
    const size_t b1 = std::min(list.size(), b0 + size_t(kCentredBlockRows));
    for (int64_t a = 0; a < J; ++a)
      for (int64_t c = 0; c < J; ++c) {
        double block = 0.0;
        for (size_t i = b0; i < b1; ++i) {
          const double w = counts != nullptr ? double(counts[list[i]]) : 1.0, root = std::sqrt(w);
          const double* x = &d.by_rows[size_t(list[i] * J)];
          block = block + (root * (x[a] - d.centre[size_t(a)])) * (root * (x[c] - d.centre[size_t(c)]));
        }
        products[size_t(c * J + a)] = b0 == 0 ? block : products[size_t(c * J + a)] + block;
      }
  }
  for (int32_t row : list) {
    const double w = counts != nullptr ? double(counts[row]) : 1.0;
    for (int64_t j = 0; j < J; ++j) {
      const double y = d.by_rows[size_t(row * J + j)] - d.centre[size_t(j)], wy = w * y;
      sums[size_t(j)] += wy;
      squares[size_t(j)] += wy * y;
    }
  }
}

TEST(CentredMoments, WeightedRowsGiveTheirOrderedSumsAtEveryWidth) {
  WidthGuard guard;
  // 3 and 13 lie off every lane count; 37 crosses the chunks of columns
  // the loops hold in registers. 600 rows make blocks full and partial.
  // One work area serves every shape, as a sample's does from call to call.
  CentredMomentsWork work;
  for (const int64_t J : {13, 3, 37, 20}) {
    const Rows d(600, J);
    for (const bool weighted : {true, false}) {
      const std::vector<int32_t>& list = weighted ? d.drawn : d.left;
      const int32_t* counts = weighted ? d.counts.data() : nullptr;
      std::vector<double> sums, squares, products;
      reference(d, list, counts, sums, squares, products);
      for (SimdWidth w : widths()) {
        set_simd_width(w);
        std::vector<double> s(static_cast<size_t>(J)), q(static_cast<size_t>(J)), p(size_t(J * J), -1.0);
        centred_weighted_moments(d.by_rows.data(), J, J, list.data(), int64_t(list.size()), counts, d.centre.data(),
                                 s.data(), q.data(), p.data(), work);
        EXPECT_TRUE(same_bits(s, sums)) << "J " << J << " at " << simd_width_name(w);
        EXPECT_TRUE(same_bits(q, squares)) << "J " << J << " at " << simd_width_name(w);
        EXPECT_TRUE(same_bits(p, products)) << "J " << J << " at " << simd_width_name(w);
        // Without products the sums are the same.
        std::vector<double> s2(static_cast<size_t>(J)), q2(static_cast<size_t>(J));
        centred_weighted_moments(d.by_rows.data(), J, J, list.data(), int64_t(list.size()), counts,
                                 d.centre.data(), s2.data(), q2.data(), nullptr, work);
        EXPECT_TRUE(same_bits(s2, sums) && same_bits(q2, squares)) << "J " << J << " at " << simd_width_name(w);
      }
    }
  }
}

// One sweep over every row gives each set the bits of its own list's sums,
// with and without either set's products; 20 and 40 columns take five
// vectors of four and eight lanes in one pass over the rows.
TEST(CentredMoments, OneSweepGivesBothSetsTheirListsBits) {
  WidthGuard guard;
  CentredMomentsWork work;
  for (const int64_t J : {13, 3, 20, 40}) {
    const Rows d(600, J);
    std::vector<double> sums[2], squares[2], products[2];
    reference(d, d.drawn, d.counts.data(), sums[0], squares[0], products[0]);
    reference(d, d.left, nullptr, sums[1], squares[1], products[1]);
    for (SimdWidth w : widths()) {
      set_simd_width(w);
      for (const int formed : {3, 1, 2, 0}) {  // bit 1: the drawn rows' products, bit 2: the left rows'
        std::vector<double> s[2], q[2], p[2];
        for (int k = 0; k < 2; ++k) {
          s[k].assign(size_t(J), -1.0);
          q[k].assign(size_t(J), -1.0);
          p[k].assign(size_t(J * J), -1.0);
        }
        split_centred_moments(d.by_rows.data(), J, d.drawn.data(), int64_t(d.drawn.size()), d.left.data(),
                              int64_t(d.left.size()), d.counts.data(), d.centre.data(), s[0].data(),
                              q[0].data(), (formed & 1) != 0 ? p[0].data() : nullptr, s[1].data(), q[1].data(),
                              (formed & 2) != 0 ? p[1].data() : nullptr, work);
        for (int k = 0; k < 2; ++k) {
          const char* set = k == 0 ? "drawn" : "left out";
          EXPECT_TRUE(same_bits(s[k], sums[k]) && same_bits(q[k], squares[k]))
              << set << " J " << J << " at " << simd_width_name(w);
          if ((formed & (1 << k)) != 0)
            EXPECT_TRUE(same_bits(p[k], products[k])) << set << " J " << J << " at " << simd_width_name(w);
        }
      }
    }
  }
}

TEST(CentredMoments, ScaledRowsAreEachValuesStepsAtEveryWidth) {
  WidthGuard guard;
  for (const int64_t J : {3, 13, 37}) {
    const Rows d(300, J);
    // Rows listed in draw order, repeats included; a count off the lanes.
    std::mt19937 rng(static_cast<unsigned>(J));
    std::uniform_int_distribution<int32_t> pick(1, int32_t(d.N) - 1);
    std::vector<int32_t> list(203);
    for (int32_t& r : list) r = pick(rng);
    const int64_t shift = -1, ldo = int64_t(list.size()) + 5;
    std::vector<double> offsets(static_cast<size_t>(J)), coefficients(static_cast<size_t>(J));
    for (int64_t j = 0; j < J; ++j) {
      offsets[size_t(j)] = 0.003 * double(j) - 0.02;
      coefficients[size_t(j)] = 1.0 / (0.9 + 0.07 * double(j));
    }
    std::vector<double> expected(size_t(ldo * J), 0.0);
    for (size_t i = 0; i < list.size(); ++i)
      for (int64_t j = 0; j < J; ++j)
        expected[size_t(j * ldo) + i] =
            ((d.by_rows[size_t((list[i] + shift) * J + j)] - d.centre[size_t(j)]) - offsets[size_t(j)]) *
            coefficients[size_t(j)];
    for (SimdWidth w : widths()) {
      set_simd_width(w);
      std::vector<double> to(size_t(ldo * J), 0.0);
      scaled_rows(d.by_rows.data(), J, J, list.data(), shift, int64_t(list.size()), d.centre.data(), offsets.data(),
                  coefficients.data(), to.data(), ldo);
      EXPECT_TRUE(same_bits(to, expected)) << "J " << J << " at " << simd_width_name(w);
    }
  }
}

}  // namespace
