// The pass loop of the stacked ALS under the shared stop rule.
#include "mg_als_stacked_state.h"

namespace velmora::basic::als {

void StackedAls::run(const StackedResult& out) {
  keep_ = out.cross_products;
  prepare_rows();
  start_scores();
  for (int32_t g = 0; g < C_; ++g) psi_of(g);
  if (r_.after == AfterWeights::quantify) build_sort_tables();
  iterate(out);
  tie_sizes_ = Holder();
  sort_positions_ = Holder();
  finish(out);
}

void StackedAls::run_ready(const ReadyRows& ready, const StackedResult& out, bool closing) {
  keep_ = nullptr;
  take_ready_rows(ready);
  iterate(out);
  if (closing) finish(out);
}

void StackedAls::iterate(const StackedResult& out) {
  double iterations = 0.0, improvement = kStartImprovement, previous = kStartPrevious;
  *out.iterations = iterations;
  *out.improvement = improvement;
  while (another_pass(iterations, m_.itmax, improvement, m_.ceps)) {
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

void run_stacked_als(const StackedModel& model, const StackedRule& rule,
                     const StackedResult& result) {
  StackedAls(model, rule).run(result);
}

}  // namespace velmora::basic::als
