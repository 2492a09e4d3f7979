/*
 * Checks the upper Cholesky factorisation and the in-place solve, factor and inverse routines
 * built around it. The record form goes through the helper factor, which returns the status
 * together with whatever the routine left in the record; the in-place forms work on plain
 * column-major cells with a leading dimension. Results that must come from the same arithmetic are
 * compared bit for bit, while those checked against Eigen or a known solution get a tolerance.
 * Matrices that are not positive definite must be refused by each form tried on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg_support.h"
#include "velmora/runtime/linalg/cholesky.h"

namespace velmora::test {
namespace {

struct Result {
  int info;
  Mat r;
};

// The matrix is read back from the record after the call, so on a failure r has the reduced size
// the routine left, not the size of g.
Result factor(const Mat& g) {
  ArrayHolder<double> rec = record(g);
  const int info = runtime::cholesky_upper(rec);
  return {info, matrix_of(rec)};
}

TEST(Cholesky, WorkedCases) {
  // By hand: r11 = sqrt(4) = 2, r12 = 2 / 2 = 1 and r22 = sqrt(3 - 1 * 1) = sqrt(2), with an exact
  // zero below the diagonal.
  const Result ok = factor(rows_listed(2, 2, {4, 2, 2, 3}));
  EXPECT_EQ(ok.info, 0);
  EXPECT_TRUE(same_bits(ok.r, rows_listed(2, 2, {2, 1, 0, std::sqrt(2.0)})));

  struct Failing {
    Mat g;
    // One-based index of the first pivot that is not positive; kept is then the factor of the
    // block before it, of order info - 1.
    int info;
    Mat kept;
  };
  const Failing failing[] = {
      {rows_listed(2, 2, {1, 2, 2, 1}), 2, Mat::Ones(1, 1)},  // d = -3
      {Mat::Ones(2, 2), 2, Mat::Ones(1, 1)},                  // semidefinite: exact zero pivot
      {Mat::Constant(1, 1, -4.0), 1, Mat(0, 0)},
      {Mat::Zero(1, 1), 1, Mat(0, 0)},
      {Mat::Constant(1, 1, std::nan("")), 1, Mat(0, 0)},
  };
  for (const Failing& f : failing) {
    const Result r = factor(f.g);
    EXPECT_EQ(r.info, f.info);
    EXPECT_TRUE(same_bits(r.r, f.kept)) << r.r;
  }
  EXPECT_EQ(factor(Mat::Constant(1, 1, 9.0)).r(0, 0), 3.0);
  const Result empty = factor(Mat(0, 0));
  EXPECT_EQ(empty.info, 0);
  EXPECT_EQ(empty.r.size(), 0);
}

TEST(Cholesky, RandomPositiveDefiniteAgainstEigen) {
  for (int n : {3, 17, 50}) {
    const Mat z = random_matrix(2 * n, n, 900 + n);
    const Mat g = z.transpose() * z;
    Mat garbage_below = g;
    // Junk below the diagonal shows that only the upper triangle is read, and that the result has
    // exact zeros there instead of leftovers.
    garbage_below.triangularView<Eigen::StrictlyLower>().setConstant(123.0);
    const Result r = factor(garbage_below);
    ASSERT_EQ(r.info, 0);
    EXPECT_TRUE(r.r.triangularView<Eigen::StrictlyLower>().toDenseMatrix().isZero(0.0));
    EXPECT_LE(rel_error(r.r.transpose() * r.r, g), 1e-13);
    EXPECT_LE(rel_error(r.r, g.llt().matrixU().toDenseMatrix()), 1e-12);
    // The lower triangle of the input has no influence.
    EXPECT_TRUE(same_bits(r.r, factor(g).r));
  }
}

TEST(Cholesky, FailureKeepsTheFactorOfTheLeadingBlock) {
  Mat g = Mat::Identity(4, 4) * 4.0;
  // The third pivot is -1, so info is 3 and the 2 x 2 factor of the leading block, 2 on the
  // diagonal, remains.
  g(2, 2) = -1.0;
  const Result r = factor(g);
  EXPECT_EQ(r.info, 3);
  EXPECT_TRUE(same_bits(r.r, Mat::Identity(2, 2) * 2.0));
}

// The in-place solve, within a larger array as the engines call it: the
// solution of a positive definite block, its factor as cholesky_upper gives
// it, and false where a pivot is not positive.
TEST(Cholesky, SolveInPlace) {
  for (int n : {1, 2, 5, 9}) {
    const Mat z = random_matrix(3 * n, n, 40 + n);
    const Mat g = z.transpose() * z;
    const Mat x = random_matrix(n, 1, 70 + n);
    const Mat b = g * x;
    const int64_t ld = n + 3;  // the block inside a taller array
    // The three extra rows under each column hold 7.0; a routine that took n for the column stride
    // would read them as matrix cells.
    std::vector<double> cells(size_t(ld) * n, 7.0), rhs(b.data(), b.data() + n);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) cells[size_t(c * ld + r)] = g(r, c);
    ASSERT_TRUE(runtime::cholesky_solve_in_place(n, cells.data(), ld, rhs.data()));
    EXPECT_LE(rel_error(Eigen::Map<const Mat>(rhs.data(), n, 1), x), 1e-10) << n;
    // The block now holds its factor. Only the upper triangle is compared, so this test sets no
    // rule for the cells below the diagonal.
    const Mat upper = factor(g).r;
    for (int c = 0; c < n; ++c)
      for (int r = 0; r <= c; ++r) EXPECT_EQ(cells[size_t(c * ld + r)], upper(r, c));
  }
  // A negative second pivot, an exactly zero one and a NaN: all three must give false.
  const Mat failing[] = {rows_listed(2, 2, {1, 2, 2, 1}), Mat::Ones(2, 2), Mat::Constant(1, 1, std::nan(""))};
  for (const Mat& g : failing) {
    Mat cells = g;
    std::vector<double> rhs(size_t(g.rows()), 1.0);
    EXPECT_FALSE(runtime::cholesky_solve_in_place(int32_t(g.rows()), cells.data(), g.rows(), rhs.data()));
  }
}

// A factor taken once serves several right sides: each solution equals,
// bit for bit, the one-call solve on a fresh copy of the block, and the
// factor refuses the matrices the one-call solve refuses.
TEST(Cholesky, FactorOnceSolveMany) {
  for (int n : {1, 3, 6}) {
    const Mat z = random_matrix(2 * n + 1, n, 90 + n);
    const Mat g = z.transpose() * z;
    const int64_t ld = n + 2;
    std::vector<double> kept(size_t(ld) * n, -3.0);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) kept[size_t(c * ld + r)] = g(r, c);
    // The copy is taken before factoring, because kept is overwritten and each one-call solve
    // below needs the original block.
    std::vector<double> fresh = kept;
    ASSERT_TRUE(runtime::cholesky_factor_in_place(n, kept.data(), ld));
    for (int side = 0; side < 3; ++side) {
      const Mat b = random_matrix(n, 1, 120 + 10 * n + side);
      std::vector<double> once(b.data(), b.data() + n), again(b.data(), b.data() + n);
      std::vector<double> cells = fresh;
      ASSERT_TRUE(runtime::cholesky_solve_in_place(n, cells.data(), ld, once.data()));
      runtime::cholesky_solve_factored(n, kept.data(), ld, again.data());
      EXPECT_TRUE(same_bits(Eigen::Map<const Mat>(again.data(), n, 1), Eigen::Map<const Mat>(once.data(), n, 1)))
          << n << " " << side;
      // Compares the entire array, so the cells below the diagonal and the padding rows must also
      // end up the same in both routes.
      EXPECT_EQ(cells, kept) << n;
    }
  }
  Mat indefinite = rows_listed(2, 2, {1, 2, 2, 1});
  EXPECT_FALSE(runtime::cholesky_factor_in_place(2, indefinite.data(), 2));
  // Order 0 counts as factored, even with a null pointer.
  EXPECT_TRUE(runtime::cholesky_factor_in_place(0, nullptr, 1));
}

TEST(Cholesky, InverseInPlace) {
  for (int n : {1, 3, 8}) {
    const Mat z = random_matrix(3 * n, n, 90 + n);
    const Mat g = z.transpose() * z;
    // x starts as 7.0 everywhere and is compared with the full inverse, so both triangles have to
    // be written. The factorisation works in cells, which leaves g intact for the comparison.
    Mat cells = g, x = Mat::Constant(n, n, 7.0);
    ASSERT_TRUE(runtime::cholesky_inverse_in_place(n, cells.data(), n, x.data(), n));
    EXPECT_LE(rel_error(x, g.inverse()), 1e-12) << n;
  }
  Mat not_definite = rows_listed(2, 2, {1, 2, 2, 1}), x(2, 2);
  EXPECT_FALSE(runtime::cholesky_inverse_in_place(2, not_definite.data(), 2, x.data(), 2));
}

} // namespace
} // namespace velmora::test
