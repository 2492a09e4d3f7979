#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "linalg_support.h"
#include "velmora/runtime/linalg/block_products.h"
#include "velmora/runtime/linalg/products.h"

namespace velmora::test {
namespace {

using runtime::matmul;
using runtime::matmul_nt;
using runtime::matmul_tn;
using runtime::matvec;

// The sums the products promise: from +0.0, inner index increasing, each
// product rounded before it is added.
Mat sequential(const Mat& a, const Mat& b) {
  Mat p(a.rows(), b.cols());
  for (Eigen::Index j = 0; j < b.cols(); ++j)
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
      double s = 0.0;
      for (Eigen::Index l = 0; l < a.cols(); ++l) {
        const double t = b(l, j) * a(i, l);
        s = s + t;
      }
      p(i, j) = s;
    }
  return p;
}

struct Shape {
  int m, k, n;
};

// Shapes around the register blocks (pairs of rows, groups of four
// columns) and the cache blocks (128 inner terms, 64 result rows).
const Shape kShapes[] = {{1, 1, 1},   {2, 3, 4},    {3, 5, 7},    {5, 130, 6},  {7, 257, 9},
                         {65, 30, 30}, {130, 2, 13}, {31, 129, 1}, {200, 50, 3}, {1, 300, 30}};

TEST(Products, EveryShapeEqualsTheSequentialSumsBitForBit) {
  uint32_t seed = 1;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.k << " x " << s.n);
    const Mat a = random_matrix(s.m, s.k, seed++), b = random_matrix(s.k, s.n, seed++);
    ArrayHolder<double> p;
    matmul(record(a), record(b), p);
    EXPECT_TRUE(same_bits(matrix_of(p), sequential(a, b)));

    const Mat at = a.transpose();
    matmul_tn(record(at), record(b), p);
    EXPECT_TRUE(same_bits(matrix_of(p), sequential(a, b)));

    const Mat bt = b.transpose();
    matmul_nt(record(a), record(bt), p);
    EXPECT_TRUE(same_bits(matrix_of(p), sequential(a, b)));

    const Vec x = b.col(0);
    ArrayHolder<double> y(1);
    matvec(record(a), vector_record(x), y);
    EXPECT_EQ(y->num_dimensions, 1);
    EXPECT_TRUE(same_bits(vector_of(y), sequential(a, x)));
  }
}

TEST(Products, SmallShapesWithSpecialValuesEqualTheSequentialSums) {
  // Every shape up to 9 x 12 x 9 (the small products and the smallest
  // tiled ones on either side of their boundary), with signed zeros,
  // infinities and NaNs among the values: the same bits as the plain sums.
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
  uint32_t seed = 500;
  for (int m = 1; m <= 9; ++m)
    for (int k = 1; k <= 12; ++k)
      for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(testing::Message() << m << " x " << k << " x " << n);
        Mat a = random_matrix(m, k, seed++), b = random_matrix(k, n, seed++);
        if (seed % 3 == 0) a(seed % m, seed % k) = special[seed % 5];
        if (seed % 4 == 0) b(seed % k, seed % n) = special[(seed / 4) % 5];
        if (seed % 5 == 0) a.col(seed % k).setZero();
        const Mat want = sequential(a, b);
        ArrayHolder<double> p;
        matmul(record(a), record(b), p);
        ASSERT_TRUE(same_bits(matrix_of(p), want));
        matmul_tn(record(Mat(a.transpose())), record(b), p);
        ASSERT_TRUE(same_bits(matrix_of(p), want));
        matmul_nt(record(a), record(Mat(b.transpose())), p);
        ASSERT_TRUE(same_bits(matrix_of(p), want));
        if (m == n) {
          // One record on both sides: the upper sums, mirrored.
          const Mat z = a.transpose();
          ArrayHolder<double> zr = record(z);
          matmul_tn(zr, zr, p);
          Mat upper = sequential(a, z);
          for (int j = 0; j < m; ++j)
            for (int i = j + 1; i < m; ++i) upper(i, j) = upper(j, i);
          ASSERT_TRUE(same_bits(matrix_of(p), upper));
        }
      }
}

