// The pass loop of the stacked ALS under the shared stop rule.
#include "mg_als_stacked_state.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace velmora::basic::als {

// Carries one alternating least squares fit from set-up through its passes to the closing pass. A
// fit starts either from the model's data or from rows handed in ready, and both ways refresh the
// per-call caches before the passes begin. Each pass updates the loadings, merges the tied ones,
// updates the weights, then renews the scores or data and measures the criterion. The working
// records are moved out of a caller's scratch when the fit object is built and moved back when it
// is destroyed, so buffers and pattern listings outlive a call.
void StackedAls::run(const StackedResult& out) {
  keep_ = out.cross_products;
  prepare_rows();
  start_scores();
  // The layout is known before the first Psi (psi_of reads it).
  arm_fixed_rows();
  for (int32_t g = 0; g < C_; ++g) psi_of(g);
  if (r_.after == AfterWeights::quantify) build_sort_tables();
  iterate(out);
  finish(out);
}

// Separates what may outlive a call from what may not. Listings are kept when their sources are
// shown or promised to be unchanged, while flags about the rows are reset, because the records may
// come from a call on other data.
void StackedAls::arm_fixed_rows() {
  // The equality matrix is the same in every call of a run: its nonzero
  // cells are listed again only when its contents change.
  if (m_.equality != nullptr && runtime::rows(m_.equality) == runtime::cols(m_.equality)) {
    const int32_t q = runtime::rows(m_.equality);
    const size_t cells = size_t(q) * size_t(q);
    // The same address alone proves nothing, since the record may have been refilled in place;
    // only together with the caller's promise does it replace the cell-by-cell comparison.
    const bool promised = setup_promised() && eq_seen_record_ == m_.equality;
    const bool same = eq_seen_order_ == q && eq_seen_.size() == cells &&
                      (cells == 0 || promised ||
                       std::memcmp(eq_seen_.data(), m_.equality->data, sizeof(double) * cells) == 0);
    if (!same) {
      eq_first_.clear();
      eq_col_.clear();
      eq_value_.clear();
      // Compressed columns: for q = 2 with columns (1, 0.5) and (0, 1), eq_first_ becomes 0, 2, 3,
      // eq_col_ 0, 1, 1 and eq_value_ 1, 0.5, 1. Despite its name, eq_col_ holds row indices.
      for (int32_t j = 0; j < q; ++j) {
        eq_first_.push_back(int32_t(eq_col_.size()));
        const double* column = m_.equality->data + int64_t(j) * q;
        for (int32_t i = 0; i < q; ++i) {
          if (column[i] == 0.0) continue;
          eq_col_.push_back(i);
          eq_value_.push_back(column[i]);
        }
      }
      eq_first_.push_back(int32_t(eq_col_.size()));
      eq_seen_.assign(m_.equality->data, m_.equality->data + cells);
      eq_seen_order_ = q;
    }
    // Noted even when the cells were kept, so that equal contents at a new address can use the
    // promise in the next call.
    eq_seen_record_ = m_.equality;
  } else {
    eq_first_.clear();
    eq_col_.clear();
    eq_value_.clear();
    // No matrix has order -1, so the next call that brings a square one lists it afresh.
    eq_seen_order_ = -1;
    eq_seen_record_ = nullptr;
  }
  plain_layout_.assign(size_t(std::max(C_, 0)), 0);
  // Emptying the flags makes the size test below fail, which forces a new comparison when the
  // groups' L were copied again.
  if (!layout_reused_) layout_identity_.clear();
  if (m_.V != nullptr && runtime::rows(m_.V) >= int64_t(J_) * C_ &&
      runtime::cols(m_.V) >= int64_t(JP_) * C_) {
    const int64_t ldv = runtime::rows(m_.V);
    // Compared with an identity bit for bit: a -0 cell takes the general
    // path, which gives the same values.
    const size_t order = size_t(JP_);
    if (identity_.size() != order * order) {
      identity_.assign(order * order, 0.0);
      for (size_t e = 0; e < order; ++e) identity_[e * order + e] = 1.0;
    }
    if (layout_identity_.size() != size_t(C_)) {
      layout_identity_.assign(size_t(C_), 0);
      for (int32_t g = 0; g < C_; ++g) {
        const DynArrayF64* L = g_[size_t(g)].L.get();
        layout_identity_[size_t(g)] = runtime::rows(L) == JP_ && runtime::cols(L) == JP_ &&
                                      std::memcmp(L->data, identity_.data(), sizeof(double) * order * order) == 0;
      }
    }
    for (int32_t g = 0; g < C_; ++g) {
      bool plain = layout_identity_[size_t(g)] != 0;
      for (int32_t e = 0; e < J_ && plain; ++e) {
        // Start of the group's own block in column e. With J = 3, P = 2 and g = 1, e = 2 gives
        // column 7 from row 3. Only the first J columns are compared, as the rest hold weights.
        const double* v = m_.V->data + (int64_t(g) * JP_ + e) * ldv + int64_t(g) * J_;
        plain = std::memcmp(v, identity_.data() + size_t(e) * order, sizeof(double) * size_t(J_)) == 0;
      }
      plain_layout_[size_t(g)] = plain ? 1 : 0;
    }
  }
  // The free rows of each column of [loadings | paths] and the free weights
  // of each column of W, listed again only when the patterns may differ
  // from the last call's.
  const int32_t shape[5] = {J_, P_, C_, m_.level2 != nullptr ? 1 : 0, m_.level2 != nullptr ? m_.level2->P1 : 0};
  const DynArrayF64* level_patterns[2] = {m_.level2 != nullptr ? m_.level2->W1_pattern : nullptr,
                                          m_.level2 != nullptr ? m_.level2->V2_pattern : nullptr};
  // Addresses are compared, not contents, so the promise is required as well. The shape counts
  // too, because the same records cut into other block sizes give other lists.
  const bool listed = setup_promised() && listed_parameter_pattern_ == m_.parameter_pattern &&
                      listed_weight_pattern_ == m_.weight_pattern &&
                      listed_level_patterns_[0] == level_patterns[0] &&
                      listed_level_patterns_[1] == level_patterns[1] &&
                      std::equal(shape, shape + 5, listed_shape_);
  if (!listed) {
    list_free_cells();
    listed_parameter_pattern_ = m_.parameter_pattern;
    listed_weight_pattern_ = m_.weight_pattern;
    std::copy(level_patterns, level_patterns + 2, listed_level_patterns_);
    std::copy(shape, shape + 5, listed_shape_);
  }
  // Imputation and quantification change the rows between passes, so anything formed from the rows
  // could go stale there and may not be kept.
  rows_fixed_ = r_.after == AfterWeights::rescore;
  if (rows_fixed_) {
    const size_t slots = size_t(std::max(C_, 0)) * size_t(std::max(P_, 0));
    // The holders only grow, so their blocks are reused; the cleared flags, not the holders, tell
    // whether a matrix belongs to this call.
    if (fixed_h_.size() < slots) fixed_h_.resize(slots);
    fixed_h_formed_.assign(slots, 0);
    cross_factor_state_.assign(slots, 0);
  }
  rows_magnitude_.assign(size_t(std::max(C_, 0)), -1.0);
  rows_finite_.assign(size_t(std::max(C_, 0)), -1);
  psi_rows_current_.assign(size_t(std::max(C_, 0)), 0);
  scores_checked_ = false;
  lasso_finite_carried_ = false;
  lasso_x_current_.assign(lasso_x_current_.size(), 0);
  lasso_fixed_zero_.assign(size_t(std::max(JP_, 0)) * size_t(std::max(C_, 0)), 0);
}

