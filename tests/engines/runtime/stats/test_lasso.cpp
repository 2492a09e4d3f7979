#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "linalg_support.h"
#include "velmora/runtime.h"

using namespace velmora::runtime;
using namespace velmora::test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

struct Solved {
  Vec b;
  int sweeps = 0;
};

// How the literal solver ends its sweeps: the rule in use ends them once the
// criterion moved by at most `tol` either way; the older one also ended them
// on any rise.
enum class Stop { settled, older_on_rise };

// The solver written out literally, with the criterion the sweeps start from
// as a parameter: 1e6 is the older start, +inf the one in use.
Solved literal_lasso(const Mat& X, const Vec& y, double lambda, double first_previous,
                     Stop stop = Stop::settled, double tol = 0.0001, Vec* last_decrease = nullptr) {
  const int m = int(X.rows()), n = int(X.cols());
  Mat g = Mat::Zero(n, n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < m; ++r)
      for (int k = 0; k < n; ++k) g(k, c) = g(k, c) + X(r, c) * X(r, k);
  auto g_rec = record(g);
  ArrayHolder<double> p;
  pseudo_inverse(g_rec.get(), p.get());
  const Mat pinv = matrix_of(p.get());
  Mat h = Mat::Zero(n, m);
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < m; ++r)
      for (int k = 0; k < n; ++k) h(i, r) = h(i, r) + pinv(i, k) * X(r, k);
  Solved s;
  s.b = Vec::Zero(n);
  for (int r = 0; r < m; ++r)
    for (int i = 0; i < n; ++i) s.b(i) = s.b(i) + h(i, r) * y(r);

  double decrease = 100000, previous = first_previous;
  while (true) {
    const bool ends = stop == Stop::settled ? (-tol <= decrease && decrease <= tol) : decrease <= tol;
    if (ends || std::isnan(decrease)) break;
    ++s.sweeps;
    for (int j = 0; j < n; ++j) {
      Vec fit = Vec::Zero(m);
      for (int k = 0; k < n; ++k)
        if (k != j)
          for (int i = 0; i < m; ++i) fit(i) = fit(i) + s.b(k) * X(i, k);
      double num = 0, den = 0;
      for (int i = 0; i < m; ++i) num = num + (y(i) - fit(i)) * X(i, j);
      for (int i = 0; i < m; ++i) den = den + X(i, j) * X(i, j);
      const double z = num / den;
      if (z > 0 && z > lambda) s.b(j) = z - lambda;
      else if (z < 0 && std::fabs(z) > lambda) s.b(j) = z + lambda;
      else if (std::fabs(z) <= lambda) s.b(j) = 0;
    }
    double rss = 0, l1 = 0;
    for (int i = 0; i < m; ++i) {
      double xb = 0;
      for (int k = 0; k < n; ++k) xb = xb + X(i, k) * s.b(k);
      rss = rss + (y(i) - xb) * (y(i) - xb);
    }
    for (int j = 0; j < n; ++j) l1 = l1 + std::fabs(s.b(j));
    const double f = rss + lambda * l1;
    decrease = previous - f;
    previous = f;
    if (last_decrease != nullptr) *last_decrease = Vec::Constant(1, decrease);
    if (s.sweeps > 1000) break;
  }
  return s;
}

