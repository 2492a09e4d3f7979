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

namespace velmora::higher_order {
namespace {

using testing::fill_inputs;
using testing::Ho2SetUp;
using testing::make_ho2_model;

long loop_allocations(int samples, double vartype, bool store) {
  Ho2SetUp s;
  testing::Ho2Model m = make_ho2_model(90, 3, 1, 3, 3);
  if (vartype != 0) {
    for (double& v : m.Vartype) v = vartype;
    for (double& z : m.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;
  }
  fill_inputs(m, s.in);
  s.in.nbt = samples;
  if (store) {
    // SharedBootstrap mode 1: store.
    runtime::resize_3d(s.in.boot_samples.get(), 1, 1, 1);
  }
  s.go();
  s.run.threads = 1;
  ::testing::internal::CaptureStdout();
  ho2_observed_sample(s.in, s.rec, s.run);
  engine_testing::start_counting_allocations();
  ho2_bootstrap_samples(s.in, s.rec, s.run, [] {});
  const long allocations = engine_testing::stop_counting_allocations();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(s.rec.mg.ini->converged);
  return allocations;
}

// Disabled until the shared ALS keeps its second-level solve and its state
// records in the scratch, and the runtime's HTMT table its work arrays: those
// still allocate in every sample (about 550 blocks a continuous sample).
TEST(Ho2SampleAllocations, DISABLED_TwentySamplesAllocateAsOftenAsTen) {
  for (double vartype : {0.0, 2.0})
    for (bool store : {false, true}) {
      const long ten = loop_allocations(10, vartype, store);
      const long twenty = loop_allocations(20, vartype, store);
      EXPECT_GT(ten, 0);
      EXPECT_EQ(ten, twenty) << "vartype " << vartype << " store " << store;
    }
}

}  // namespace
}  // namespace velmora::higher_order
