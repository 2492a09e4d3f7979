/*
 * Exercises the runtime's singular value decomposition and pseudo-inverse against Eigen and
 * against small cases worked by hand. Small wrappers turn an Eigen matrix into a record, call the
 * runtime and copy the results back, so the tests themselves compare plain matrices. One table of
 * shapes drives both the factor test and the Penrose test, each with its own run of seeds, one per
 * shape. Random matrices are judged within rounding tolerances, while worked cases mostly demand
 * equality, some of them down to the sign of a zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "linalg_support.h"
#include "velmora/runtime/linalg/pinv.h"
#include "velmora/runtime/linalg/qr.h"
#include "velmora/runtime/linalg/svd.h"

namespace velmora::test {
namespace {

using runtime::pseudo_inverse;
using runtime::pseudo_inverse_scalar;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The factors of a = u * diag(s) * v', with s as a vector; v is held untransposed.
struct Factors {
  Mat u;
  Vec s;
  Mat v;
};

Factors full(const Mat& a) {
  // s is built with 1, as vector_record does for its one-dimensional records; u and v use the
  // default that record fills as matrices.
  ArrayHolder<double> u, s(1), v;
  runtime::svd_full(record(a), u, s, v);
  return {matrix_of(u), vector_of(s), matrix_of(v)};
}

Factors economy(const Mat& a) {
  ArrayHolder<double> u, s(1), v;
  runtime::svd_economy(record(a), u, s, v);
  return {matrix_of(u), vector_of(s), matrix_of(v)};
}

Mat pinv(const Mat& a) {
  ArrayHolder<double> x;
  pseudo_inverse(record(a), x);
  return matrix_of(x);
}

// An m x n test matrix; rank must not exceed min(m, n).
struct Shape {
  int m, n, rank;
};
const Shape kShapes[] = {{1, 1, 1},   {2, 2, 2},   {7, 7, 7},   {50, 50, 50}, {40, 12, 12}, {12, 40, 12},
                         {50, 30, 30}, {30, 30, 8}, {45, 20, 4}, {6, 25, 2},   {1, 9, 1},    {9, 1, 1}};

// Full rank takes plain random entries; a lower rank takes a product, so {30, 30, 8} is a 30 x 8
// matrix times an 8 x 30 one.
Mat shaped(const Shape& s, uint32_t seed) {
  return s.rank == std::min(s.m, s.n) ? random_matrix(s.m, s.n, seed) : random_rank(s.m, s.n, s.rank, seed);
}

// The norm runs over the whole of q'q - I, so the bound covers unit lengths and mutual
// orthogonality together. Rows are not tested: a tall q would fail there.
void expect_orthonormal_columns(const Mat& q) {
  EXPECT_LE((q.transpose() * q - Mat::Identity(q.cols(), q.cols())).norm(), 1e-13);
}

TEST(Svd, FullFactorsReproduceTheMatrix) {
  uint32_t seed = 2000;
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(testing::Message() << sh.m << " x " << sh.n << " of rank " << sh.rank);
    const Mat a = shaped(sh, seed++);
    const Factors f = full(a);
    const int k = std::min(sh.m, sh.n);
    ASSERT_EQ(f.u.rows(), sh.m);
    ASSERT_EQ(f.u.cols(), sh.m);
    ASSERT_EQ(f.v.rows(), sh.n);
    ASSERT_EQ(f.v.cols(), sh.n);
    ASSERT_EQ(f.s.size(), k);
    // With u of m x m and v of n x n, the middle factor must be m x n, with s on its diagonal and
    // zeros elsewhere.
    Mat d = Mat::Zero(sh.m, sh.n);
    d.diagonal().head(k) = f.s;
    EXPECT_LE(rel_error(f.u * d * f.v.transpose(), a), 1e-13);
    expect_orthonormal_columns(f.u);
    expect_orthonormal_columns(f.v);
    for (int j = 0; j + 1 < k; ++j) EXPECT_GE(f.s(j), f.s(j + 1));
    EXPECT_GE(f.s.minCoeff(), 0.0);
    const Vec want = Eigen::JacobiSVD<Mat>(a).singularValues();
    // The error is measured against the largest singular value, because those of a rank-deficient
    // matrix that should be zero have no meaningful relative error.
    EXPECT_LE((f.s - want).norm() / want(0), 1e-13);

    // Economy factors are the leading columns of the full ones, bit for bit.
    const Factors e = economy(a);
    // For 12 x 40, k is 12: u is compared whole, v only in its first 12 of 40 columns.
    EXPECT_TRUE(same_bits(e.u, f.u.leftCols(k)));
    EXPECT_TRUE(same_bits(e.v, f.v.leftCols(k)));
    EXPECT_TRUE(same_bits(e.s, f.s));
  }
}

TEST(Svd, WorkedCases) {
  // diag(3, -5) has the values 5 and 3, so the columns are exchanged to put 5 first. The minus
  // sign goes to u, whose first column is (0, -1), while v is a plain permutation.
  const Factors d = full(rows_listed(2, 2, {3, 0, 0, -5}));
  EXPECT_EQ(d.s, Vec::LinSpaced(2, 5, 3));
  EXPECT_EQ(d.u, rows_listed(2, 2, {0, 1, -1, 0}));
  EXPECT_EQ(d.v, rows_listed(2, 2, {0, 1, 1, 0}));

  // Equal values are not exchanged; a zero matrix has unit-vector factors.
  const Factors id = full(Mat::Identity(3, 3));
  EXPECT_EQ(id.u, Mat::Identity(3, 3));
  EXPECT_EQ(id.v, Mat::Identity(3, 3));
  const Factors zero = full(Mat::Zero(3, 2));
  EXPECT_EQ(zero.s, Vec::Zero(2));
  EXPECT_EQ(zero.u, Mat::Identity(3, 3));
  EXPECT_EQ(zero.v, Mat::Identity(2, 2));

  // A single column: exactly its scaled norm.
  const Mat col = random_matrix(6, 1, 77);
  EXPECT_EQ(full(col).s(0), runtime::scaled_norm2(6, record(col), 1));
  const Mat row = col.transpose();
  EXPECT_NEAR(full(row).s(0), col.norm(), 1e-15);
}

TEST(Svd, EmptyMatrices) {
  const Factors f = full(Mat(3, 0));
  EXPECT_EQ(f.u, Mat::Identity(3, 3));
  EXPECT_EQ(f.v.size(), 0);
  EXPECT_EQ(f.s.size(), 0);
  const Factors e = economy(Mat(3, 0));
  EXPECT_EQ(e.u.rows(), 3);
  EXPECT_EQ(e.u.cols(), 0);
  EXPECT_EQ(full(Mat(0, 2)).v, Mat::Identity(2, 2));

  ArrayHolder<double> u, s, v;
  // svd_checked returns s as a matrix shaped like its input, here 2 x 0, so s is not built as a
  // vector.
  runtime::svd_checked(record(Mat(2, 0)), u, s, v);
  EXPECT_EQ(matrix_of(u), Mat::Identity(2, 2));
  EXPECT_EQ(matrix_of(s).rows(), 2);
  EXPECT_EQ(matrix_of(s).cols(), 0);
}

TEST(Svd, CheckedDeliversADiagonalMatrixOrNaN) {
  const Mat a = random_matrix(5, 3, 88);
  ArrayHolder<double> u, s, v;
  runtime::svd_checked(record(a), u, s, v);
  const Factors f = full(a);
  Mat d = Mat::Zero(5, 3);
  d.diagonal() = f.s;
  // Comparing bits also requires the zeros off the diagonal to be positive zeros.
  EXPECT_TRUE(same_bits(matrix_of(s), d));
  EXPECT_TRUE(same_bits(matrix_of(u), f.u));

  // The holders still carry the finite factors of the previous call, so the NaNs must overwrite
  // them. One bad entry spoils all of u and v and the diagonal of s, yet the shapes stay and the
  // rest of s is zero.
  for (double bad : {std::nan(""), kInf}) {
    Mat b = a;
    b(3, 1) = bad;
    runtime::svd_checked(record(b), u, s, v);
    EXPECT_TRUE(matrix_of(u).array().isNaN().all());
    EXPECT_TRUE(matrix_of(v).array().isNaN().all());
    EXPECT_EQ(matrix_of(u).rows(), 5);
    EXPECT_EQ(matrix_of(v).rows(), 3);
    const Mat sd = matrix_of(s);
    EXPECT_TRUE(sd.diagonal().array().isNaN().all());
    Mat off = sd;
    off.diagonal().setZero();
    EXPECT_TRUE(off.isZero(0.0));
  }
}

TEST(Svd, SweepsWithoutConvergenceGiveNaNFactors) {
  // A NaN that the first reflector spreads through the bidiagonal never
  // becomes negligible, so the sweeps run into their cap.
  Mat a = random_matrix(4, 4, 99);
  a(0, 2) = std::nan("");
  const Factors f = full(a);
  EXPECT_TRUE(f.u.array().isNaN().all());
  EXPECT_TRUE(f.s.array().isNaN().all());
  EXPECT_TRUE(f.v.array().isNaN().all());
}

TEST(SvdKernels, GivensRotation) {
  struct Case {
    double a, b, r, c, s, z;
  };
  // Results are compared by bits, so signed zeros count: for (0, -5), r is -5 and c = 0 / -5 is
  // -0.0; for (-2, 0), s = 0 / -2 is -0.0.
  const Case cases[] = {{0, 0, 0, 1, 0, 0},   {0, 5, 5, 0, 1, 1},    {0, -5, -5, -0.0, 1, 1},
                        {-2, 0, -2, 1, -0.0, -0.0}};
  for (const Case& k : cases) {
    // c and s start at 7, a value no case expects, so an output left unwritten shows.
    double a = k.a, b = k.b, c = 7, s = 7;
    runtime::givens_rotation(&a, &b, &c, &s);
    EXPECT_EQ(bits(a), bits(k.r)) << k.a << ", " << k.b;
    EXPECT_EQ(bits(c), bits(k.c)) << k.a << ", " << k.b;
    EXPECT_EQ(bits(s), bits(k.s)) << k.a << ", " << k.b;
    EXPECT_EQ(bits(b), bits(k.z)) << k.a << ", " << k.b;
  }
}

TEST(SvdKernels, AxpySkipsEmptyAndZeroUpdates) {
  // x is all NaN, and 0 * NaN is NaN, so y stays at ones only if both updates are skipped
  // outright.
  ArrayHolder<double> x = vector_record(Vec::Constant(3, std::nan(""))), y = vector_record(Vec::Ones(3));
  runtime::axpy(0, 2.0, x, 1, y, 1);
  runtime::axpy(3, 0.0, x, 1, y, 1);
  EXPECT_EQ(vector_of(y), Vec::Ones(3));
  ArrayHolder<double> z = vector_record(Vec::LinSpaced(4, 1, 4));
  // Positions count from 1: elements 1 and 2, times 10, are added to elements 3 and 4, giving 3 +
  // 10 = 13 and 4 + 20 = 24.
  runtime::axpy_inplace(2, 10.0, 1, z, 3);
  EXPECT_EQ(vector_of(z), (Vec(4) << 1, 2, 13, 24).finished());
}

// --- pseudo-inverse -------------------------------------------------------------

TEST(PseudoInverse, PenroseConditions) {
  // Wide matrices too: the economy factors make them no special case.
  uint32_t seed = 3000;
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(testing::Message() << sh.m << " x " << sh.n << " of rank " << sh.rank);
    const Mat a = shaped(sh, seed++);
    const Mat x = pinv(a);
    ASSERT_EQ(x.rows(), sh.n);
    ASSERT_EQ(x.cols(), sh.m);
    // Rounding error grows with the conditioning of a, which this product of norms reflects, so
    // the four bounds scale with it.
    const double scale = a.norm() * x.norm();
    EXPECT_LE((a * x * a - a).norm() / a.norm(), 1e-13 * scale);
    EXPECT_LE((x * a * x - x).norm() / x.norm(), 1e-13 * scale);
    const Mat ax = a * x, xa = x * a;
    EXPECT_LE((ax - ax.transpose()).norm(), 1e-13 * scale);
    EXPECT_LE((xa - xa.transpose()).norm(), 1e-13 * scale);
    // A tiny singular value inverted by mistake would inflate x and loosen the scaled bounds
    // above; the comparison with Eigen's result does not loosen with x.
    const Mat want = a.completeOrthogonalDecomposition().pseudoInverse();
    EXPECT_LE(rel_error(x, want), 1e-11);
  }
}

TEST(PseudoInverse, WorkedCases) {
  EXPECT_LE((pinv(Mat::Identity(2, 2)) - Mat::Identity(2, 2)).norm(), 1e-16);
  // The zero singular value contributes nothing instead of being inverted: 4 becomes 0.25 and the
  // rest stays 0.
  EXPECT_EQ(pinv(rows_listed(2, 2, {4, 0, 0, 0})), rows_listed(2, 2, {0.25, 0, 0, 0}));
  EXPECT_LE((pinv(Mat::Ones(2, 2)) - Mat::Constant(2, 2, 0.25)).norm(), 1e-15);
  EXPECT_EQ(pinv(Mat::Zero(3, 2)), Mat::Zero(2, 3));
  const Mat empty = pinv(Mat(0, 3));
  EXPECT_EQ(empty.rows(), 3);
  EXPECT_EQ(empty.cols(), 0);
  Mat bad = Mat::Ones(3, 2);
  bad(2, 0) = -kInf;
  const Mat x = pinv(bad);
  EXPECT_EQ(x.rows(), 2);
  EXPECT_EQ(x.cols(), 3);
  EXPECT_TRUE(x.array().isNaN().all());
}

// Symmetric positive semi-definite matrices, the cross-products most callers
// invert: a well-conditioned one is inverted from its Cholesky factor and a
// positive diagonal one by its reciprocals, while a singular or nearly
// singular one still loses the directions below the cut-off.
TEST(PseudoInverse, SymmetricCrossProducts) {
  const Mat z = random_matrix(20, 5, 501);
  const Mat low = random_rank(20, 5, 3, 502);
  Mat tiny_direction = z;
  // Column 4 leaves column 0 by only about 1e-9. The cross-product squares that to about 1e-18,
  // below double precision's 2.2e-16, so the direction is lost in rounding and must be dropped.
  tiny_direction.col(4) = z.col(0) + 1e-9 * z.col(4);
  struct Case {
    const char* name;
    Mat a;
  };
  const Case cases[] = {
      {"well conditioned", z.transpose() * z},
      {"ridge-shifted", z.transpose() * z + 0.1 * Mat::Identity(5, 5)},
      {"rank 3 of 5", low.transpose() * low},
      {"a direction of 1e-18 relative", tiny_direction.transpose() * tiny_direction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat want = c.a.completeOrthogonalDecomposition().pseudoInverse();
    EXPECT_LE(rel_error(pinv(c.a), want), 1e-9);
  }
  // The well-conditioned case has an ordinary inverse and is held to a much tighter bound than the
  // loop's 1e-9.
  EXPECT_LE(rel_error(pinv(cases[0].a), cases[0].a.inverse()), 1e-14);
  // Dropped directions: the rank-3 matrix's pseudo-inverse has rank 3.
  EXPECT_EQ(Eigen::FullPivLU<Mat>(pinv(cases[2].a)).rank(), 3);
  const Mat diagonal = rows_listed(3, 3, {4, 0, 0, 0, 0.5, 0, 0, 0, 3});
  const Mat reciprocal = rows_listed(3, 3, {0.25, 0, 0, 0, 2, 0, 0, 0, 1.0 / 3});
  EXPECT_TRUE(same_bits(pinv(diagonal), reciprocal));
}

TEST(PseudoInverse, Scalar) {
  const double tiny = std::ldexp(1.0, -1074);
  struct Case {
    double x, want;
  };
  // The smallest subnormal, 2^-1074, counts as zero, but twice it is inverted, and 2^1073
  // overflows to infinity. Negative zero must give positive zero, since bits are compared.
  const Case cases[] = {{4, 0.25}, {-2, -0.5}, {0.0, 0.0}, {-0.0, 0.0}, {tiny, 0.0}, {2 * tiny, kInf}};
  for (const Case& c : cases) EXPECT_EQ(bits(pseudo_inverse_scalar(c.x)), bits(c.want)) << c.x;
  // An infinite input gives NaN, not the 0 that 1 / x would yield.
  EXPECT_TRUE(std::isnan(pseudo_inverse_scalar(kInf)));
  EXPECT_TRUE(std::isnan(pseudo_inverse_scalar(std::nan(""))));
  // The spacing is the gap to the next larger double: 2^-52 at 1, and the smallest subnormal at 0.
  EXPECT_EQ(runtime::spacing(1.0), std::ldexp(1.0, -52));
  EXPECT_EQ(runtime::spacing(0.0), tiny);
}

} // namespace
} // namespace velmora::test