// The solver on the cross-products, written out literally: X'X, X'y and y'y
// as plain sums over the rows, the start pinv(X'X) (X'y), and each sweep and
// criterion from them.
Solved gram_lasso(const Mat& X, const Vec& y, double lambda, double tol = 0.0001,
                  double first_previous = kInf) {
  const int m = int(X.rows()), n = int(X.cols());
  Mat g = Mat::Zero(n, n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < m; ++r)
      for (int k = 0; k < n; ++k) g(k, c) = g(k, c) + X(r, c) * X(r, k);
  Vec xty = Vec::Zero(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) xty(j) = xty(j) + X(i, j) * y(i);
  double yty = 0;
  for (int i = 0; i < m; ++i) yty = yty + y(i) * y(i);
  auto g_rec = record(g);
  ArrayHolder<double> p;
  pseudo_inverse(g_rec.get(), p.get());
  const Mat pinv = matrix_of(p.get());
  Solved s;
  s.b = Vec::Zero(n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) s.b(i) = s.b(i) + pinv(i, k) * xty(k);
  double decrease = 100000, previous = first_previous;
  while (!(-tol <= decrease && decrease <= tol) && !std::isnan(decrease) && s.sweeps <= 1000) {
    ++s.sweeps;
    for (int j = 0; j < n; ++j) {
      double others = 0;
      for (int k = 0; k < n; ++k)
        if (k != j) others = others + g(k, j) * s.b(k);
      const double z = (xty(j) - others) / g(j, j);
      if (z > 0 && z > lambda) s.b(j) = z - lambda;
      else if (z < 0 && std::fabs(z) > lambda) s.b(j) = z + lambda;
      else if (std::fabs(z) <= lambda) s.b(j) = 0;
    }
    double bc = 0, quad = 0, l1 = 0;
    for (int j = 0; j < n; ++j) {
      double gb = 0;
      for (int k = 0; k < n; ++k) gb = gb + g(k, j) * s.b(k);
      bc = bc + s.b(j) * xty(j);
      quad = quad + s.b(j) * gb;
    }
    for (int j = 0; j < n; ++j) l1 = l1 + std::fabs(s.b(j));
    const double f = ((yty - 2.0 * bc) + quad) + lambda * l1;
    decrease = previous - f;
    previous = f;
  }
  return s;
}

// The two forms take the same steps: the same sweeps, the coefficients equal
// to rounding.
void expect_same_steps(const Solved& got, const Solved& rows, double tol = 1e-12) {
  EXPECT_EQ(got.sweeps, rows.sweeps);
  ASSERT_EQ(got.b.size(), rows.b.size());
  EXPECT_LE((got.b - rows.b).lpNorm<Eigen::Infinity>(), tol * (1 + rows.b.lpNorm<Eigen::Infinity>()))
      << got.b.transpose() << " vs " << rows.b.transpose();
}

Solved run(const Mat& X, const Vec& y, double lambda, LassoWork* work = nullptr) {
  auto x_rec = record(X);
  auto y_rec = vector_record(y);
  ArrayHolder<double> b(2); // a record of another shape and content is overwritten
  resize_2d(b.get(), 3, 3);
  LassoWork local;
  LassoWork* w = work != nullptr ? work : &local;
  solve_lasso(y_rec.get(), x_rec.get(), lambda, b.get(), w);
  EXPECT_EQ(b->num_dimensions, 1);
  EXPECT_EQ(b->size[0], X.cols());
  return {vector_of(b.get()), w->sweeps};
}

Vec least_squares(const Mat& X, const Vec& y) { return X.colPivHouseholderQr().solve(y); }

Mat correlated(int m, int n, uint32_t seed) {
  Mat x = random_matrix(m, n, seed);
  for (int j = 1; j < n; ++j) x.col(j) += 0.8 * x.col(j - 1);
  return x;
}

Vec vec_of(const Mat& m) { return Eigen::Map<const Vec>(m.data(), m.size()); }

} // namespace

