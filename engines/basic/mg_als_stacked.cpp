#include "mg_als_stacked.h"

#include <velmora/runtime/cholesky.h>
#include <velmora/runtime/lu.h>
#include <velmora/runtime/pinv.h>
#include <velmora/runtime/products.h>

#include "mg_als_sorting.h"
#include "mg_quantify_nonmetric.h"

namespace velmora::basic::als {
namespace {

using runtime::cols;
using runtime::matmul;
using runtime::matmul_nt;
using runtime::matmul_tn;
using runtime::matvec;
using runtime::rows;

// One group's share of the stacked matrices. Y, F and Psi are the group's
// rows of the reduced (or full) data, of the scores and of Y V L; every
// other row of those stacked matrices is zero in the group's columns.
struct Group {
  GroupRows data;      // rows of Z
  int32_t first = 0;   // first row among the iteration rows
  int32_t n = 0;       // rows among the iteration rows
  Holder Y, F, Psi, E;
  Holder L;            // the group's (J+P) x (J+P) rows of L
};

class StackedAls {
 public:
  StackedAls(const StackedModel& m, const StackedRule& r)
      : m_(m), r_(r), J_(m.J), P_(m.P), C_(m.C), JP_(m.J + m.P) {}

  void run(const StackedResult& out) {
    prepare_rows();
    start_scores();
    for (int32_t g = 0; g < C_; ++g) psi_of(g);
    if (r_.after == AfterWeights::quantify) build_sort_tables();

    double iterations = 0.0, improvement = kStartImprovement, previous = kStartPrevious;
    *out.iterations = iterations;
    *out.improvement = improvement;
    while (another_pass(iterations, m_.itmax, improvement, m_.ceps)) {
      iterations += 1.0;
      *out.iterations = iterations;
      update_loadings();
      merge_equalities();
      update_weights();
      switch (r_.after) {
        case AfterWeights::rescore: rescore(); break;
        case AfterWeights::impute: impute_and_rescale(); break;
        case AfterWeights::quantify: quantify_and_rescore(); break;
      }
      const double f = criterion();
      *out.criterion = f;
      improvement = previous - f;
      previous = f;
      *out.improvement = improvement;
    }
    tie_sizes_ = Holder();
    sort_positions_ = Holder();
    finish(out);
  }

 private:
  // ---- set-up -------------------------------------------------------------

  void prepare_rows() {
    const DynArrayF64* pattern = m_.parameter_pattern;
    const int64_t cells = runtime::element_count(pattern);
    for (int64_t k = 0; k < cells; ++k)
      if (parameter_is_free(pattern->data[k])) free_list_.push_back(int32_t(k));

    g_.resize(size_t(C_));
    int32_t next = 0;
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      G.data = m_.groups[size_t(g)];
      // A block that is the whole of Z (one group) is not copied unless
      // the group has to keep its rows.
      const bool whole_data = G.data.first == 0 && G.data.count == rows(m_.Z) && C_ == 1 &&
                              cols(m_.Z) == J_;
      if (!whole_data || r_.rows == DataRows::full)
        copy_block(m_.Z, G.data.first, g * J_, G.data.count, J_, G.Y);
      if (r_.rows == DataRows::cholesky_reduced) {
        matmul_tn(whole_data ? m_.Z : G.Y.get(), whole_data ? m_.Z : G.Y.get(), work_a_);
        if (runtime::cholesky_upper(work_a_) == 0) copy_matrix(work_a_, G.Y);
        else if (whole_data) copy_matrix(m_.Z, G.Y);
        G.first = next;
        G.n = rows(G.Y.get());
        next += G.n;
      } else {
        G.first = G.data.first;
        G.n = G.data.count;
      }
      copy_block(m_.L, g * JP_, 0, JP_, JP_, G.L);
    }
    total_rows_ = r_.rows == DataRows::cholesky_reduced ? next : rows(m_.Z);
  }

  // Unit-length start scores: F_g = Y_g W_g, each column of F_g and of the
  // group's weights divided by the length of its score; V takes the weights.
  void start_scores() {
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      weights_of(g, wg_);
      matmul(G.Y, wg_, G.F);
      for (int32_t q = 0; q < P_; ++q) {
        double ss = 0.0;
        for (int32_t i = 0; i < G.n; ++i) ss += at(G.F, i, q) * at(G.F, i, q);
        const double length = std::sqrt(ss);
        for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = at(G.F, i, q) / length;
        for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = at(wg_, i, q) / length;
      }
      put_block(wg_, m_.W, g * J_, g * P_);
      put_block(wg_, m_.V, g * J_, g * JP_ + J_);
    }
  }