TEST(Products, CrossProductOfOneRecordIsExactlySymmetric) {
  for (const Shape& s : kShapes) {
    const Mat z = random_matrix(s.k, s.n, 100 + s.n);
    ArrayHolder<double> zr = record(z), p;
    matmul_tn(zr, zr, p);
    const Mat got = matrix_of(p);
    EXPECT_TRUE(same_bits(got, sequential(z.transpose(), z)));
    EXPECT_TRUE(same_bits(got, Mat(got.transpose())));
  }
}

TEST(Products, EmptyExtents) {
  ArrayHolder<double> p;
  matmul(record(Mat::Ones(3, 2)), record(Mat(2, 0)), p);
  EXPECT_EQ(runtime::rows(p.get()), 3);
  EXPECT_EQ(runtime::cols(p.get()), 0);
  matmul_tn(record(Mat::Ones(4, 3)), record(Mat(4, 0)), p);
  EXPECT_EQ(runtime::rows(p.get()), 3);
  EXPECT_EQ(runtime::cols(p.get()), 0);
  matmul_nt(record(Mat::Ones(2, 3)), record(Mat(0, 3)), p);
  EXPECT_EQ(runtime::rows(p.get()), 2);
  EXPECT_EQ(runtime::cols(p.get()), 0);

  // An empty inner dimension gives +0.0 everywhere, over stale contents.
  runtime::resize_2d(p.get(), 5, 5);
  for (int t = 0; t < 25; ++t) p->data[t] = 7.0;
  matmul(record(Mat(3, 0)), record(Mat(0, 2)), p);
  EXPECT_TRUE(same_bits(matrix_of(p), Mat::Zero(3, 2)));
  matmul_tn(record(Mat(0, 2)), record(Mat(0, 3)), p);
  EXPECT_TRUE(same_bits(matrix_of(p), Mat::Zero(2, 3)));
  ArrayHolder<double> y(1);
  matvec(record(Mat(4, 0)), vector_record(Vec(0)), y);
  EXPECT_TRUE(same_bits(vector_of(y), Vec::Zero(4)));
}

TEST(Products, NoStaleValuesAfterShrinking) {
  ArrayHolder<double> p;
  matmul(record(Mat::Constant(9, 9, 3.0)), record(Mat::Constant(9, 9, 3.0)), p);
  const Mat a = random_matrix(4, 3, 5), b = random_matrix(3, 2, 6);
  matmul(record(a), record(b), p);
  EXPECT_TRUE(same_bits(matrix_of(p), sequential(a, b)));
}

TEST(Products, SignedZerosAndNonFiniteTerms) {
  // All products -0.0: the sum starts from +0.0 and stays +0.0.
  ArrayHolder<double> p;
  matmul(record(rows_listed(1, 2, {-0.0, 0.0})), record(rows_listed(2, 1, {1.0, -1.0})), p);
  EXPECT_EQ(bits(p->data[0]), bits(0.0));
  // No zero coefficient is skipped: an infinity times 0 makes the sum NaN.
  const double inf = std::numeric_limits<double>::infinity();
  matmul(record(rows_listed(2, 2, {1.0, inf, 2.0, 3.0})), record(rows_listed(2, 1, {1.0, 0.0})), p);
  EXPECT_TRUE(std::isnan(p->data[0]));
  EXPECT_EQ(p->data[1], 2.0);
}

TEST(Products, MatvecReadsAnyShapeOfX) {
  const Mat a = random_matrix(5, 3, 9);
  const Vec x = random_matrix(3, 1, 10).col(0);
  const Vec want = sequential(a, x);
  ArrayHolder<double> y(1);
  matvec(record(a), record(x.transpose()), y);
  EXPECT_TRUE(same_bits(vector_of(y), want));
  matvec(record(a), record(x), y);
  EXPECT_TRUE(same_bits(vector_of(y), want));
}