TEST(Lasso, TableOfCases) {
  const Mat x = correlated(12, 4, 11);
  const Vec y = vec_of(random_matrix(12, 1, 12));
  Mat zero_col = x;
  zero_col.col(2).setZero();
  const Vec big_y = 1e4 * y;

  struct Case {
    std::string name;
    Mat X;
    Vec y;
    double lambda;
    int sweeps;       // -1: any count
    Vec want;         // empty: no expected coefficients
    double tolerance; // 0: bit for bit
  };
  const std::vector<Case> cases = {
      {"lambda 0 reproduces least squares", x, y, 0.0, 2, least_squares(x, y), 1e-12},
      {"all-zero column keeps 0", zero_col, y, 0.05, -1, Vec(), 0},
      {"no predictor columns", Mat(12, 0), y, 0.3, 2, Vec(0), 0},
      {"NaN lambda keeps the start", x, y, kNan, 1, least_squares(x, y), 1e-12},
      {"lambda above every |z| gives zeros", x, y, 1e3, 2, Vec::Zero(4), 0},
      {"first criterion above 1e6 keeps sweeping", x, big_y, 50.0, -1, Vec(), 0},
      {"rows but no columns and no rows", Mat(0, 3), Vec(0), 0.1, -1, Vec::Zero(3), 0},
      // One and two columns take their X'X from sums in place, not the kernel.
      {"one column", x.leftCols(1), y, 0.05, -1, Vec(), 0},
      {"two columns", x.leftCols(2), y, 0.05, -1, Vec(), 0},
      {"two columns near overflow", 1e150 * x.leftCols(2), y, 0.05, -1, Vec(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Solved got = run(c.X, c.y, c.lambda);
    const Solved ref = gram_lasso(c.X, c.y, c.lambda);
    EXPECT_TRUE(same_bits(got.b, ref.b)) << got.b.transpose() << " vs " << ref.b.transpose();
    EXPECT_EQ(got.sweeps, ref.sweeps);
    expect_same_steps(got, literal_lasso(c.X, c.y, c.lambda, kInf));
    if (c.sweeps >= 0) EXPECT_EQ(got.sweeps, c.sweeps);
    if (c.want.size() > 0 || c.X.cols() == 0) {
      ASSERT_EQ(got.b.size(), c.want.size());
      if (c.tolerance == 0) EXPECT_TRUE(same_bits(got.b, c.want)) << got.b.transpose();
      else EXPECT_LT((got.b - c.want).norm(), c.tolerance * (1 + c.want.norm()));
    }
  }
}

TEST(Lasso, ZeroColumnKeepsItsStartOfZero) {
  Mat x = correlated(12, 4, 21);
  x.col(2).setZero();
  const Solved got = run(x, vec_of(random_matrix(12, 1, 22)), 0.05);
  EXPECT_TRUE(same_bits(Vec::Constant(1, got.b(2)), Vec::Zero(1)));
  EXPECT_TRUE(got.b.allFinite());
}

// With a first criterion above 1e6 the older start (and rule) stopped after
// one sweep, unsolved. Scaling y and lambda by a power of two scales every
// step exactly and the criterion by its square, so the large problem must
// retrace the sweeps of the small one run to the tolerance scaled alike.
TEST(Lasso, LargeFirstCriterionIsSolved) {
  const double scale = 8192.0;
  for (uint32_t seed : {31u, 32u, 33u, 34u}) {
    const Mat x = correlated(40, 5, seed);
    const Vec y = vec_of(random_matrix(40, 1, seed + 50));
    for (double lambda : {0.002, 0.02, 0.1}) {
      SCOPED_TRACE(testing::Message() << seed << " " << lambda);
      const Solved small = gram_lasso(x, y, lambda, 0.0001 / (scale * scale));
      const Solved large = run(x, scale * y, scale * lambda);
      expect_same_steps(large, literal_lasso(x, scale * y, scale * lambda, kInf), 1e-11);
      EXPECT_EQ(literal_lasso(x, scale * y, scale * lambda, 1e6, Stop::older_on_rise).sweeps, 1);
      EXPECT_GT(large.sweeps, 1);
      EXPECT_EQ(large.sweeps, small.sweeps);
      EXPECT_TRUE(same_bits(large.b, scale * small.b));
    }
  }
}

TEST(Lasso, SmallFirstCriterionMatchesTheOlderStart) {
  for (uint32_t seed : {41u, 42u, 43u}) {
    const Mat x = correlated(30, 6, seed);
    const Vec y = vec_of(random_matrix(30, 1, seed + 100));
    for (double lambda : {0.0, 0.01, 0.2}) {
      SCOPED_TRACE(testing::Message() << seed << " " << lambda);
      const Solved got = run(x, y, lambda);
      const Solved old_rule = gram_lasso(x, y, lambda, 0.0001, 1e6);
      EXPECT_TRUE(same_bits(got.b, old_rule.b));
      EXPECT_EQ(got.sweeps, old_rule.sweeps);
      expect_same_steps(got, literal_lasso(x, y, lambda, 1e6));
    }
  }
}

// Columns that are zero outside the rows of their group, as the stacked
// groups of the penalized loadings step give them, have their cross-products
// summed over their own rows only; the coefficients and sweep counts stay
// those of the literal solver over every row. The last cases test the
// bounds: values too large or too small for the rows' narrowed form, and
// values whose squares overflow, which the rows alone can take.
TEST(Lasso, BlocksOfRowsGiveTheLiteralCoefficients) {
  // Group rows [first, end) of each column, or an empty range for a zero column.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> rows;
    double scale_last = 1.0;  // the last column's values times this
    double scale_target = 1.0;  // one target value times this
  };
  const Case cases[] = {
      {"three groups", {{0, 11}, {0, 11}, {11, 24}, {24, 37}, {24, 37}}},
      {"overlapping ranges, a zero column", {{3, 20}, {0, 0}, {10, 37}, {15, 16}}},
      {"one column per group", {{0, 12}, {12, 25}, {25, 37}}},
      // The block of the case before, kept with its narrowed rows, now with
      // a target the narrowed form cannot take.
      {"one column per group, a target beyond the bound", {{0, 12}, {12, 25}, {25, 37}}, 1.0, 1e120},
      {"one column per group and a zero column", {{0, 12}, {0, 0}, {12, 37}}},
      {"a single column", {{0, 37}}},
      {"large values", {{0, 11}, {11, 24}, {24, 37}}, 1e120},
      {"a tiny column", {{0, 11}, {11, 24}, {24, 37}, {24, 37}}, 1e-120},
      // Squares beyond the range of a double: X'X is not finite, so the
      // sweeps run over the rows.
      {"values whose squares overflow", {{0, 11}, {11, 24}, {24, 37}}, 1e160},
  };
  LassoWork shared;
  for (const Case& c : cases) {
    const int m = 37, n = int(c.rows.size());
    Mat x = correlated(m, n, 80 + n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (i < c.rows[size_t(j)].first || i >= c.rows[size_t(j)].second) x(i, j) = 0.0;
    x.col(n - 1) *= c.scale_last;
    Vec y = vec_of(random_matrix(m, 1, 90 + n));
    y(5) *= c.scale_target;
    for (double lambda : {0.0, 0.01, 0.2}) {
      SCOPED_TRACE(testing::Message() << c.name << " lambda " << lambda);
      const bool over_rows = c.scale_last > 1e150;
      const Solved literal = over_rows ? literal_lasso(x, y, lambda, kInf) : gram_lasso(x, y, lambda);
      const Solved got = run(x, y, lambda, &shared);
      EXPECT_TRUE(same_bits(got.b, literal.b));
      EXPECT_EQ(got.sweeps, literal.sweeps);
      if (!over_rows) EXPECT_GT(got.sweeps, 1);
      // A target beyond the bound leaves the criterion's last digits to
      // either form's rounding alone.
      if (c.scale_target == 1.0 && !over_rows) expect_same_steps(got, literal_lasso(x, y, lambda, kInf));
    }
  }
}

TEST(Lasso, NonFiniteInputGivesNaN) {
  for (int n : {3, 2, 1}) {
    SCOPED_TRACE(n);
    Mat x = correlated(10, n, 51);
    const Vec y = vec_of(random_matrix(10, 1, 52));
    x(4, n - 1) = kInf;
    const Solved got = run(x, y, 0.1);
    EXPECT_TRUE(got.b.array().isNaN().all());
    EXPECT_EQ(got.sweeps, 1);
  }
}

// One set of working records serves regressions of every size alike.
TEST(Lasso, ReusedWorkGivesTheSameCoefficients) {
  LassoWork work;
  for (int n : {5, 2, 7, 0, 3}) {
    const Mat x = correlated(20, n, 60 + n);
    const Vec y = vec_of(random_matrix(20, 1, 70 + n));
    const Solved shared = run(x, y, 0.05, &work);
    const Solved fresh = run(x, y, 0.05);
    EXPECT_TRUE(same_bits(shared.b, fresh.b)) << n;
    EXPECT_EQ(shared.sweeps, fresh.sweeps);
  }
}

// The threshold at lambda minimises a criterion whose penalty is
// 2 x_j'x_j lambda, not the lambda of the criterion the sweeps measure, so on
// columns of squared length above 1/2 the measured criterion rises from
// sweep to sweep. Such a rise must not end the sweeps: they go on to the
// point where the criterion has settled, which a much tighter run confirms.
TEST(Lasso, ARisingCriterionSweepsOnUntilItSettles) {
  struct Case {
    const char* name;
    Mat X;
    Vec y;
    double lambda;
  };
  const Mat x = correlated(30, 4, 81);
  const Vec y = vec_of(random_matrix(30, 1, 82));
  const std::vector<Case> cases = {
      {"correlated columns, small penalty", x, y, 0.05},
      {"correlated columns, smaller penalty", x, y, 0.02},
      {"five columns", correlated(40, 5, 31), vec_of(random_matrix(40, 1, 81)), 0.02},
      {"long columns", 3.0 * correlated(20, 3, 83), vec_of(random_matrix(20, 1, 84)), 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Solved older = literal_lasso(c.X, c.y, c.lambda, kInf, Stop::older_on_rise);
    Vec last;
    const Solved ref = literal_lasso(c.X, c.y, c.lambda, kInf, Stop::settled, 0.0001, &last);
    Vec older_last;
    literal_lasso(c.X, c.y, c.lambda, kInf, Stop::older_on_rise, 0.0001, &older_last);
    const Solved tight = literal_lasso(c.X, c.y, c.lambda, kInf, Stop::settled, 1e-14);
    const Solved got = run(c.X, c.y, c.lambda);
    // The older rule stopped on a rise larger than the tolerance.
    EXPECT_LT(older_last(0), -0.0001);
    EXPECT_GT(got.sweeps, older.sweeps);
    expect_same_steps(got, ref);
    EXPECT_TRUE(same_bits(got.b, gram_lasso(c.X, c.y, c.lambda).b));
    EXPECT_LE(std::fabs(last(0)), 0.0001);
    EXPECT_LT(got.sweeps, 1001);
    // The sweeps' own tolerance is on the criterion, 1e-4, so the
    // coefficients agree with the tight run to about 1e-3, where the older
    // rule left them several hundredths away.
    EXPECT_LT((got.b - tight.b).lpNorm<Eigen::Infinity>(), 2e-3);
    EXPECT_LT((got.b - tight.b).lpNorm<Eigen::Infinity>(), (older.b - tight.b).lpNorm<Eigen::Infinity>());
  }
}

TEST(Lasso, ABatchGivesEveryRegressionAsItsOwnCallDoes) {
  // Blocks of rows as the loadings step stacks them, a dense block as the
  // weight step has, sizes that differ, a block whose squares overflow (its
  // sweeps run over the rows) and targets of one record, one beyond the
  // bound of the narrowed form.
  const int m = 37;
  auto blocks = [&](int n, uint32_t seed, double scale) {
    Mat x = correlated(m, n, seed);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (i * n / m != j) x(i, j) = 0.0;
    return Mat(x * scale);
  };
  const std::vector<Mat> xs = {blocks(3, 5, 1.0), correlated(m, 5, 6), blocks(3, 7, 1e160), correlated(m, 1, 8),
                               blocks(4, 9, 1.0), correlated(m, 3, 10), correlated(m, 28, 11)};
  // Which block each regression reads, in order: a run of regressions on one
  // record reads its start from the one before. The second batch's blocks
  // are all of one size, so that they are swept side by side throughout.
  // The third marks most regressions transient (their blocks neither looked
  // up nor kept): runs on one record then read the X'X and inverse the one
  // before formed, for one column, for a block too large to keep, and for
  // narrowed blocks whose second target is beyond the bound.
  struct Batch {
    std::vector<int> of;
    std::vector<int> transient;
  };
  for (const Batch& batch : {Batch{{0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 0}, {}}, Batch{{0, 5, 0, 0, 5, 5}, {}},
                             Batch{{0, 0, 3, 3, 3, 6, 6, 1, 1, 3, 4, 4}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1}}}) {
    const std::vector<int>& of = batch.of;
    std::vector<ArrayHolder<double>> records;
    for (const Mat& x : xs) records.push_back(record(x));
    std::vector<ArrayHolder<double>> targets, coefficients;
    std::vector<Vec> ys;
    for (size_t i = 0; i < of.size(); ++i) {
      Vec y = vec_of(random_matrix(m, 1, uint32_t(200 + i)));
      if (i == 1) y(4) *= 1e120;
      ys.push_back(y);
      targets.push_back(vector_record(y));
      coefficients.emplace_back(1);
    }
    LassoWork work;
    for (int call = 0; call < 3; ++call) {
      // The same records with other values, their rows rotated (the blocks
      // then hold other rows), then the first values again: nothing the call
      // before found is read for the record.
      for (size_t r = 0; r < xs.size(); ++r) {
        Mat x = xs[r];
        if (call == 1)
          for (int i = 0; i < m; ++i) x.row(i) = 0.5 * xs[r].row((i + 5) % m);
        std::copy(x.data(), x.data() + x.size(), records[r]->data);
      }
      for (double lambda : {0.0, 0.05}) {
        std::vector<LassoProblem> problems;
        for (size_t i = 0; i < of.size(); ++i)
          problems.push_back({targets[i].get(), records[size_t(of[i])].get(), lambda, coefficients[i].get(),
                              !batch.transient.empty() && batch.transient[i] != 0});
        solve_lassos(problems.data(), int32_t(problems.size()), &work);
        const int last_sweeps = work.sweeps;
        for (size_t i = 0; i < of.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "call " << call << " lambda " << lambda << " regression " << i);
          const Solved alone = run(matrix_of(records[size_t(of[i])].get()), ys[i], lambda);
          EXPECT_TRUE(same_bits(vector_of(coefficients[i].get()), alone.b));
          if (i + 1 == of.size()) EXPECT_EQ(last_sweeps, alone.sweeps);
        }
      }
    }
  }
}

// A one-column start inverts its 1 x 1 X'X by the scalar pseudo-inverse:
// the matrix routine gives the same bits for every value, the cut-off at
// the spacing, signed zeros and values that are not finite included.
TEST(Lasso, OneColumnStartsAsTheMatrixPseudoInverseGivesThem) {
  const double smallest = std::numeric_limits<double>::denorm_min();
  for (double v : {0.0, -0.0, smallest, -smallest, 2 * smallest, 1e-310, 2.2250738585072014e-308, 1e-300, 0.37,
                   -0.37, 1.0, 3.0, 1e300, -1e300, std::numeric_limits<double>::max(), kInf, -kInf, kNan}) {
    SCOPED_TRACE(v);
    auto a = record(Mat::Constant(1, 1, v));
    ArrayHolder<double> x;
    pseudo_inverse(a.get(), x.get());
    ASSERT_EQ(element_count(x.get()), 1);
    const double scalar = pseudo_inverse_scalar(v);
    if (std::isnan(scalar)) EXPECT_TRUE(std::isnan(x->data[0]));
    else EXPECT_TRUE(same_bits(Vec::Constant(1, x->data[0]), Vec::Constant(1, scalar)));
  }
  // Columns whose X'X is 0, the smallest subnormal (at the cut-off), near
  // overflow and ordinary, each as the solver on the cross-products does it.
  const Vec y = vec_of(random_matrix(8, 1, 91));
  Mat tiny = Mat::Zero(8, 1);
  tiny(3, 0) = 1e-162;
  for (const Mat& x : {Mat(Mat::Zero(8, 1)), tiny, Mat(1e153 * random_matrix(8, 1, 92)), Mat(random_matrix(8, 1, 93))}) {
    const Solved got = run(x, y, 0.05);
    const Solved ref = gram_lasso(x, y, 0.05);
    EXPECT_TRUE(same_bits(got.b, ref.b)) << got.b.transpose() << " vs " << ref.b.transpose();
    EXPECT_EQ(got.sweeps, ref.sweeps);
  }
}

// Kept starts are told apart by the whole block: blocks that share their
// last cell, or differ in it alone, each get their own start, and a block
// seen before finds its own again.
TEST(Lasso, AKeptStartIsReadOnlyForTheSameBlock) {
  const Mat x = correlated(20, 5, 95);
  Mat same_last = x;
  same_last(3, 2) += 0.25;
  Mat other_last = x;
  other_last(19, 4) = -other_last(19, 4);
  Mat signed_zero = x;
  signed_zero(19, 4) = 0.0;
  Mat other_zero = signed_zero;
  other_zero(19, 4) = -0.0;
  Vec beta(5);
  beta << 1.0, -0.5, 0.8, 0.3, -0.6;
  const Vec y = x * beta + 0.1 * vec_of(random_matrix(20, 1, 96));
  LassoWork work;
  for (const Mat* block : std::vector<const Mat*>{&x, &same_last, &x, &other_last, &same_last, &signed_zero, &other_zero, &x}) {
    const Solved shared = run(*block, y, 0.05, &work);
    const Solved fresh = run(*block, y, 0.05);
    EXPECT_TRUE(same_bits(shared.b, fresh.b));
    EXPECT_EQ(shared.sweeps, fresh.sweeps);
  }
}

// The lists of every column over every row are kept for the block they were
// made for: one record given another shape in its block, or contents that
// narrow its columns, and then dense contents again, is solved as on fresh
// records each time.
TEST(Lasso, OneRecordOfChangingShapeIsSolvedAsAFreshOne) {
  ArrayHolder<double> rec;
  resize_2d(rec.get(), 60, 1);
  Mat narrowed = correlated(30, 2, 97);
  narrowed.block(15, 0, 15, 1).setZero();
  narrowed.block(0, 1, 15, 1).setZero();
  const std::vector<Mat> contents = {correlated(20, 3, 98), correlated(30, 2, 99), narrowed, correlated(30, 2, 100),
                                     correlated(20, 3, 98), correlated(60, 1, 101)};
  LassoWork work;
  for (size_t c = 0; c < contents.size(); ++c) {
    SCOPED_TRACE(c);
    const Mat& x = contents[c];
    const double* block = rec->data;
    resize_2d(rec.get(), int64_t(x.rows()), int64_t(x.cols()));
    ASSERT_EQ(rec->data, block);
    std::copy(x.data(), x.data() + x.size(), rec->data);
    const Vec y = vec_of(random_matrix(int(x.rows()), 1, uint32_t(110 + c)));
    auto y_rec = vector_record(y);
    ArrayHolder<double> b1(1), b2(1);
    // Two targets on the record, the second reading the first's set-up, and
    // marked transient, as the loadings step's score columns are.
    const LassoProblem problems[] = {{y_rec.get(), rec.get(), 0.05, b1.get(), true},
                                     {y_rec.get(), rec.get(), 0.02, b2.get(), true}};
    solve_lassos(problems, 2, &work);
    EXPECT_TRUE(same_bits(vector_of(b1.get()), run(x, y, 0.05).b));
    EXPECT_TRUE(same_bits(vector_of(b2.get()), run(x, y, 0.02).b));
  }
}

// A record handed in unchanged finds the start named after it without
// comparing its cells; every other hand-in renames the starts. Records of
// several shapes and awkward cells, handed in unchanged, rewritten, handed
// in transient or anew, each solve gives the bits of a fresh call.
TEST(Lasso, ARecordHandedInUnchangedIsSolvedAsAFreshOne) {
  Mat upper = correlated(20, 5, 120);
  for (int j = 0; j < 5; ++j) upper.block(j + 3, j, 17 - j, 1).setZero();
  Mat awkward = correlated(20, 3, 121);
  awkward(0, 0) = -0.0;
  awkward(5, 1) = 0.0;
  awkward(7, 2) = 1e160;
  Mat not_finite = correlated(20, 2, 122);
  not_finite(4, 1) = std::numeric_limits<double>::quiet_NaN();
  std::vector<Mat> first = {correlated(20, 5, 123), upper, awkward, not_finite};
  std::vector<Mat> second = first;
  for (Mat& x : second) x.row(2) *= -0.5;
  // A fifth record first holds what the first one's second cells are, so
  // that the first record rewritten finds a start another record named.
  first.push_back(second[0]);
  second.push_back(first[0]);
  std::vector<ArrayHolder<double>> records;
  for (const Mat& x : first) records.push_back(record(x));
  // Each step: which record, its cells (0 first, 1 second), whether they
  // are written before the hand-in, and how it is handed in.
  enum How { anew, unchanged, transient };
  struct Step {
    int of, cells;
    How how;
  };
  const std::vector<Step> steps = {{0, 0, anew},      {1, 0, anew},      {2, 0, anew},       {3, 0, anew},
                                   {0, 0, unchanged}, {1, 0, unchanged}, {2, 0, unchanged},  {3, 0, unchanged},
                                   {0, 1, anew},      {0, 1, unchanged}, {1, 1, transient},  {1, 1, unchanged},
                                   {2, 1, transient}, {2, 1, unchanged}, {0, 0, anew},       {0, 0, unchanged},
                                   {1, 0, anew},      {3, 1, anew},      {3, 1, unchanged},  {1, 0, unchanged},
                                   {4, 0, anew},      {0, 1, anew},      {0, 1, unchanged},  {4, 0, unchanged}};
  LassoWork work;
  std::vector<int> held(first.size(), 0);
  for (size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "step " << s);
    const Step& step = steps[s];
    const Mat& x = (step.cells == 0 ? first : second)[size_t(step.of)];
    ArrayHolder<double>& rec = records[size_t(step.of)];
    if (held[size_t(step.of)] != step.cells) {
      ASSERT_NE(step.how, unchanged);
      std::copy(x.data(), x.data() + x.size(), rec->data);
      held[size_t(step.of)] = step.cells;
    }
    const Vec y = vec_of(random_matrix(20, 1, uint32_t(130 + s)));
    auto y_rec = vector_record(y);
    ArrayHolder<double> b(1);
    const LassoProblem problem{y_rec.get(), rec.get(), 0.05, b.get(), step.how == transient, step.how == unchanged};
    solve_lassos(&problem, 1, &work);
    const Solved fresh = run(x, y, 0.05);
    EXPECT_TRUE(same_bits(vector_of(b.get()), fresh.b));
    EXPECT_EQ(work.sweeps, fresh.sweeps);
  }
}