// Each listing is a run of indices with one offset per column and a closing offset, so column c's
// count is first[c+1] - first[c]. A pattern that is absent or too small leaves its listing empty.
void StackedAls::list_free_cells() {
  // The free rows of each column of [loadings | paths], for the loadings
  // step's passes.
  column_free_first_.clear();
  column_free_rows_.clear();
  column_free_group_.clear();
  column_free_local_.clear();
  const DynArrayF64* pattern = m_.parameter_pattern;
  if (pattern != nullptr && runtime::rows(pattern) >= int64_t(P_) * C_ && runtime::cols(pattern) >= JP_) {
    for (int32_t p = 0; p < JP_; ++p) {
      column_free_first_.push_back(int32_t(column_free_rows_.size()));
      for (int32_t r = 0; r < P_ * C_; ++r)
        if (parameter_is_free(at(pattern, r, p))) {
          column_free_rows_.push_back(r);
          // With P = 2, stacked row r = 5 is component 1 of group 2.
          column_free_group_.push_back(r / P_);
          column_free_local_.push_back(r - (r / P_) * P_);
        }
    }
    column_free_first_.push_back(int32_t(column_free_rows_.size()));
  }
  // The free weights of each column of W, for the weight step's passes.
  weight_free_first_.clear();
  weight_free_rows_.clear();
  const DynArrayF64* weights = m_.weight_pattern;
  // With a second level W only receives the products W1 V2, so its own pattern must not be listed.
  if (m_.level2 == nullptr && weights != nullptr && runtime::rows(weights) >= int64_t(J_) * C_ &&
      runtime::cols(weights) >= int64_t(P_) * C_) {
    for (int32_t c = 0; c < P_ * C_; ++c) {
      weight_free_first_.push_back(int32_t(weight_free_rows_.size()));
      // Column c belongs to group c / P, and only that group's J rows are searched. With J = 4 and
      // P = 2, column 3 reads pattern rows 4 to 7 and lists them as 0 to 3.
      const int32_t g = c / std::max(P_, 1);
      for (int32_t j = 0; j < J_; ++j)
        if (weight_is_free(at(weights, g * J_ + j, c))) weight_free_rows_.push_back(j);
    }
    weight_free_first_.push_back(int32_t(weight_free_rows_.size()));
  }
  // The free weights of each column of W1 and of V2, for the two weight
  // steps of a second level.
  level_free_first_.clear();
  level_free_rows_.clear();
  const SecondLevel* L2 = m_.level2;
  const int32_t P1 = L2 != nullptr ? L2->P1 : 0;
  if (L2 != nullptr && L2->W1_pattern != nullptr && L2->V2_pattern != nullptr && P1 > 0 &&
      runtime::rows(L2->W1_pattern) >= int64_t(J_) * C_ && runtime::cols(L2->W1_pattern) >= int64_t(P1) * C_ &&
      runtime::rows(L2->V2_pattern) >= int64_t(P1) * C_ && runtime::cols(L2->V2_pattern) >= int64_t(P_) * C_) {
    for (int32_t c = 0; c < P1 * C_; ++c) {
      level_free_first_.push_back(int32_t(level_free_rows_.size()));
      const int32_t g = c / P1;
      for (int32_t j = 0; j < J_; ++j)
        if (weight_is_free(at(L2->W1_pattern, g * J_ + j, c))) level_free_rows_.push_back(j);
    }
    // V2's columns continue the offsets of W1's. With P1 = 2 and C = 2, column 1 of V2 is entry 5.
    for (int32_t c = 0; c < P_ * C_; ++c) {
      level_free_first_.push_back(int32_t(level_free_rows_.size()));
      const int32_t g = c / std::max(P_, 1);
      for (int32_t i = 0; i < P1; ++i)
        if (weight_is_free(at(L2->V2_pattern, g * P1 + i, c))) level_free_rows_.push_back(i);
    }
    level_free_first_.push_back(int32_t(level_free_rows_.size()));
  }
}

