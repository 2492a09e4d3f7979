// The pass loop of the stacked ALS under the shared stop rule.
#include "mg_als_stacked_state.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace velmora::basic::als {

void StackedAls::run(const StackedResult& out) {
  keep_ = out.cross_products;
  prepare_rows();
  start_scores();
  for (int32_t g = 0; g < C_; ++g) psi_of(g);
  if (r_.after == AfterWeights::quantify) build_sort_tables();
  arm_fixed_rows();
  iterate(out);
  finish(out);
}

void StackedAls::arm_fixed_rows() {
  rows_fixed_ = r_.after == AfterWeights::rescore && m_.level2 == nullptr;
  if (rows_fixed_) {
    const size_t slots = size_t(std::max(C_, 0)) * size_t(std::max(P_, 0));
    if (fixed_h_.size() < slots) fixed_h_.resize(slots);
    fixed_h_formed_.assign(slots, 0);
  }
}

void StackedAls::run_ready(const ReadyRows& ready, const StackedResult& out, bool closing) {
  keep_ = nullptr;
  take_ready_rows(ready);
  arm_fixed_rows();
  iterate(out);
  if (closing) finish(out);
}

void StackedAls::iterate(const StackedResult& out) {
  double iterations = 0.0, improvement = kStartImprovement, previous = kStartPrevious;
  *out.iterations = iterations;
  *out.improvement = improvement;
  while (runtime::keep_iterating(iterations, m_.itmax, improvement, m_.ceps)) {
    iterations += 1.0;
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
    improvement = previous - f;
    previous = f;
    *out.improvement = improvement;
  }
}

StackedRecords StackedAls::take(StackedScratch* keep) {
  if (keep != nullptr && keep->records_ != nullptr) return std::move(*keep->records_);
  return StackedRecords();
}

StackedAls::~StackedAls() {
  if (keep_records_ == nullptr) return;
  StackedRecords& mine = *this;
  if (keep_records_->records_ == nullptr)
    keep_records_->records_ = std::make_unique<StackedRecords>(std::move(mine));
  else
    *keep_records_->records_ = std::move(mine);
}

StackedScratch::StackedScratch() = default;
StackedScratch::~StackedScratch() = default;
StackedScratch::StackedScratch(StackedScratch&&) noexcept = default;
StackedScratch& StackedScratch::operator=(StackedScratch&&) noexcept = default;

void run_stacked_als(const StackedModel& model, const StackedRule& rule,
                     const StackedResult& result, StackedScratch* scratch) {
  StackedAls(model, rule, scratch).run(result);
}

void run_stacked_als_on(StackedModel& model, std::vector<GroupRows>& groups, const StackedRule& rule,
                        const StackedResult& result, StackedScratch* scratch) {
  model.groups.swap(groups);
  run_stacked_als(model, rule, result, scratch);
  model.groups.swap(groups);
}

}  // namespace velmora::basic::als
