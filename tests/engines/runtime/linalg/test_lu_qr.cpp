/*
 * Checks the pivoted LU and QR factorisations, the solvers that rest on them and the scaled norm
 * and hypot kernels. Small helpers copy Eigen matrices into runtime records, call the routine and
 * copy the outputs back, so the tests can rebuild the factored matrix or compare with Eigen. Pivot
 * indices are one-based throughout and are reduced by one wherever they index an Eigen matrix.
 * Exact comparisons fix pivot choices, zeros, infinities and agreement between routes; random
 * matrices get a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "linalg_support.h"
#include "velmora/runtime/linalg/lu.h"
#include "velmora/runtime/linalg/qr.h"

namespace velmora::test {
namespace {

using runtime::DynArrayI32;
using runtime::least_squares_qr;
using runtime::lu_factor;
using runtime::qr_pivoted;
using runtime::rank_from_r;
using runtime::solve_left;
using runtime::solve_left_multi;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct LuResult {
  Mat factor;
  // A list of exchanges, not a permutation: entry j, one-based, is the row swapped with row j at
  // that step.
  std::vector<int> ipiv;
  int info;
};

LuResult factorise(const Mat& a) {
  ArrayHolder<double> f = record(a);
  ArrayHolder<int32_t> ipiv;
  // Starts at -1 so that a call which never sets it cannot pass for a success.
  int32_t info = -1;
  lu_factor(int32_t(a.rows()), int32_t(a.cols()), f, int32_t(a.rows()), ipiv, &info);
  return {matrix_of(f), std::vector<int>(ipiv->data, ipiv->data + runtime::element_count(ipiv.get())), info};
}

Vec solve(const Mat& a, const Vec& b) {
  // x goes in as the right side and comes back as the solution, whose length is the column count
  // of a and may differ from that of b.
  ArrayHolder<double> x = vector_record(b);
  solve_left(record(a), x);
  return vector_of(x);
}

// --- LU --------------------------------------------------------------------

TEST(LuFactor, PermutedMatrixEqualsLTimesU) {
  struct Case { int n, rank; };
  const Case cases[] = {{1, 1}, {2, 2}, {5, 5}, {20, 20}, {50, 50}, {12, 7}, {30, 1}};
  uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.n << " of rank " << c.rank);
    const Mat a = c.rank == c.n ? random_matrix(c.n, c.n, seed++) : random_rank(c.n, c.n, c.rank, seed++);
    const LuResult lu = factorise(a);
    Mat pa = a;
    // The exchanges have to be replayed in ascending order, since each one acts on the rows as the
    // earlier ones left them.
    for (int j = 0; j < c.n; ++j) pa.row(j).swap(pa.row(lu.ipiv[j] - 1));
    // The factor holds U on and above the diagonal and the multipliers below it; the unit diagonal
    // of L is implied.
    const Mat l = lu.factor.triangularView<Eigen::UnitLower>();
    const Mat u = lu.factor.triangularView<Eigen::Upper>();
    EXPECT_LE(rel_error(l * u, pa), 1e-13);
    // Partial pivoting keeps every multiplier within 1 in magnitude.
    EXPECT_LE(l.cwiseAbs().maxCoeff(), 1.0);
  }
}

TEST(LuFactor, SquareSolveAgreesWithEigen) {
  for (int n : {1, 3, 10, 50}) {
    const Mat a = random_matrix(n, n, 40 + n);
    const Mat b = random_matrix(n, 3, 80 + n);
    const Mat want = a.partialPivLu().solve(b);
    ArrayHolder<double> x;
    solve_left_multi(record(a), record(b), x);
    EXPECT_LE(rel_error(matrix_of(x), want), 1e-11) << n;
    // One right-hand side at a time gives the same bits.
    for (int u = 0; u < 3; ++u) EXPECT_TRUE(same_bits(solve(a, b.col(u)), matrix_of(x).col(u)));
  }
}

TEST(LuFactor, WorkedCases) {
  // Equal pivot candidates: the first row stays.
  EXPECT_EQ(factorise(rows_listed(2, 2, {1, 2, -1, 3})).ipiv, (std::vector<int>{1, 2}));
  // A row exchange, solved exactly.
  const Mat swap = rows_listed(2, 2, {0, 1, 1, 0});
  // Step 1 exchanges rows 1 and 2, and step 2 keeps row 2 where it now lies, hence 2 twice.
  EXPECT_EQ(factorise(swap).ipiv, (std::vector<int>{2, 2}));
  EXPECT_TRUE(same_bits(solve(swap, Vec::LinSpaced(2, 3, 4)), Vec::LinSpaced(2, 4, 3)));
  // Singular: the zero pivot meets a division only for a nonzero entry.
  const Mat ones = Mat::Ones(2, 2);
  // Elimination leaves U = (1 1; 0 0), so the second pivot is the zero one.
  EXPECT_EQ(factorise(ones).info, 2);
  // Forward elimination turns (1, 1) into (1, 0). The zero entry is not divided by the zero pivot
  // and stays 0, which leaves x = (1, 0) and no NaN.
  EXPECT_EQ(solve(ones, Vec::Ones(2)), Vec::LinSpaced(2, 1, 0));
  // Here elimination gives (1, 1), so x2 = 1 / 0 = +inf and then x1 = 1 - inf = -inf.
  const Vec blown = solve(ones, Vec::LinSpaced(2, 1, 2));
  EXPECT_EQ(blown(0), -kInf);
  EXPECT_EQ(blown(1), kInf);
  // 1 x 1 systems.
  EXPECT_EQ(solve(Mat::Constant(1, 1, 4), Vec::Constant(1, 2))(0), 0.5);
  // The zero right side skips the division, so the answer is 0 where 0 / 0 would be NaN.
  EXPECT_EQ(solve(Mat::Zero(1, 1), Vec::Zero(1))(0), 0.0);
  EXPECT_EQ(solve(Mat::Zero(1, 1), Vec::Constant(1, 3))(0), kInf);
}

TEST(LuFactor, EmptyOperandsGiveZeros) {
  // The zeros take their length from the columns of the matrix, 3 here, not from the empty right
  // side.
  EXPECT_EQ(solve(Mat(0, 3), Vec(0)), Vec::Zero(3));
  EXPECT_EQ(solve(Mat::Ones(2, 2), Vec(0)), Vec::Zero(2));
  ArrayHolder<double> x;
  solve_left_multi(record(Mat(3, 0)), record(Mat::Ones(3, 2)), x);
  EXPECT_EQ(matrix_of(x).rows(), 0);
  EXPECT_EQ(matrix_of(x).cols(), 2);
  // No right sides: the result still gets one row per unknown, giving 4 x 0.
  solve_left_multi(record(Mat::Ones(2, 4)), record(Mat(2, 0)), x);
  EXPECT_EQ(matrix_of(x), Mat::Zero(4, 0));
  ArrayHolder<int32_t> ipiv;
  int32_t info = -1;
  ArrayHolder<double> a = record(Mat(0, 0));
  lu_factor(0, 0, a, 0, ipiv, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(runtime::element_count(ipiv.get()), 0);
}

TEST(LuFactor, InPlaceSolvesOfDiagonalBlocksGiveTheWholeSystemsBits) {
  // A block-diagonal system (the normal equations of several groups) solved
  // whole, and block by block where each block lies: where every solution
  // cell is finite and nonzero the bits agree, pivots and all.
  std::mt19937 pick(5);
  for (int trial = 0; trial < 300; ++trial) {
    const int blocks = 1 + int(pick() % 5);
    std::vector<int> size(blocks);
    int k = 0;
    // The inner assignment runs first, so n receives the block size and k adds it; five blocks of
    // order 5 give at most k = 25.
    for (int& n : size) k += n = 1 + int(pick() % 5);
    Mat a = Mat::Zero(k, k);
    // at is the first row and column of block b; the step adds the current block's size before b
    // moves on.
    for (int b = 0, at = 0; b < blocks; at += size[b++])
      a.block(at, at, size[b], size[b]) = random_matrix(size[b], size[b], 1000 + 10 * trial + b);
    const Vec rhs = random_matrix(k, 1, 7 + trial).col(0);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", order " << k);
    const Vec whole = solve(a, rhs);
    Mat factors = a;
    Vec x = rhs;
    std::vector<int32_t> ipiv(size_t(k), 0);
    // at * (k + 1) is the offset of diagonal cell (at, at) in an array with k rows per column: for
    // k = 5 and at = 2 it is 12, which is column 2, row 2. The leading dimension stays k, so the
    // block is factored where it lies.
    for (int b = 0, at = 0; b < blocks; at += size[b++])
      runtime::solve_left_in_place(size[b], factors.data() + int64_t(at) * (k + 1), k, ipiv.data() + at, x.data() + at);
    // Makes sure the trial meets the condition under which equal bits are expected; a zero or
    // non-finite cell stops the test here.
    ASSERT_TRUE((x.array() != 0).all() && x.allFinite());
    EXPECT_TRUE(same_bits(x, whole));
  }
  // Singular and zero cases, 1 x 1 included: what solve_left gives.
  struct Case { Mat a; Vec b; };
  const Case cases[] = {{Mat::Ones(2, 2), Vec::LinSpaced(2, 1, 2)}, {Mat::Zero(1, 1), Vec::Constant(1, 3)},
                        {Mat::Zero(1, 1), Vec::Zero(1)}, {Mat::Constant(1, 1, -4), Vec::Zero(1)},
                        {Mat::Constant(1, 1, 4), Vec::Constant(1, 2)}};
  for (const Case& c : cases) {
    Mat factors = c.a;
    Vec x = c.b;
    std::vector<int32_t> ipiv(size_t(c.a.rows()), 0);
    runtime::solve_left_in_place(int32_t(c.a.rows()), factors.data(), c.a.rows(), ipiv.data(), x.data());
    EXPECT_TRUE(same_bits(x, solve(c.a, c.b))) << c.a;
  }
}

// --- pivoted QR ---------------------------------------------------------------

struct QrResult {
  // R lies on and above the diagonal. Below it, column i keeps the tail of reflector i, whose
  // leading 1 is not stored.
  Mat factor;
  Vec tau;
  // Entry j is the one-based original column that pivoting moved to place j.
  std::vector<int> jpvt;
};

QrResult qr(const Mat& a) {
  ArrayHolder<double> f = record(a), tau(1);
  ArrayHolder<int32_t> jpvt;
  qr_pivoted(f, tau, jpvt);
  return {matrix_of(f), vector_of(tau), std::vector<int>(jpvt->data, jpvt->data + a.cols())};
}

// Forms Q as the product H0 H1 ... of the reflectors I - tau v v'. Each one is multiplied in from
// the left, so the loop must run from the last reflector to the first.
Mat q_of(const QrResult& r) {
  const Eigen::Index m = r.factor.rows();
  Mat q = Mat::Identity(m, m);
  for (Eigen::Index i = r.tau.size() - 1; i >= 0; --i) {
    Vec v = Vec::Zero(m);
    v(i) = 1.0;
    v.tail(m - i - 1) = r.factor.col(i).tail(m - i - 1);
    q = (Mat::Identity(m, m) - r.tau(i) * v * v.transpose()) * q;
  }
  return q;
}

struct Shape {
  int m, n, rank;
};
const Shape kShapes[] = {{6, 6, 6}, {50, 50, 50}, {40, 12, 12}, {12, 40, 12}, {30, 30, 9},
                         {45, 20, 5}, {8, 25, 3}, {1, 5, 1}, {5, 1, 1}};

Mat shaped(const Shape& s, uint32_t seed) {
  // random_rank is used only for a true deficiency, that is, a rank below the smaller dimension.
  return s.rank == std::min(s.m, s.n) ? random_matrix(s.m, s.n, seed) : random_rank(s.m, s.n, s.rank, seed);
}

TEST(QrPivoted, PermutedColumnsEqualQTimesR) {
  uint32_t seed = 300;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n << " of rank " << s.rank);
    const Mat a = shaped(s, seed++);
    const QrResult r = qr(a);
    Mat ap(s.m, s.n);
    for (int j = 0; j < s.n; ++j) ap.col(j) = a.col(r.jpvt[j] - 1);
    const Mat q = q_of(r);
    const Mat rr = r.factor.triangularView<Eigen::Upper>();
    EXPECT_LE(rel_error(q * rr, ap), 1e-13);
    EXPECT_LE((q.transpose() * q - Mat::Identity(s.m, s.m)).norm(), 1e-13);
    ArrayHolder<double> f = record(r.factor);
    // The packed factor is passed with the reflector tails still below the diagonal, and the rank
    // must come out right all the same.
    EXPECT_EQ(rank_from_r(f), s.rank);
  }
}

TEST(QrPivoted, WorkedCases) {
  // A positive leading entry gives a negative diagonal entry.
  EXPECT_EQ(qr(rows_listed(2, 1, {3, 4})).factor(0, 0), -5.0);
  // One row: no reflector; R(1, 1) is the entry of largest magnitude, own sign.
  const QrResult row = qr(rows_listed(1, 4, {1, -7, 7, 2}));
  EXPECT_EQ(row.tau(0), 0.0);
  EXPECT_EQ(row.factor(0, 0), -7.0);
  // Columns 2 and 3 tie at magnitude 7 and the left one wins. It is exchanged with column 1, so
  // the others keep their places.
  EXPECT_EQ(row.jpvt, (std::vector<int>{2, 1, 3, 4}));
  // Equal norms: the left column first; a zero column last, with an exact 0.
  const QrResult zero_col = qr(rows_listed(3, 3, {0, 1, 1, 0, 1, -1, 0, 0, 0}));
  // Columns 2 and 3 both have norm sqrt(2). Column 2 is exchanged with column 1, then column 3
  // with the zero column now in second place, giving 2, 3, 1.
  EXPECT_EQ(zero_col.jpvt, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(zero_col.factor(2, 2), 0.0);
  ArrayHolder<double> f = record(zero_col.factor);
  EXPECT_EQ(rank_from_r(f), 2);
  // Empty: nothing changes, no reflectors, identity permutation, rank 0.
  const QrResult empty = qr(Mat(0, 3));
  EXPECT_EQ(empty.tau.size(), 0);
  EXPECT_EQ(empty.jpvt, (std::vector<int>{1, 2, 3}));
}

TEST(QrKernels, ScaledNormAndHypot) {
  auto norm = [](const Vec& v) { return runtime::scaled_norm2(int32_t(v.size()), vector_record(v), 1); };
  EXPECT_EQ(norm(Vec(0)), 0.0);
  // Compared as bits, because -0.0 == 0.0 would hide a wrong sign.
  EXPECT_EQ(bits(norm(Vec::Constant(1, -0.0))), bits(0.0));
  EXPECT_EQ(norm(Vec::Zero(4)), 0.0);
  EXPECT_EQ(norm(Vec::LinSpaced(2, 3, 4)), 5.0);
  // Squaring 1e200 overflows, so a plain sum of squares would return infinity.
  EXPECT_EQ(norm(Vec::Constant(2, 1e200)), std::sqrt(2.0) * 1e200);
  Vec one_inf = Vec::Ones(3);
  one_inf(1) = kInf;
  EXPECT_EQ(norm(one_inf), kInf);
  // Two infinite entries give NaN, whereas one gives infinity; safe_hypot differs here and returns
  // infinity for two.
  EXPECT_TRUE(std::isnan(norm(Vec::Constant(2, kInf))));
  // ix0 addresses a stretch in storage order.
  EXPECT_EQ(runtime::scaled_norm2(2, vector_record(Vec::LinSpaced(4, 1, 4)), 3), 5.0);

  EXPECT_EQ(runtime::safe_hypot(3, 4), 5.0);
  EXPECT_EQ(runtime::safe_hypot(0, 0), 0.0);
  EXPECT_EQ(runtime::safe_hypot(-kInf, kInf), kInf);
  // A NaN wins over an infinity in either position, unlike std::hypot, which returns infinity for
  // this pair.
  EXPECT_TRUE(std::isnan(runtime::safe_hypot(kInf, std::nan(""))));
  EXPECT_TRUE(std::isnan(runtime::safe_hypot(std::nan(""), kInf)));
  EXPECT_EQ(runtime::safe_hypot(1e300, 1e300), 1e300 * 1.4142135623730951);
}

// --- least squares ------------------------------------------------------------

Mat least_squares(const Mat& a, const Mat& b) {
  ArrayHolder<double> x;
  least_squares_qr(record(a), record(b), x);
  return matrix_of(x);
}

TEST(LeastSquares, TallResidualIsOrthogonalToTheColumns) {
  uint32_t seed = 500;
  for (const Shape& s : kShapes) {
    // Only tall shapes go on: 40 x 12, 45 x 20 of rank 5, and 5 x 1.
    if (s.m <= s.n) continue;
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n << " of rank " << s.rank);
    const Mat a = shaped(s, seed++);
    const Mat b = random_matrix(s.m, 2, seed++);
    const Mat x = least_squares(a, b);
    // At a least-squares minimum the residual is orthogonal to every column of a. This holds for
    // deficient rank too, where the minimiser is not unique.
    const Mat normal = a.transpose() * (b - a * x);
    EXPECT_LE(normal.norm() / (a.norm() * b.norm()), 1e-13);
    // Only full column rank makes the solution unique, so only then can it be compared with
    // Eigen's.
    if (s.rank == s.n) EXPECT_LE(rel_error(x, a.colPivHouseholderQr().solve(b)), 1e-12);
    // Basic solution: exactly n - rank zero rows.
    int zero_rows = 0;
    // isZero(0.0) accepts exact zeros only. For 45 x 20 of rank 5, 15 rows must be zero.
    for (int i = 0; i < s.n; ++i) zero_rows += x.row(i).isZero(0.0);
    EXPECT_EQ(zero_rows, s.n - s.rank);
    // solve_left takes the same route for one column, bit for bit.
    EXPECT_TRUE(same_bits(solve(a, b.col(1)), x.col(1)));
  }
}

TEST(LeastSquares, WideSystemsAreSolvedWithAtMostMNonzeros) {
  const Mat a = random_matrix(4, 9, 601);
  const Mat b = random_matrix(4, 2, 602);
  const Mat x = least_squares(a, b);
  // A random 4 x 9 matrix has full row rank, so the system can be met exactly; the five unknowns
  // outside the basis are left at zero.
  EXPECT_LE(rel_error(a * x, b), 1e-13);
  for (int u = 0; u < 2; ++u) EXPECT_LE((x.col(u).array() != 0.0).count(), 4);
}

TEST(LeastSquares, ZeroColumnStaysExactlyZeroAndEmptyGivesZeros) {
  Mat a = random_matrix(6, 3, 700);
  a.col(1).setZero();
  const Mat x = least_squares(a, random_matrix(6, 1, 701));
  // The zero column carries no information, so its unknown must be exactly +0.0; comparing bits
  // also rules out -0.0.
  EXPECT_EQ(bits(x(1, 0)), bits(0.0));
  EXPECT_TRUE(x.allFinite());
  EXPECT_EQ(least_squares(Mat(0, 3), Mat(0, 2)), Mat::Zero(3, 2));
  // No unknowns: the result has no rows but keeps one column for each right side.
  EXPECT_EQ(least_squares(Mat(4, 0), Mat::Ones(4, 2)), Mat::Zero(0, 2));
}

} // namespace
} // namespace velmora::test
