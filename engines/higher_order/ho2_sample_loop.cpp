/*
 * Hands engine_basic's skeleton three callbacks: one estimates the observed sample on the run
 * itself, one fills a pass state from that run, one computes a bootstrap sample in it.
 */
#include "ho2_sample_loop.h"

#include "ho2_bootstrap.h"
#include "ho2_observed.h"
#include "mg_sample_loop.h"

namespace velmora::higher_order {

void ho2_sample_loop(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run, const Ho2LoopHooks& hooks) {
  basic::mg_observed_then_bootstrap<Ho2SampleValues>(
      in, rec, run, hooks, [&] { return ho2_observed_sample(in, rec, run); },
      [&](Ho2Run& pass, bool) { ho2_copy_pass_setup(run, pass); },
      [&](Ho2Run& pass, Ho2SampleValues& v) { ho2_bootstrap_pass(in, rec, run, pass, v); });
}

}  // namespace velmora::higher_order