// A factor's rows times a column over its upper triangle: matmul's bits,
// through the block sizes of the column pass (8, 4 and single rows), with
// signed zeros and tiny values in the column; refused, P untouched, for a
// column that is not finite or a shape that does not fit.
TEST(Products, UpperFactorTimesAColumnEqualsMatmul) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint32_t seed = 400;
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 20, 21, 31}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    Mat u = random_matrix(n, n, seed++);
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i) u(i, j) = (i + j) % 3 == 0 ? -0.0 : 0.0;
    Vec x = random_matrix(n, 1, seed++).col(0);
    x(0) = -0.0;
    if (n > 2) x(n - 1) = 1e-310;
    ArrayHolder<double> got, want;
    ASSERT_TRUE(runtime::upper_times_column(record(u), record(x), got));
    matmul(record(u), record(x), want);
    EXPECT_EQ(runtime::rows(got.get()), n);
    EXPECT_EQ(runtime::cols(got.get()), 1);
    EXPECT_TRUE(same_bits(matrix_of(got), matrix_of(want)));
  }
  const Mat u = random_matrix(4, 4, 9).triangularView<Eigen::Upper>();
  for (double bad : {inf, -inf, nan}) {
    Vec x = Vec::Ones(4);
    x(2) = bad;
    ArrayHolder<double> p = record(Mat::Constant(2, 2, 7.0));
    EXPECT_FALSE(runtime::upper_times_column(record(u), record(x), p));
    EXPECT_TRUE(same_bits(matrix_of(p), Mat::Constant(2, 2, 7.0)));
  }
  ArrayHolder<double> p;
  EXPECT_FALSE(runtime::upper_times_column(record(u), record(Vec::Ones(3)), p));
  EXPECT_FALSE(runtime::upper_times_column(record(random_matrix(4, 3, 10)), record(Vec::Ones(3)), p));
  EXPECT_FALSE(runtime::upper_times_column(record(u), record(Mat::Ones(4, 2)), p));
}

// Row blocks at the edges of a record and across the cache blocks: both
// products equal the sequential sums of a copy of the block.
TEST(Products, RowBlockProductsEqualThoseOfTheCopiedBlock) {
  struct Block {
    int m, n, first, count;
  };
  const Block kBlocks[] = {{10, 3, 0, 10}, {10, 3, 4, 0}, {10, 5, 9, 1},   {300, 7, 37, 200},
                           {300, 1, 0, 300}, {90, 9, 5, 65}, {140, 33, 11, 129}};
  uint32_t seed = 200;
  for (const Block& b : kBlocks) {
    SCOPED_TRACE(testing::Message() << b.m << " x " << b.n << " rows " << b.first << " + " << b.count);
    const Mat z = random_matrix(b.m, b.n, seed++);
    const Mat y = z.middleRows(b.first, b.count);
    ArrayHolder<double> s, sums(1);
    runtime::row_block_cross_products(record(z), b.first, b.count, s);
    EXPECT_TRUE(same_bits(matrix_of(s), sequential(y.transpose(), y)));
    runtime::row_block_column_sums(record(z), b.first, b.count, sums);
    EXPECT_EQ(sums->num_dimensions, 1);
    EXPECT_TRUE(same_bits(vector_of(sums), sequential(y.transpose(), Vec::Ones(b.count))));
    // A block of the columns too (one group of a group-block layout): the
    // cross-products matmul_tn gives for the copied block.
    for (int c0 = 0; c0 < b.n; c0 += 2) {
      const int n = std::min(3, b.n - c0);
      const Mat yc = y.middleCols(c0, n);
      ArrayHolder<double> copy = record(yc), want;
      matmul_tn(copy, copy, want);
      runtime::column_block_cross_products(record(z), b.first, b.count, c0, n, s);
      EXPECT_TRUE(same_bits(matrix_of(s), matrix_of(want))) << "columns " << c0 << " + " << n;
    }
  }
}

} // namespace
} // namespace velmora::test
