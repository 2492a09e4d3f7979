// The row forms of a bootstrap sample that interaction takes from its own
// loops: the distinct drawn rows' and the out-of-bag rows' z-scores in one
// sweep over the data, against the runtime's scaled rows of each whole
// list, and the sign fixing's sums of a few pairs of columns in one loop,
// against each sum on its own; bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <velmora/runtime/bootstrap/centred_moments.h>

#include "lint_als_core.h"
#include "lint_draw_rows.h"

namespace velmora::testing {
namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Values that show any other operation or order: signed zeros, values far
// apart in magnitude, and where asked a NaN or an infinity in one cell.
double awkward(std::mt19937_64& rng, int64_t k) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  switch (k % 7) {
    case 0: return -0.0;
    case 1: return 1e15 * u(rng);
    case 2: return 1e-12 * u(rng);
    default: return u(rng);
  }
}

// Data rows drawn with counts 0 (out of bag) and above: the block of 256
// distinct rows and its out-of-bag rows in between, lists that end with
// either kind, none of one kind, and a value not finite in an out-of-bag
// row (the sweep must then say so) or in a drawn one (it must not).
TEST(LintSampleRows, OneSweepGivesTheScaledRowsOfEachList) {
  struct Case {
    const char* name;
    int64_t N, J;
    int every;      // row r out of bag when r % every == 1 (0: none)
    int bad;        // 0 none, 1 a NaN in an out-of-bag row, 2 an infinity in a drawn row
    bool distinct;  // the distinct rows formed too
  };
  const Case cases[] = {
      {"one row", 1, 3, 0, 0, true},
      {"a few rows", 7, 5, 3, 0, true},
      {"about one block", 257, 4, 3, 0, true},
      {"one block of distinct rows and its out-of-bag rows", 384, 6, 3, 0, true},
      {"blocks and a tail", 1000, 20, 2, 0, true},
      {"last rows out of bag", 514, 7, 2, 0, true},
      {"no out-of-bag row", 600, 9, 0, 0, true},
      {"every other row out of bag", 800, 3, 2, 0, true},
      {"out-of-bag rows alone", 700, 8, 3, 0, false},
      {"a NaN out of bag", 900, 5, 3, 1, true},
      {"an infinity drawn", 900, 5, 3, 2, true},
      {"a NaN out of bag, out-of-bag rows alone", 300, 5, 4, 1, false},
  };
  std::mt19937_64 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> by_rows(static_cast<size_t>(c.N * c.J));
    for (int64_t k = 0; k < c.N * c.J; ++k) by_rows[size_t(k)] = awkward(rng, k);
    runtime::DrawnSample s;
    for (int64_t r = 0; r < c.N; ++r) {
      const bool out = c.every > 0 && r % c.every == 1;
      (out ? s.out_of_bag_rows : s.distinct_rows).push_back(int32_t(r));
    }
    const int64_t nd = int64_t(s.distinct_rows.size()), no = int64_t(s.out_of_bag_rows.size());
    if (c.bad == 1 && no > 0) by_rows[size_t(s.out_of_bag_rows[size_t(no / 2)] * c.J + c.J - 1)] = kNaN;
    if (c.bad == 2 && nd > 0) by_rows[size_t(s.distinct_rows[size_t(nd / 2)] * c.J)] = kInf;
    s.distinct_count = {nd};
    s.oob_count = {no};
    for (std::vector<double>* v : {&s.centre, &s.oob_centre, &s.offsets, &s.z_coefficients, &s.oob_offsets,
                                   &s.oob_z_coefficients}) {
      v->resize(size_t(c.J));
      for (int64_t j = 0; j < c.J; ++j) (*v)[size_t(j)] = awkward(rng, j + 3);
    }
    // Room past the rows: a column stride above the row count.
    const int64_t ldz = nd + 3, ldo = no + 5;
    std::vector<double> Z(static_cast<size_t>(ldz * c.J), 7.0), oob(static_cast<size_t>(ldo * c.J), 7.0);
    std::vector<double> Z_ref = Z, oob_ref = oob;
    const bool finite = interaction::lint_sample_z_rows(by_rows.data(), c.J, s,
                                                        c.distinct ? Z.data() : nullptr, ldz, oob.data(), ldo);
    if (c.distinct)
      runtime::scaled_rows(by_rows.data(), c.J, c.J, s.distinct_rows.data(), 0, nd, s.centre.data(), s.offsets.data(),
                           s.z_coefficients.data(), Z_ref.data(), ldz);
    runtime::scaled_rows(by_rows.data(), c.J, c.J, s.out_of_bag_rows.data(), 0, no, s.oob_centre.data(),
                         s.oob_offsets.data(), s.oob_z_coefficients.data(), oob_ref.data(), ldo);
    EXPECT_TRUE(same_bits(Z, Z_ref));
    EXPECT_TRUE(same_bits(oob, oob_ref));
    bool all = true;
    for (int64_t j = 0; j < c.J; ++j)
      for (int64_t i = 0; i < no; ++i) all = all && std::isfinite(oob_ref[size_t(j * ldo + i)]);
    EXPECT_EQ(finite, all);
    if (c.bad == 1 && no > 0) EXPECT_FALSE(finite);
  }
}

// One to four pairs, rows around the unrolled steps, with and without row
// weights: each sum as the plain loop adds it, from +0.0 in row order.
TEST(LintSampleRows, PairedSumsEqualEachSumAlone) {
  std::mt19937_64 rng(9);
  for (int32_t count = 1; count <= 4; ++count)
    for (int32_t N : {0, 1, 2, 3, 5, 8, 17, 256, 1001})
      for (bool weighted : {false, true}) {
        SCOPED_TRACE(::testing::Message() << count << " pairs, " << N << " rows" << (weighted ? ", weighted" : ""));
        std::vector<std::vector<double>> f(static_cast<size_t>(count)), z(static_cast<size_t>(count));
        std::vector<double> w(static_cast<size_t>(N));
        for (int32_t i = 0; i < N; ++i) w[size_t(i)] = double(1 + (i * 5) % 4);
        std::vector<const double*> fp, zp;
        for (int32_t c = 0; c < count; ++c) {
          f[size_t(c)].resize(size_t(N));
          z[size_t(c)].resize(size_t(N));
          for (int32_t i = 0; i < N; ++i) {
            f[size_t(c)][size_t(i)] = awkward(rng, i + c);
            z[size_t(c)][size_t(i)] = awkward(rng, 3 * i + c + 1);
          }
          fp.push_back(f[size_t(c)].data());
          zp.push_back(z[size_t(c)].data());
        }
        std::vector<double> got(static_cast<size_t>(count), 7.0), want(static_cast<size_t>(count));
        interaction::detail::paired_sums(fp.data(), zp.data(), count, N, weighted ? w.data() : nullptr, got.data());
        for (int32_t c = 0; c < count; ++c) {
          double v = 0.0;
          for (int32_t i = 0; i < N; ++i)
            v += weighted ? (f[size_t(c)][size_t(i)] * z[size_t(c)][size_t(i)]) * w[size_t(i)]
                          : f[size_t(c)][size_t(i)] * z[size_t(c)][size_t(i)];
          want[size_t(c)] = v;
        }
        EXPECT_TRUE(same_bits(got, want));
      }
}

}  // namespace
}  // namespace velmora::testing