// The rows are taken first because arming reads each group's L. Without closing, the signs stay
// unfixed and the closing results unwritten.
void StackedAls::run_ready(const ReadyRows& ready, const StackedResult& out, bool closing) {
  keep_ = nullptr;
  take_ready_rows(ready);
  arm_fixed_rows();
  iterate(out);
  if (closing) finish(out);
}

// The results are written as the passes go, so if the stop rule refuses even the first pass, the
// caller still gets zero iterations and the starting improvement, with the criterion untouched.
void StackedAls::iterate(const StackedResult& out) {
  scores_checked_ = false;
  double iterations = 0.0, improvement = kStartImprovement, previous = kStartPrevious;
  *out.iterations = iterations;
  *out.improvement = improvement;
  while (runtime::keep_iterating_unless_stopped(iterations, m_.itmax, improvement, m_.ceps)) {
    iterations += 1.0;
    // The penalty sums belong to one pass; carried over, they would inflate the next criterion.
    pen_W_ = pen_C_ = pen_B_ = 0.0;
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
    // Signed: a criterion going from 10 to 8 gives 2, and a rise from 8 to 8.5 gives -0.5. The
    // first pass is measured against kStartPrevious.
    improvement = previous - f;
    previous = f;
    *out.improvement = improvement;
  }
}

// Static because it runs while the base is being built, before any member exists. The scratch
// keeps its emptied record object meanwhile, so two live fits must not share one scratch.
StackedRecords StackedAls::take(StackedScratch* keep) {
  if (keep != nullptr && keep->records_ != nullptr) return std::move(*keep->records_);
  return StackedRecords();
}

// Only the base part moves back. The first return allocates the scratch's record object, and later
// ones assign into it.
StackedAls::~StackedAls() {
  if (keep_records_ == nullptr) return;
  StackedRecords& mine = *this;
  if (keep_records_->records_ == nullptr)
    keep_records_->records_ = std::make_unique<StackedRecords>(std::move(mine));
  else
    *keep_records_->records_ = std::move(mine);
}

// Defaulted here because destroying or moving the owned records needs their full type, which the
// public header only declares.
StackedScratch::StackedScratch() = default;
StackedScratch::~StackedScratch() = default;
StackedScratch::StackedScratch(StackedScratch&&) noexcept = default;
StackedScratch& StackedScratch::operator=(StackedScratch&&) noexcept = default;

void run_stacked_als(const StackedModel& model, const StackedRule& rule,
                     const StackedResult& result, StackedScratch* scratch) {
  // The temporary is destroyed at the end of this statement, so the records are back in the
  // scratch before the function returns.
  StackedAls(model, rule, scratch).run(result);
}

void run_stacked_als_on(StackedModel& model, std::vector<GroupRows>& groups, const StackedRule& rule,
                        const StackedResult& result, StackedScratch* scratch) {
  // Swapping exchanges the buffers without copying a row list; the second swap gives the caller
  // its groups back and restores what the model held before.
  model.groups.swap(groups);
  run_stacked_als(model, rule, result, scratch);
  model.groups.swap(groups);
}

}  // namespace velmora::basic::als