  void weights_of(int32_t g, DynArrayF64* out) const { copy_block(m_.W, g * J_, g * P_, J_, P_, out); }

  // Psi_g = (Y_g V_g) L_g: the group's rows of (Y V) L.
  void psi_of(int32_t g) {
    Group& G = g_[size_t(g)];
    copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
    matmul(G.Y, vg_, work_a_);
    matmul(work_a_, G.L, G.Psi);
  }

  void rescore() {
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      weights_of(g, wg_);
      matmul(G.Y, wg_, G.F);
      psi_of(g);
    }
  }

  // ---- loadings and paths ---------------------------------------------------

  // Column by column, the free rows of A solve (Ff'Ff) x = Ff' r with
  // r = column p of Psi - F A0. Ff'Ff is block-diagonal over the groups: its
  // blocks are summed over each group's rows and the rest is +0, exactly as
  // the dense cross-product gives it.
  void update_loadings() {
    const DynArrayF64* pattern = m_.parameter_pattern;
    std::vector<int32_t> free_rows, local;
    for (int32_t p = 0; p < JP_; ++p) {
      free_rows.clear();
      for (int32_t r = 0; r < P_ * C_; ++r)
        if (parameter_is_free(at(pattern, r, p))) free_rows.push_back(r);
      if (free_rows.empty()) continue;
      const int32_t k = int32_t(free_rows.size());
      fill(system_, k, k, 0.0);
      runtime::resize_1d(rhs_.get(), k);
      int32_t offset = 0;
      size_t next = 0;
      while (next < free_rows.size()) {
        const int32_t g = free_rows[next] / P_;
        local.clear();
        while (next < free_rows.size() && free_rows[next] / P_ == g)
          local.push_back(free_rows[next++] - g * P_);
        Group& G = g_[size_t(g)];
        runtime::resize_1d(a0_.get(), P_);
        for (int32_t q = 0; q < P_; ++q) a0_->data[q] = at(m_.A, g * P_ + q, p);
        for (int32_t q : local) a0_->data[q] = 0.0;
        matvec(G.F, a0_, fa0_);
        runtime::resize_2d(resid_.get(), G.n, 1);
        for (int32_t i = 0; i < G.n; ++i) resid_->data[i] = at(G.Psi, i, p) - fa0_->data[i];
        copy_columns(G.F, local, ff_);
        matmul_tn(ff_, ff_, work_a_);
        matmul_tn(ff_, resid_, work_b_);
        const int32_t kg = int32_t(local.size());
        for (int32_t b = 0; b < kg; ++b) {
          for (int32_t a = 0; a < kg; ++a) at(system_, offset + a, offset + b) = at(work_a_, a, b);
          rhs_->data[offset + b] = work_b_->data[b];
        }
        offset += kg;
      }
      runtime::solve_left(system_, rhs_);
      for (int32_t i = 0; i < k; ++i) at(m_.A, free_rows[size_t(i)], p) = rhs_->data[i];
    }
  }

  // Entries that share a label take their mean: a := T a over the free list.
  void merge_equalities() {
    const int32_t q = int32_t(free_list_.size());
    if (q == 0 || rows(m_.equality) != q || cols(m_.equality) != q) return;
    runtime::resize_1d(gather_.get(), q);
    for (int32_t i = 0; i < q; ++i) gather_->data[i] = m_.A->data[free_list_[size_t(i)]];
    matvec(m_.equality, gather_, merged_);
    for (int32_t i = 0; i < q; ++i) m_.A->data[free_list_[size_t(i)]] = merged_->data[i];
  }

  // ---- weights ----------------------------------------------------------------

  // M_g: the group's rows of W Dc A - V Dv L - w0 t (with the single-group
  // rule W_0 A - V_0 L - w_fix t, the weights with their column zeroed).
  void model_rows_without(int32_t g, int32_t q, const DynArrayF64* t_row) {
    weights_of(g, wg_);
    copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
    copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
    const Group& G = g_[size_t(g)];
    if (r_.weights == WeightRule::single_group) {
      for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = 0.0;
      matmul(wg_, ag_, x1_);
      for (int32_t i = 0; i < J_; ++i) at(vg_, i, J_ + q) = 0.0;
      matmul(vg_, G.L, x2_);
    } else {
      identity_with_hole(P_, q, hole_);
      matmul(wg_, hole_, work_a_);
      matmul(work_a_, ag_, x1_);
      identity_with_hole(JP_, J_ + q, hole_);
      matmul(vg_, hole_, work_a_);
      matmul(work_a_, G.L, x2_);
    }
    matmul(w0_, t_row, x3_);
    runtime::resize_2d(mg_.get(), J_, JP_);
    const int64_t cells = int64_t(J_) * JP_;
    for (int64_t e = 0; e < cells; ++e)
      mg_->data[e] = (x1_->data[e] - x2_->data[e]) - x3_->data[e];
  }

  void update_weights() {
    std::vector<int32_t> local;
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      for (int32_t q = 0; q < P_; ++q) {
        const int32_t c = g * P_ + q, v = g * JP_ + J_ + q;
        local.clear();
        for (int32_t j = 0; j < J_; ++j)
          if (weight_is_free(at(m_.weight_pattern, g * J_ + j, c))) local.push_back(j);
        if (local.empty()) continue;  // nothing free: the column keeps its values
        const int32_t k = int32_t(local.size());

        runtime::resize_2d(t_row_.get(), 1, JP_);
        for (int32_t e = 0; e < JP_; ++e) t_row_->data[e] = at(m_.L, v, e) - at(m_.A, c, e);
        copy_matrix(t_row_, t_col_);
        runtime::resize_2d(t_col_.get(), JP_, 1);
        const double s = sum_of_squares(t_row_);

        runtime::resize_2d(w0_.get(), J_, 1);
        for (int32_t j = 0; j < J_; ++j) w0_->data[j] = at(m_.W, g * J_ + j, c);
        for (int32_t j : local) w0_->data[j] = 0.0;

        copy_columns(G.Y, local, yf_);
        model_rows_without(g, q, t_row_);
        matmul_tn(yf_, yf_, cross_);

        if (r_.weights == WeightRule::single_group) {
          // w = h M X_S' (X D) t', left to right after X D.
          matmul(G.Y, mg_, ym_);
          runtime::pseudo_inverse(cross_, pinv_);
          matmul_nt(t_row_, t_row_, work_a_);
          const double h = runtime::pseudo_inverse_scalar(work_a_->data[0]);
          const int64_t cells = runtime::element_count(pinv_.get());
          for (int64_t e = 0; e < cells; ++e) pinv_->data[e] = h * pinv_->data[e];
          matmul_nt(pinv_, yf_, h_);
          matmul(h_, ym_, hym_);
          matmul(hym_, t_col_, u_);
        } else {
          // u = H (Y M) t' / s.
          if (r_.weights == WeightRule::left_division) {
            transpose(yf_, work_a_);
            runtime::solve_left_multi(cross_, work_a_, h_);
          } else {
            runtime::pseudo_inverse(cross_, pinv_);
            matmul_nt(pinv_, yf_, h_);
          }
          matmul(G.Y, mg_, ym_);
          matmul(h_, ym_, hym_);
          matmul(hym_, t_col_, u_);
          for (int32_t i = 0; i < k; ++i) u_->data[i] = u_->data[i] / s;
        }
        matmul(yf_, u_, work_b_);
        const double length = euclidean_norm(work_b_);
        for (int32_t i = 0; i < k; ++i) {
          const double w = u_->data[i] / length;
          at(m_.W, g * J_ + local[size_t(i)], c) = w;
          at(m_.V, g * J_ + local[size_t(i)], v) = w;
        }
      }
    }
  }

  // ---- after the weight step ----------------------------------------------------

  // The group's rows of the model matrix T = V L - W A.
  void model_matrix_of(int32_t g, DynArrayF64* out) {
    copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
    matmul(vg_, g_[size_t(g)].L, x1_);
    weights_of(g, wg_);
    copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
    matmul(wg_, ag_, x2_);
    runtime::resize_2d(out, J_, JP_);
    const int64_t cells = int64_t(J_) * JP_;
    for (int64_t e = 0; e < cells; ++e) out->data[e] = x1_->data[e] - x2_->data[e];
  }

  bool is_missing(double x) const {
    return std::isnan(m_.missing_value) ? std::isnan(x) : x == m_.missing_value;
  }

  // Each missing cell of a group's block takes the value that minimises the
  // squared length of its row of Z T; each completed column is rescaled to
  // unit length, then the scores and weights are rescaled to match.
  void impute_and_rescale() {
    std::vector<int32_t> miss;
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      model_matrix_of(g, tg_);
      for (int32_t jl = 0; jl < J_; ++jl) {
        const int32_t j = g * J_ + jl;
        miss.clear();
        for (int32_t i = 0; i < G.data.count; ++i)
          if (is_missing(at(m_.Xb, G.data.first + i, j))) miss.push_back(i);
        if (miss.empty()) continue;
        const int32_t mcount = int32_t(miss.size());

        runtime::resize_2d(t_col_.get(), JP_, 1);
        for (int32_t e = 0; e < JP_; ++e) t_col_->data[e] = at(tg_, jl, e);
        const double s = sum_of_squares(t_col_);

        runtime::resize_2d(zm_.get(), mcount, J_);
        for (int32_t c = 0; c < J_; ++c)
          for (int32_t i = 0; i < mcount; ++i) at(zm_, i, c) = at(G.Y, miss[size_t(i)], c);
        identity_with_hole(J_, jl, hole_);
        matmul(zm_, hole_, work_a_);
        matmul(work_a_, tg_, x1_);
        const int64_t cells = runtime::element_count(x1_.get());
        for (int64_t e = 0; e < cells; ++e) x1_->data[e] = -x1_->data[e];
        matmul(x1_, t_col_, work_b_);
        for (int32_t i = 0; i < mcount; ++i) at(G.Y, miss[size_t(i)], jl) = work_b_->data[i] / s;

        double ss = 0.0;
        for (int32_t i = 0; i < G.n; ++i) ss += at(G.Y, i, jl) * at(G.Y, i, jl);
        const double length = std::sqrt(ss);
        for (int32_t i = 0; i < G.n; ++i) at(G.Y, i, jl) = at(G.Y, i, jl) / length;
      }
    }
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      weights_of(g, wg_);
      matmul(G.Y, wg_, G.F);
      for (int32_t q = 0; q < P_; ++q) {
        double ss = 0.0;
        for (int32_t i = 0; i < G.n; ++i) ss += at(G.F, i, q) * at(G.F, i, q);
        const double length = std::sqrt(ss);
        for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = at(G.F, i, q) / length;
        for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = at(wg_, i, q) / length;
      }
      put_block(wg_, m_.W, g * J_, g * P_);
      put_block(wg_, m_.V, g * J_, g * JP_ + J_);
      psi_of(g);
    }
  }

  void build_sort_tables() {
    bool any_ordinal = false;
    const int64_t types = m_.vartype != nullptr ? runtime::element_count(m_.vartype) : 0;
    for (int64_t k = 0; k < types && k < J_; ++k) any_ordinal |= m_.vartype->data[k] == 2.0;
    const int32_t n = rows(m_.Z), jc = J_ * C_;
    fill(tie_sizes_, n, jc, 0.0);
    fill(sort_positions_, n, jc, 0.0);
    if (!any_ordinal) return;
    for (int32_t g = 0; g < C_; ++g) {
      const GroupRows& R = g_[size_t(g)].data;
      int32_t count = R.count;
      if (m_.group_sizes != nullptr) count = std::min(count, whole(m_.group_sizes[g]));
      if (count < 1) continue;
      for (int32_t j = g * J_; j < (g + 1) * J_; ++j) {
        column_tie_table(m_.Xb, R.first, count, j, tie_sizes_, sort_positions_);
      }
    }
  }

  void quantify_and_rescore() {
    runtime::resize_2d(t_full_.get(), J_ * C_, JP_);
    for (int32_t g = 0; g < C_; ++g) {
      model_matrix_of(g, tg_);
      put_block(tg_, t_full_, g * J_, 0);
    }
    mg_quantify_nonmetric(m_.Z_writable, m_.Xb, t_full_, m_.vartype, tie_sizes_, sort_positions_, J_, C_,
                          m_.group_table, m_.group_table_size, m_.group_sizes);
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      copy_block(m_.Z, G.data.first, g * J_, G.data.count, J_, G.Y);
    }
    rescore();
  }

  // ---- criterion and the closing pass -----------------------------------------------

  void residuals() {
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
      matmul(G.F, ag_, work_a_);
      runtime::resize_2d(G.E.get(), G.n, JP_);
      const int64_t cells = int64_t(G.n) * JP_;
      for (int64_t e = 0; e < cells; ++e) G.E->data[e] = G.Psi->data[e] - work_a_->data[e];
    }
  }

  // The column sums of the squares of E over all iteration rows in row
  // order, added up from the first column to the last. Rows outside every
  // group are zero and add nothing.
  double criterion() {
    residuals();
    fill(e_full_, total_rows_, JP_, 0.0);
    for (auto& G : g_) put_block(G.E, e_full_, G.first, 0);
    double f = 0.0;
    for (int32_t k = 0; k < JP_; ++k) {
      double column = 0.0;
      for (int32_t i = 0; i < total_rows_; ++i) column += at(e_full_, i, k) * at(e_full_, i, k);
      f += column;
    }
    return f;
  }

  void finish(const StackedResult& out) {
    update_loadings();
    merge_equalities();
    residuals();
    fill(out.residual_ss, C_, JP_, 0.0);
    for (int32_t g = 0; g < C_; ++g) {
      Group& G = g_[size_t(g)];
      fix_signs(g);
      for (int32_t k = 0; k < JP_; ++k) {
        double column = 0.0;
        for (int32_t i = 0; i < G.n; ++i) column += at(G.E, i, k) * at(G.E, i, k);
        at(out.residual_ss, g, k) = column;
      }
    }
    double f = 0.0;
    for (int32_t g = 0; g < C_; ++g) {
      double row = 0.0;
      for (int32_t k = 0; k < JP_; ++k) row += at(out.residual_ss, g, k);
      f += row;
    }
    *out.criterion = f;

    fill(out.scores, total_rows_, P_ * C_, 0.0);
    for (int32_t g = 0; g < C_; ++g) put_block(g_[size_t(g)].F, out.scores, g_[size_t(g)].first, g * P_);
    if (r_.after == AfterWeights::impute) {
      for (int32_t g = 0; g < C_; ++g) put_block(g_[size_t(g)].Y, m_.Z_writable, g_[size_t(g)].data.first, g * J_);
    }
  }

  // A component whose sign-fixing indicator k has a negative cross-product
  // with its score is reflected: its scores, its weights, its loadings, the
  // paths leaving it and then the paths entering it (so B(q, q) keeps its
  // sign). V keeps the weights from before. An entry outside 1..J names no
  // indicator of the group and fixes nothing.
  void fix_signs(int32_t g) {
    Group& G = g_[size_t(g)];
    const int64_t entries = m_.loc_scale != nullptr ? runtime::element_count(m_.loc_scale) : 0;
    for (int32_t q = 0; q < P_ && q < entries; ++q) {
      const int32_t k = whole(m_.loc_scale->data[q]);
      if (k < 1 || k > J_) continue;
      double d = 0.0;
      for (int32_t i = 0; i < G.n; ++i) d += at(G.Y, i, k - 1) * at(G.F, i, q);
      if (!(d < 0)) continue;
      const int32_t c = g * P_ + q;
      for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = -at(G.F, i, q);
      for (int32_t e = 0; e < JP_; ++e) at(m_.A, c, e) = -at(m_.A, c, e);
      for (int32_t r = 0; r < P_; ++r) at(m_.A, g * P_ + r, J_ + q) = -at(m_.A, g * P_ + r, J_ + q);
      for (int32_t j = 0; j < J_; ++j) at(m_.W, g * J_ + j, c) = -at(m_.W, g * J_ + j, c);
    }
  }

  const StackedModel& m_;
  StackedRule r_;
  const int32_t J_, P_, C_, JP_;
  int32_t total_rows_ = 0;
  std::vector<Group> g_;
  std::vector<int32_t> free_list_;  // 0-based column-major positions in A

  // Working records, created once per call and reused through their growth.
  Holder wg_, vg_, ag_, hole_, x1_, x2_, x3_, mg_, w0_, t_row_, t_col_, yf_, cross_, pinv_, h_,
      ym_, hym_, u_, ff_, system_, tg_, zm_, t_full_, e_full_, work_a_, work_b_;
  Holder rhs_{1}, a0_{1}, fa0_{1}, resid_, gather_{1}, merged_{1};
  Holder tie_sizes_, sort_positions_;
};

}  // namespace

void run_stacked_als(const StackedModel& model, const StackedRule& rule,
                     const StackedResult& result) {
  StackedAls(model, rule).run(result);
}

}  // namespace velmora::basic::als
