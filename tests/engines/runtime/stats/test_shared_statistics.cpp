/*
 * Checks the kernels for variance inflation factors, heterotrait-monotrait ratios, convex weights,
 * free-parameter subscripts and tie runs. Each kernel has a thin wrapper that turns Eigen matrices
 * into runtime arrays, calls it and turns the results back, so the tests read in Eigen terms.
 * Expected values are worked by hand or rebuilt with Eigen, and undefined cases must come out as
 * NaN or infinity. Eigen indices start at 0, whereas the component, indicator and row numbers held
 * in the arrays start at 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "linalg_support.h"
#include "velmora/runtime/stats/convex_weights.h"
#include "velmora/runtime/model/free_params.h"
#include "velmora/runtime/stats/htmt.h"
#include "velmora/runtime/stats/tie_blocks.h"
#include "velmora/runtime/stats/vif.h"

namespace velmora::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// --- variance inflation factors -------------------------------------------------

Mat vif(const Mat& data, const Mat& pattern, const Mat& flags, double rows, double comps) {
  // The two counts stay doubles up to the kernel, so that a test can pass a fraction such as 3.9.
  ArrayHolder<double> out;
  runtime::vif_by_block(record(data), record(pattern), record(flags), rows, comps, out);
  return matrix_of(out);
}

TEST(Vif, OrthogonalUnitMembersGiveOneAndEverythingElseNaN) {
  // Columns 1 and 3 are orthogonal and of unit length; column 2 is in no
  // block with another member.
  const Mat data = rows_listed(4, 3, {0.5, 1, 0.5, 0.5, 2, -0.5, 0.5, 3, 0.5, 0.5, 4, -0.5});
  // Each pattern column is a block and its nonzero rows are the members: {1, 3}, {1} and {1, 2,
  // 3}.
  const Mat pattern = rows_listed(3, 3, {1, 1, 1, 0, 0, 1, 1, 0, 1});
  const Mat out = vif(data, pattern, Mat::Zero(1, 3), 3, 3);
  // The products 0.25, -0.25, 0.25, -0.25 add to exactly 0, so the factor is exactly 1 and needs
  // no tolerance.
  EXPECT_EQ(out(0, 0), 1.0);
  EXPECT_EQ(out(2, 0), 1.0);
  EXPECT_TRUE(std::isnan(out(1, 0))); // not a member
  EXPECT_TRUE(out.col(1).array().isNaN().all()); // a single member
  EXPECT_TRUE(out.col(2).array().isFinite().all());

  // Flags other than exactly 0 (NaN included) skip their block; 3.9 acts as 3.
  const Mat skipped = vif(data, pattern, rows_listed(1, 3, {1, kNaN, 0}), 3.9, 3.9);
  EXPECT_EQ(skipped.rows(), 3);
  EXPECT_TRUE(skipped.leftCols(2).array().isNaN().all());
  // Skipping the first two blocks must leave the third one's factors bit for bit as they were.
  EXPECT_TRUE(same_bits(skipped.col(2), out.col(2)));
}

TEST(Vif, ExactCollinearityAndNoRowsGiveInfinity) {
  // Each twin is predicted exactly by the other, which leaves no residual; the factor is then
  // infinity, not NaN.
  const Mat twins = rows_listed(3, 2, {1, 1, 2, 2, -3, -3});
  EXPECT_EQ(vif(twins, Mat::Ones(2, 1), Mat::Zero(1, 1), 2, 1), Mat::Constant(2, 1, kInf));
  EXPECT_EQ(vif(Mat(0, 2), Mat::Ones(2, 1), Mat::Zero(1, 1), 2, 1), Mat::Constant(2, 1, kInf));
}

TEST(Vif, RandomBlockAgainstEigenRegression) {
  Mat z = random_matrix(60, 4, 4100);
  // After centring and scaling, each column has a total sum of squares of 1, so the factor 1 / (1
  // - R^2) is simply 1 / rss of the regression on the other columns.
  z.rowwise() -= z.colwise().mean();
  z = z.array().rowwise() / z.colwise().norm().array();
  const Mat out = vif(z, Mat::Ones(4, 1), Mat::Zero(1, 1), 4, 1);
  for (int m = 0; m < 4; ++m) {
    Mat x(60, 3);
    for (int c = 0, o = 0; o < 4; ++o)
      if (o != m) x.col(c++) = z.col(o);
    const Vec coef = x.colPivHouseholderQr().solve(z.col(m));
    const double rss = (z.col(m) - x * coef).squaredNorm();
    // The tolerance grows with the factor itself, so it is a relative one.
    EXPECT_NEAR(out(m, 0), 1.0 / rss, 1e-12 / rss);
  }
}

// --- heterotrait-monotrait ratios ------------------------------------------------

// Z with Z'Z = r (up to rounding), so the ratios read r.
Mat data_with_correlations(const Mat& r) { return Mat(r.llt().matrixU()); }

// within1 relates indicators 1 and 2, within2 relates 3 and 4, and the b values are the four
// correlations across the two blocks. The listing is symmetric, as the Cholesky factorisation
// needs.
Mat two_by_two(double within1, double within2, double b13, double b14, double b23, double b24) {
  return rows_listed(4, 4, {1, within1, b13, b14, within1, 1, b23, b24, b13, b23, 1, within2, b14, b24, within2, 1});
}

struct Htmt {
  Mat table, matrix;
};

// Runs both entry points and requires the table made alone to match, bit for bit, the one made
// with the matrix. Every test that uses this wrapper therefore checks both.
Htmt htmt(const Mat& z, const Mat& pattern) {
  ArrayHolder<double> table, matrix;
  runtime::htmt_table_and_matrix(record(z), record(pattern), table, matrix);
  ArrayHolder<double> table_only;
  runtime::htmt_table(record(z), record(pattern), table_only);
  EXPECT_TRUE(same_bits(matrix_of(table_only), matrix_of(table)));
  return {matrix_of(table), matrix_of(matrix)};
}

const Mat kTwoBlocks = rows_listed(4, 2, {1, 0, 1, 0, 0, 1, 0, 1});

TEST(Htmt, WorkedRatios) {
  struct Case {
    Mat r;
    double want;
  };
  // The ratio is the mean absolute correlation across the blocks over the geometric mean of those
  // within: 0.3 / sqrt(0.8 * 0.6) = 0.4330.
  const Case cases[] = {
      {two_by_two(0.8, 0.6, 0.3, 0.3, 0.3, 0.3), 0.4330127018922193},
      {two_by_two(0.8, 0.6, -0.3, -0.3, -0.3, -0.3), 0.4330127018922193},
      // Absolute correlations: signs that cancel do not hide the ratio, and
      // a reverse-coded item (the first, negated) leaves it as it was.
      {two_by_two(0.8, 0.6, 0.5, -0.5, 0.5, -0.5), 0.5 / std::sqrt(0.8 * 0.6)},
      {two_by_two(-0.8, 0.6, -0.3, -0.3, 0.3, 0.3), 0.4330127018922193},
  };
  for (const Case& c : cases) {
    const Htmt h = htmt(data_with_correlations(c.r), kTwoBlocks);
    ASSERT_EQ(h.table.rows(), 1);
    EXPECT_EQ(h.table(0, 0), 1.0);
    EXPECT_EQ(h.table(0, 1), 2.0);
    EXPECT_NEAR(h.table(0, 2), c.want, 1e-15);
    EXPECT_EQ(h.matrix(0, 1), h.table(0, 2));
    // Ratios are stored above the diagonal only, at (smaller, larger) component.
    EXPECT_EQ(h.matrix(1, 0), 0.0);
  }
  // Exactly representable correlations give the ratio's own rounding.
  const Mat exact = rows_listed(2, 4, {1, 0.5, 0.25, 0.25, 0, 0.5, 0.25, 0.25});
  const Htmt h = htmt(exact, kTwoBlocks);
  const double het = 0.25, mono1 = 0.5, mono2 = 0.125;
  EXPECT_EQ(h.table(0, 2), std::fabs(het / std::sqrt(mono1 * mono2)));
}

TEST(Htmt, TableOrderAndDegenerateComponents) {
  // A common part keeps every correlation positive, so only the degenerate
  // components give NaN.
  const Mat z = random_matrix(30, 7, 4200) + 2.0 * random_matrix(30, 1, 4201).replicate(1, 7);
  // Components: {1,2}, {3,4,5}, {6} (single), {} (empty), {2,7} (shares 2).
  Mat pattern = Mat::Zero(7, 5);
  pattern(0, 0) = pattern(1, 0) = 1;
  pattern(2, 1) = pattern(3, 1) = pattern(4, 1) = 2;
  pattern(5, 2) = kNaN; // NaN counts as a member
  pattern(1, 4) = pattern(6, 4) = 1;
  const Htmt h = htmt(z, pattern);
  // Five components make 5 * 4 / 2 = 10 pairs, listed as (1,2), (1,3), (1,4), (1,5), (2,3) and so
  // on.
  ASSERT_EQ(h.table.rows(), 10);
  int row = 0;
  for (int i = 1; i <= 4; ++i)
    for (int j = i + 1; j <= 5; ++j, ++row) {
      EXPECT_EQ(h.table(row, 0), i);
      EXPECT_EQ(h.table(row, 1), j);
      // Bits are compared so that a NaN ratio in the table matches the NaN in the matrix.
      EXPECT_TRUE(same_bits(h.matrix.block(i - 1, j - 1, 1, 1), h.table.block(row, 2, 1, 1)));
      // Components 3 and 4 have no two indicators to correlate with each other, so every ratio
      // that involves them is undefined.
      const bool undefined = i == 3 || j == 3 || i == 4 || j == 4;
      EXPECT_EQ(std::isnan(h.table(row, 2)), undefined) << i << "," << j;
    }
  EXPECT_TRUE(Mat(h.matrix.triangularView<Eigen::Lower>()).isZero(0.0));
  // The shared indicator's own correlation (the 1 of R) enters the sum.
  const Mat r = z.transpose() * z;
  // The pairs across {1,2} and {2,7} are (1,2), (1,7), (2,2) and (2,7). These columns are not
  // scaled, so the shared term r(1, 1) is the sum of squares of column 2.
  const double het = (r(0, 1) + r(0, 6) + r(1, 1) + r(1, 6)) / 4;
  const double ratio = std::fabs(het / std::sqrt(r(0, 1) * r(1, 6)));
  // Row 3, counted from 0, is the pair (1,5).
  EXPECT_NEAR(h.table(3, 2), ratio, 1e-12 * ratio);
}

TEST(Htmt, FewerThanTwoComponents) {
  // A lone component has no partner: the table is empty and the matrix is a single 0. Without
  // components the matrix is empty too.
  const Htmt one = htmt(random_matrix(5, 3, 1), Mat::Ones(3, 1));
  EXPECT_EQ(one.table.rows(), 0);
  EXPECT_EQ(one.matrix, Mat::Zero(1, 1));
  const Htmt none = htmt(random_matrix(5, 3, 1), Mat(3, 0));
  EXPECT_EQ(none.table.rows(), 0);
  EXPECT_EQ(none.matrix.size(), 0);
}

// --- convex weights ----------------------------------------------------------

Mat convex(const Mat& x, const Mat& w) {
  ArrayHolder<double> out;
  runtime::convex_weights(record(x), record(w), out);
  return matrix_of(out);
}

TEST(ConvexWeights, WorkedCases) {
  // Standard deviations 1 and 2 (divisor N), standardised weights 0.5 and 0.5.
  const Mat x = rows_listed(4, 3, {1, 2, 5, -1, -2, 7, 1, -2, 1, -1, 2, 3});
  Mat w = Mat::Zero(3, 2);
  w(0, 0) = w(1, 0) = 0.5;
  w(2, 1) = -0.7; // a single indicator, negative weight
  const Mat out = convex(x, w);
  // Each weight is divided by its column's deviation, 0.5 / 1 and 0.5 / 2, and then by the sum
  // 0.75, which gives 2/3 and 1/3.
  for (int t = 0; t < 4; ++t) EXPECT_DOUBLE_EQ(out(t, 0), 2.0 / 3 * x(t, 0) + 1.0 / 3 * x(t, 1));
  // A lone indicator ends with weight exactly 1 even if its given weight is negative, so the score
  // is the column itself, sign included.
  EXPECT_TRUE(same_bits(out.col(1), x.col(2)));

  // A constant added to a column shifts the scores by weight x constant.
  Mat shifted = x;
  shifted.col(1).array() += 10.0;
  const Mat moved = convex(shifted, w);
  // The shift leaves the deviation of column 2 unchanged, so its weight stays 1/3 and the scores
  // move by 10 / 3.
  for (int t = 0; t < 4; ++t) EXPECT_NEAR(moved(t, 0) - out(t, 0), 10.0 / 3, 1e-13);
}

TEST(ConvexWeights, ZeroVarianceAndNoRows) {
  Mat x = random_matrix(5, 3, 4300);
  // The constant column belongs to the first component alone. The second is built from columns 1
  // and 3 and must stay finite.
  x.col(1).setConstant(2.0);
  Mat w = Mat::Zero(3, 2);
  w(0, 0) = w(1, 0) = 0.5;
  w(2, 1) = w(0, 1) = 0.5;
  const Mat out = convex(x, w);
  EXPECT_TRUE(out.col(0).array().isNaN().all());
  EXPECT_TRUE(out.col(1).array().isFinite().all());
  const Mat empty = convex(Mat(0, 3), w);
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 2);
}

// --- free-parameter subscripts --------------------------------------------------

struct Labels {
  Mat w, c, b, pair;
};

Labels subscripts(const Vec& w, const Vec& c, const Vec& b, const Vec& pair, double ng, double j, double p) {
  ArrayHolder<double> wl, cl, bl, pl;
  runtime::parameter_subscripts(vector_record(w), vector_record(c), vector_record(b), vector_record(pair), ng, j, p,
                                wl, cl, bl, pl);
  return {matrix_of(wl), matrix_of(cl), matrix_of(bl), matrix_of(pl)};
}

TEST(ParameterSubscripts, WorkedCases) {
  const Vec w = (Vec(2) << 4, 6).finished(), c = Vec::Constant(1, 4), b = Vec::Constant(1, 2);
  const Vec pair = (Vec(3) << 2, 3, 6).finished();
  const Labels l = subscripts(w, c, b, pair, 2, 3, 3);
  // Positions run down the columns of a matrix with 3 rows: 4 is row 1 of column 2, and 6 is row 3
  // of column 2. A label is the group, the row and the column, and the whole list is repeated for
  // group 2.
  EXPECT_EQ(l.w, rows_listed(4, 3, {1, 1, 2, 1, 3, 2, 2, 1, 2, 2, 3, 2}));
  // Here and in b the column comes before the row, so position 4 reads (2, 1) and position 2 of b
  // reads (1, 2). In pair the row comes first again, and position 2 reads (2, 1).
  EXPECT_EQ(l.c, rows_listed(2, 3, {1, 2, 1, 2, 2, 1}));
  EXPECT_EQ(l.b, rows_listed(2, 3, {1, 1, 2, 2, 1, 2}));
  EXPECT_EQ(l.pair, rows_listed(6, 3, {1, 2, 1, 1, 3, 1, 1, 3, 2, 2, 2, 1, 2, 3, 1, 2, 3, 2}));

  // J = 3, P = 2: loading position 4 is component 2, indicator 1.
  EXPECT_EQ(subscripts(w, c, b, pair, 1, 3, 2).c, rows_listed(1, 3, {1, 2, 1}));
  // Without free parameters the group count adds no rows, but the three label columns remain.
  const Labels empty = subscripts(Vec(0), Vec(0), Vec(0), Vec(0), 3, 3, 3);
  EXPECT_EQ(empty.w.rows(), 0);
  EXPECT_EQ(empty.w.cols(), 3);
}

// --- tie runs ----------------------------------------------------------------

Vec ties(const Vec& values, const Vec& order, double n) {
  ArrayHolder<double> out(1);
  runtime::tie_block_sizes(vector_record(values), vector_record(order), n, out);
  return vector_of(out);
}

TEST(TieBlockSizes, WorkedCases) {
  // The order visits the values as 1, 1, 2, 3, 3. Each result element is the length of the run at
  // that sorted position, not at the value's original place.
  EXPECT_EQ(ties((Vec(5) << 3, 1, 3, 2, 1).finished(), (Vec(5) << 2, 5, 4, 1, 3).finished(), 5),
            (Vec(5) << 2, 2, 1, 2, 2).finished());
  EXPECT_EQ(ties(Vec::Constant(3, 5), Vec::LinSpaced(3, 1, 3), 3), Vec::Constant(3, 3));
  EXPECT_EQ(ties(Vec::Constant(1, 9), Vec::Ones(1), 1), Vec::Ones(1));
  // A NaN ties with nothing, not even the NaN next to it, so both are runs of one.
  EXPECT_EQ(ties((Vec(4) << 1, 2, kNaN, kNaN).finished(), Vec::LinSpaced(4, 1, 4), 4), Vec::Ones(4));
  // A run at the end, and a count given with a fraction.
  EXPECT_EQ(ties((Vec(3) << 1, 4, 4).finished(), Vec::LinSpaced(3, 1, 3), 3.7), (Vec(3) << 1, 2, 2).finished());
}

TEST(TieBlockSizes, InvalidOrderOrCountIsSafe) {
  // An order entry outside 1..n reads nothing and ties with nothing.
  EXPECT_EQ(ties(Vec::Constant(3, 2), (Vec(3) << 1, 9, 2).finished(), 3), Vec::Ones(3));
  // A count of 0 gives an empty result although three values are passed.
  EXPECT_EQ(ties(Vec::Constant(3, 2), Vec::LinSpaced(3, 1, 3), 0).size(), 0);
}

} // namespace
} // namespace velmora::test
