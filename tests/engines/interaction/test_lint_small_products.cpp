// The small products of the interaction steps (Z'Z W, A d_r) and the
// structure lists they run over: their sums keep the plain order bit for
// bit, and A's zeros outside its structure, whatever their sign, leave
// every bit of a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lint_als_core.h"
#include "lint_fixture.h"
#include "mg_als_common.h"

namespace velmora::testing {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const DynArrayF64* a, const DynArrayF64* b) {
  const int64_t n = runtime::element_count(a);
  if (n != runtime::element_count(b)) return false;
  return n == 0 || std::memcmp(a->data, b->data, size_t(n) * sizeof(double)) == 0;
}

// Entry counts around the vector steps (8, then 2, then one at a time),
// and index lists with repeats, gaps and every coefficient zero: each
// entry must be the sum in the order of the list from +0.0, as the scalar
// loop forms it. Values far apart in magnitude make any other order show.
TEST(LintSmallProducts, IndexedCombinationSumsInTheOrderOfTheList) {
  struct Case {
    const char* name;
    int32_t n;
    std::vector<int32_t> index;
    bool zero_coefs;
  };
  const Case cases[] = {
      {"no entries", 20, {}, false},
      {"one column, odd count", 7, {3}, false},
      {"five columns past a block of eight", 9, {0, 2, 3, 5, 6}, false},
      {"twenty rows, columns out of order", 20, {6, 1, 4, 1, 0}, false},
      {"two rows", 2, {5, 2, 0}, false},
      {"seventeen rows", 17, {1, 3, 5}, false},
      {"zero coefficients give +0.0", 12, {0, 1, 2}, true},
  };
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t ld = c.n + 3;
    std::vector<double> base(size_t(ld) * 8), coefs(8);
    for (size_t e = 0; e < base.size(); ++e) base[e] = unit(rng) * (e % 3 == 0 ? 1e16 : 1.0);
    for (double& v : coefs) v = c.zero_coefs ? -0.0 : unit(rng) * 1e3;
    std::vector<double> out(size_t(c.n) + 1, 99.0), expected(size_t(c.n));
    for (int32_t j = 0; j < c.n; ++j) {
      double s = 0.0;
      for (int32_t i : c.index) s += base[size_t(i * ld + j)] * coefs[size_t(i)];
      expected[size_t(j)] = s;
    }
    interaction::detail::indexed_combination(base.data(), ld, c.index.data(), int32_t(c.index.size()),
                                             coefs.data(), c.n, out.data());
    for (int32_t j = 0; j < c.n; ++j) EXPECT_TRUE(same_bits(out[size_t(j)], expected[size_t(j)])) << j;
    EXPECT_EQ(out[size_t(c.n)], 99.0);  // nothing past n written
  }
}

// A's fixed zeros (no loading of an indicator outside its block, no path
// but the model's) as -0.0, as a sign change leaves them, against +0.0: the
// steps read them only through d_r = e - A(r, :)', the loading step's fixed
// part and the residual's structure, so the estimates keep every bit; with
// one term, with two sharing a component, and with a fixed path.
TEST(LintSmallProducts, SignedZerosOutsideTheStructureLeaveEveryBit) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    bool fixed_path;
  };
  const Case cases[] = {
      {"one term", {{1, 2}}, false},
      {"two terms sharing a component", {{1, 2}, {2, 3}}, false},
      {"two terms and a fixed path", {{1, 2}, {1, 3}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintOptions o;
    o.P = 4;
    o.J = 12;
    o.pairs = c.pairs;
    LintCase plus;
    make_lint_model(o, plus);
    if (c.fixed_path) {
      const int32_t path_col = plus.J + plus.P - 1;
      cell(plus.lpp, 1, path_col) = 0.5;
      cell(plus.A, 1, path_col) = 0.3;
      equality_of(plus.lpp, plus.equality);
    }
    LintCase minus;
    make_lint_model(o, minus);
    copy(plus.lpp, minus.lpp);
    copy(plus.A, minus.A);
    copy(plus.equality, minus.equality);
    int32_t flipped = 0;
    for (int64_t e = 0; e < runtime::element_count(minus.A.get()); ++e)
      if (minus.A->data[e] == 0.0 && !basic::als::parameter_is_free(minus.lpp->data[e])) {
        minus.A->data[e] = -0.0;
        ++flipped;
      }
    ASSERT_GT(flipped, 0);
    const LintFit a = fit_lint(plus, 300, 1e-10);
    const LintFit b = fit_lint(minus, 300, 1e-10);
    EXPECT_TRUE(same_bits(a.W.get(), b.W.get()));
    EXPECT_TRUE(same_bits(a.scores.get(), b.scores.get()));
    EXPECT_TRUE(same_bits(a.share.get(), b.share.get()));
    EXPECT_TRUE(same_bits(a.f, b.f));
    EXPECT_EQ(a.iterations, b.iterations);
    // A itself: the same values, each zero keeping the sign it came with.
    for (int64_t e = 0; e < runtime::element_count(a.A.get()); ++e) {
      EXPECT_EQ(a.A->data[e], b.A->data[e]) << e;
      if (a.A->data[e] != 0.0) EXPECT_TRUE(same_bits(a.A->data[e], b.A->data[e])) << e;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
