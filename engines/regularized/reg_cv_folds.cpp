/*
 * Builds, for each fold, the records its fits later read. The first pass over the groups splits a
 * group's rows into held-out and training positions, z-scores each part, reduces it to a small
 * factor where possible and rescales the start weights to the training part. Only then are the
 * stacked row totals known, so a second pass sizes the fold's matrices, puts each group's blocks
 * in place and forms Psi from the rescaled weights.
 */
#include "reg_cv_folds.h"

#include <algorithm>
#include <cmath>

#include <velmora/runtime/linalg/cholesky.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "mg_als_common.h"

namespace velmora::regularized {

using basic::als::at;
using basic::als::copy_block;
using basic::als::copy_matrix;
using basic::als::Holder;
using basic::als::put_block;
using runtime::cols;
using runtime::rows;

namespace {

// The listed 1-based positions of a group starting at row `offset` of
// Z_block, in the group's columns, as column z-scores.
void zscored_rows(const DynArrayF64* Z_block, int64_t offset, const double* positions,
                  int32_t count, int32_t c0, int32_t J, DynArrayF64* work, DynArrayF64* out) {
  // Positions count from 1 inside the group, hence the minus one after adding the group's 0-based
  // offset.
  runtime::resize_2d(work, count, J);
  for (int32_t j = 0; j < J; ++j)
    for (int32_t i = 0; i < count; ++i)
      at(work, i, j) = at(Z_block, offset + int64_t(positions[i]) - 1, c0 + j);
  // Means and deviations come from the listed rows alone, so held-out rows never affect the
  // scaling of training rows, nor the reverse.
  runtime::zscore_columns(work, out);
}

// The upper Cholesky factor of X'X when it factorises, else X itself.
void factor_or_rows(const DynArrayF64* X, DynArrayF64* gram, DynArrayF64* out) {
  runtime::matmul_tn(X, X, gram);
  // The factor R satisfies R'R = X'X, so any weights give the same score cross-products from J
  // rows as from all of X. The factorisation overwrites gram, which is why gram itself is copied
  // on success.
  if (runtime::cholesky_upper(gram) == 0) copy_matrix(gram, out);
  else copy_matrix(X, out);
}

// Per-group blocks of one fold, kept until the fold's records are stacked.
struct GroupBlocks {
  Holder test, train, scores;
};

}  // namespace

void reg_prepare_folds(const DynArrayF64* Z_block, const DynArrayF64* W_block,
                       const DynArrayF64* V_block, const DynArrayF64* S_stack, int32_t J,
                       int32_t P, int32_t C, const double* group_sizes, int32_t K,
                       RegCvFolds* folds) {
  const int32_t JP = J + P;
  folds->K = K;
  folds->C = C;
  const size_t cells = size_t(K) * size_t(C);
  folds->train_first.assign(cells, 0);
  folds->train_rows.assign(cells, 0);
  folds->test_first.assign(cells, 0);
  folds->test_rows.assign(cells, 0);
  folds->train_count.assign(cells, 0.0);

  Holder empty, count(1);
  runtime::resize_1d(count.get(), K);
  if (folds->records == nullptr) folds->records = new CvFoldRecords;
  reg_replicate_fold_record(W_block, V_block, empty, empty, empty, empty, count, folds->records);

  std::vector<GroupBlocks> per_group(static_cast<size_t>(C));
  Holder all, block, train_positions, work, xt, gram, wg, wn, F, vg, psi;
  runtime::ArrayHolder<int32_t> ia(1);
  const int64_t N = rows(Z_block);
  for (int32_t k = 0; k < K; ++k) {
    CvFoldRecord& record = (*folds->records)[size_t(k)];
    // offset walks the rows of Z_block, while t_total and u_total walk the stacked training and
    // test records; all three restart with each fold.
    int64_t offset = 0;
    int32_t t_total = 0, u_total = 0;
    for (int32_t g = 0; g < C; ++g) {
      // A group table that runs past the data is read as far as the data go.
      const int32_t n = int32_t(std::clamp<int64_t>(basic::als::whole(group_sizes[g]), 0,
                                                    std::max<int64_t>(N - offset, 0)));
      // With n = 10 and K = 3 the folds hold out rows 1-3, 4-6 and 7-10.
      const CvTestBlock tb = reg_test_block(k, n, K);
      const int32_t n_test = int32_t(tb.rows());
      runtime::resize_2d(all.get(), 1, n);
      for (int32_t i = 0; i < n; ++i) all->data[i] = i + 1;
      runtime::resize_2d(block.get(), 1, n_test);
      for (int32_t i = 0; i < n_test; ++i) block->data[i] = tb.first + i;
      int32_t unused = 0;
      reg_set_difference(all, block, train_positions, ia, &unused);
      const int32_t n_train = n > 0 ? cols(train_positions.get()) : 0;
      GroupBlocks& G = per_group[size_t(g)];

      zscored_rows(Z_block, offset, block->data, n_test, g * J, J, work, xt);
      // Dividing before factorising turns the test cross-products into means over the held-out
      // rows, so blocks of 3 and 4 rows weigh alike.
      const double root = std::sqrt(double(n_test));
      for (int64_t e = 0; e < runtime::element_count(xt.get()); ++e) xt->data[e] = xt->data[e] / root;
      factor_or_rows(xt, gram, G.test);

      zscored_rows(Z_block, offset, train_positions->data, n_train, g * J, J, work, xt);
      factor_or_rows(xt, gram, G.train);

      // Start weights whose training scores have sum of squares n_train.
      copy_block(W_block, g * J, g * P, J, P, wg);
      runtime::matmul(G.train, wg, F);
      const int32_t m = rows(G.train.get());
      copy_matrix(wg, wn);
      for (int32_t p = 0; p < P; ++p) {
        double ss = 0.0;
        for (int32_t i = 0; i < m; ++i) ss += at(F, i, p) * at(F, i, p);
        // The divisor is the number of training rows, not m, which is only J after a
        // factorisation. With ss = 32 and n_train = 8, s is 2 and the halved weights give a sum of
        // squares of 8.
        const double s = std::sqrt(ss / double(n_train));
        for (int32_t j = 0; j < J; ++j) at(wn, j, p) = at(wg, j, p) / s;
      }
      runtime::matmul(G.train, wn, G.scores);
      put_block(wn, record.fields[start_weights], g * J, g * P);
      // The same weights fill the last P of the group's J+P columns in V, keeping Psi consistent
      // with the scores. For J = 6, P = 2 and g = 1 they start at column 14.
      put_block(wn, record.fields[start_V], g * J, g * JP + J);

      const size_t at_kg = size_t(k) * size_t(C) + size_t(g);
      folds->train_first[at_kg] = t_total;
      folds->train_rows[at_kg] = m;
      folds->test_first[at_kg] = u_total;
      folds->test_rows[at_kg] = rows(G.test.get());
      folds->train_count[at_kg] = n_train;
      t_total += m;
      u_total += rows(G.test.get());
      offset += n;
    }

    // Each group writes only its own rows and columns, so the zeros laid here are what make the
    // stacked data and scores block-diagonal.
    basic::als::fill(record.fields[train_work], t_total, J * C, 0.0);
    basic::als::fill(record.fields[train_scores], t_total, P * C, 0.0);
    basic::als::fill(record.fields[train_psi], t_total, JP, 0.0);
    basic::als::fill(record.fields[test_work], u_total, J * C, 0.0);
    for (int32_t g = 0; g < C; ++g) {
      const size_t at_kg = size_t(k) * size_t(C) + size_t(g);
      const GroupBlocks& G = per_group[size_t(g)];
      put_block(G.train, record.fields[train_work], folds->train_first[at_kg], g * J);
      put_block(G.scores, record.fields[train_scores], folds->train_first[at_kg], g * P);
      put_block(G.test, record.fields[test_work], folds->test_first[at_kg], g * J);
      // The group's rows of train_work V S: its factor times its block of
      // V times its identity block of S.
      copy_block(record.fields[start_V], g * J, g * JP, J, JP, vg);
      runtime::matmul(G.train, vg, work);
      copy_block(S_stack, g * JP, 0, JP, JP, gram);
      runtime::matmul(work, gram, psi);
      // Psi's J+P columns are shared by all groups, so each block starts at column 0 and only its
      // rows move.
      put_block(psi, record.fields[train_psi], folds->train_first[at_kg], 0);
    }
  }
}

}  // namespace velmora::regularized
