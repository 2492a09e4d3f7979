// One lasso regression of a target on a block of predictor columns by cyclic
// coordinate descent from the minimum-norm least-squares start. Every lasso
// step of the penalized ALS routines goes through it.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// The start of one small block of predictors, kept for the next regression
// on the same block (the same bits): X, X'X, pinv(X'X) and, once a solve
// over the rows needed it, pinv(X'X) X'.
struct LassoKeptStart {
  ArrayHolder<double> x, cross, inverse, start;
  int64_t used = 0;  // the call that last read it
  // The record X was last read from for it, while that record has not been
  // handed in with other values since (null: none).
  const DynArrayF64* record = nullptr;
  // The bits of X's last cell, compared before the whole block, and whether
  // X'X and its inverse are finite.
  uint64_t last_bits = 0;
  bool finite = false;
  // The rows each column is swept over and the later columns sharing them,
  // as X alone decides them: narrowed, or over every row.
  enum class Supports : uint8_t { unknown, narrowed, wide } supports = Supports::unknown;
  std::vector<int32_t> first_row, end_row, sharing_first, sharing;
};

namespace detail {
// One regression of a batch swept on its cross-products: X'X (n x n) and
// X'y, y'y, its coefficients and the state of its stop rule.
struct LassoGramRun {
  const double* cross = nullptr;
  const double* xty = nullptr;
  double yty = 0.0;
  int32_t n = 0;
  double lambda = 0.0;
  double* b = nullptr;
  int32_t sweeps = 0;
  double decrease = 0.0, previous = 0.0;
  // n >= 2 and no two columns share a row: every cell of X'X off its
  // diagonal is a signed zero, and a sweep from finite coefficients repeats
  // the one before.
  bool separable = false;
};
} // namespace detail

// Working records of the solver. A caller that solves many regressions keeps
// one and passes it to every call, so nothing is allocated once it is sized.
// It also keeps the starts of the last few small blocks of two or more
// columns: an alternating fit regresses new targets on the same block pass
// after pass, and the block's start is then read instead of formed again.
struct LassoWork {
  ArrayHolder<double> cross;    // X'X, n x n
  ArrayHolder<double> inverse;  // pinv(X'X), n x n
  ArrayHolder<double> start;    // pinv(X'X) X', n x m
  ArrayHolder<double> fitted{1}; // X b, m
  int32_t sweeps = 0;           // sweeps of the last call
  std::vector<LassoKeptStart> kept;
  int64_t calls = 0;
  // The rows [first, end) each column is swept over (outside them it holds
  // only zeros), the columns after each one that share rows with it (their
  // indices and data), and the coefficients at the start of a sweep.
  std::vector<int32_t> first_row, end_row, sharing_first, sharing;
  std::vector<const double*> sharing_columns;
  // The block (data, rows, columns) the lists hold as every column over
  // every row, or null.
  const double* wide_x = nullptr;
  int32_t wide_m = -1, wide_n = -1;
  std::vector<double> sweep_start;
  // A batch's regressions swept on their cross-products, the copies of
  // their X'X and X'y, those still sweeping and their criteria.
  std::vector<detail::LassoGramRun> runs;
  std::vector<double> run_cells;
  std::vector<detail::LassoGramRun*> active_runs;
  std::vector<double> run_criteria;
  std::vector<double> run_yty;  // y'y of each regression of a batch
  // Within a batch: the X record whose own narrowed supports the lists above
  // hold (null: none), and the kept start the last regression read or formed
  // with whether its block is kept at all and whether its X'X and inverse
  // are finite, for a next regression on the same record.
  const DynArrayF64* lists_x = nullptr;
  LassoKeptStart* last_kept = nullptr;
  bool last_keep = false, last_finite = false;
  // Whether the last regression formed its X'X and inverse in `cross` and
  // `inverse` (it read no kept start), and whether its X alone allowed
  // narrowed supports.
  bool last_formed = false, last_narrowed_x = false;
};

// One regression of a batch: b (1-D) takes the coefficients of y on X.
struct LassoProblem {
  const DynArrayF64* y = nullptr;
  const DynArrayF64* X = nullptr;
  double lambda = 0.0;
  DynArrayF64* b = nullptr;
  // X changes from call to call (an alternating fit's scores): its start is
  // neither looked for among the kept ones nor kept. The values are the
  // same either way.
  bool transient = false;
  // The caller's word that X holds the values it held when it was last
  // handed to the same work record (no cell written since): a start kept
  // for it is then found without comparing its cells.
  bool unchanged = false;
};

// b (1-D, n) = the lasso coefficients of y (m) on X (m x n) with the penalty
// lambda used as it stands. A sweep sets b_j to the soft-thresholded
// z = x_j'(y - fit without j) / x_j'x_j (kept where z is NaN); the sweeps stop
// once the criterion ||y - X b||^2 + lambda sum |b_j| moves by no more than
// 1e-4 either way or is NaN, or after 1001 sweeps; a larger rise sweeps on. The first criterion is compared
// with +inf, so a first criterion of any size goes on to a second sweep.
// Where X'X, X'y and y'y are finite the start and the sweeps are taken from
// them (x_j'(y - fit without j) = x_j'y - sum of (x_j'x_k) b_k): the same
// steps to rounding, at n^2 a sweep instead of rows times n^2. Otherwise they
// run over the rows; non-finite input gives NaN coefficients. `work` may be null.
void solve_lasso(const DynArrayF64* y, const DynArrayF64* X, double lambda, DynArrayF64* b,
                 LassoWork* work = nullptr);

// Each regression as solve_lasso gives it, bit for bit, its set-up taken in
// the order given; those swept on their cross-products are swept side by
// side, so that the chains of their sums overlap. A regression on the same X
// record as the one before it reads that one's start (the records are not
// changed during the call). Every b is a record of its own. `work` may be
// null; `sweeps` is left as the last regression's.
void solve_lassos(const LassoProblem* problems, int32_t count, LassoWork* work = nullptr);

} // namespace velmora::runtime
