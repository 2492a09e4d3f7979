// The bootstrap loop allocates nothing per sample: this program counts every
// malloc, calloc and realloc of the process, and a loop of 20 samples must
// make as many as one of 10 (the work arrays are sized by the first sample
// and kept for every later one).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/allocation_count.h"
#include "ho2_bootstrap.h"
#include "ho2_observed.h"
#include "ho2_run_fixture.h"
#include "ho2_sample_loop.h"

namespace velmora::higher_order {
namespace {

using testing::fill_inputs;
using testing::Ho2SetUp;
using testing::make_ho2_model;

enum class Samples { drawn, stored, reused };

testing::Ho2Model model(double vartype) {
  testing::Ho2Model m = make_ho2_model(90, 3, 1, 3, 3);
  if (vartype != 0) {
    for (double& v : m.Vartype) v = vartype;
    for (double& z : m.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;
  }
  return m;
}

// The stored samples of a store run of `samples` samples become the inputs
// of `reuse`.
void store_for(int samples, double vartype, Ho2Inputs& reuse) {
  Ho2SetUp s;
  fill_inputs(model(vartype), s.in);
  s.in.nbt = samples;
  runtime::resize_3d(s.in.boot_samples.get(), 1, 1, 1);
  s.go();
  ::testing::internal::CaptureStdout();
  ho2_sample_loop(s.in, s.rec, s.run);
  ::testing::internal::GetCapturedStdout();
  const basic::MgEtcRecord& etc = *s.rec.mg.etc;
  runtime::copy_like(etc.boot_samples, reuse.boot_samples.get());
  runtime::copy_like(etc.boot_samples_raw, reuse.boot_samples_raw.get());
  runtime::copy_like(etc.oob_samples, reuse.oob_samples.get());
  runtime::copy_like(etc.oob_count, reuse.oob_count.get());
  runtime::copy_like(etc.oob_group_counts, reuse.oob_group_counts.get());
}

long loop_allocations(int samples, double vartype, Samples mode) {
  Ho2SetUp s;
  fill_inputs(model(vartype), s.in);
  s.in.nbt = samples;
  // SharedBootstrap mode 1 (store) takes a 1 x 1 x 1 record, reuse the samples themselves.
  if (mode == Samples::stored) runtime::resize_3d(s.in.boot_samples.get(), 1, 1, 1);
  if (mode == Samples::reused) store_for(samples, vartype, s.in);
  s.go();
  EXPECT_EQ(s.run.reuse_samples, mode == Samples::reused);
  s.run.threads = 1;
  ::testing::internal::CaptureStdout();
  // Counted from the end of the observed sample, whose first run in the
  // process makes its one-time allocations.
  Ho2LoopHooks hooks;
  hooks.observed_done = [](void*, const Ho2Inputs&, Ho2Run&, Ho2Records&) {
    engine_testing::start_counting_allocations();
  };
  ho2_sample_loop(s.in, s.rec, s.run, hooks);
  const long allocations = engine_testing::stop_counting_allocations();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(s.rec.mg.ini->converged);
  return allocations;
}

// A work array grows to the largest need a sample has met, which the
// quantified samples may first meet after their tenth: past twenty samples a
// count that grew with the samples would still grow, one that is kept does not.
TEST(Ho2SampleAllocations, FortySamplesAllocateAsOftenAsTwenty) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  for (double vartype : {0.0, 2.0})
    for (Samples mode : {Samples::drawn, Samples::stored, Samples::reused}) {
      const long twenty = loop_allocations(20, vartype, mode);
      const long forty = loop_allocations(40, vartype, mode);
      EXPECT_GT(twenty, 0);
      EXPECT_EQ(twenty, forty) << "vartype " << vartype << " samples " << int(mode);
    }
}

}  // namespace
}  // namespace velmora::higher_order
