// The bootstrap loop allocates nothing once its first sample has sized the
// work arrays: on one thread, a loop of 20 samples makes exactly as many
// allocations as one of 10, drawing, storing or reusing its samples.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime/run/engine_inputs.h>

#include "../support/allocation_count.h"
#include "../support/vorn_mg_library.h"
#include "ml_arrays.h"
#include "ml_bootstrap.h"
#include "ml_observed.h"
#include "ml_setup_run.h"

namespace velmora::multilevel {
namespace {

using basic::testing::MgModel;
using basic::testing::make_model;

enum class Samples { Drawn, Stored, Reused };

void put(const std::vector<double>& v, int32_t m, int32_t n, runtime::DynArrayF64* out) {
  const int32_t size[2] = {m, n};
  runtime::copy_matrix(v.data(), size, 2, out);
}

struct MlRun {
  MlInputs in;
  MlRecords rec;
  MlRunState run;
};

void fill_inputs(const MgModel& m, double nbt, MlInputs& in) {
  put(m.Z, m.N, m.J, in.Z);
  put(m.G, int32_t(m.G.size()), 1, in.G);
  put(m.W, m.J, m.P, in.W);
  put(m.C, m.P, m.J, in.C);
  put(m.B, m.P, m.P, in.B);
  put(m.Loadtype, 1, m.P, in.Loadtype);
  put(m.loc_scale, 1, m.P, in.loc_scale);
  in.itmax = 100;
  in.ceps = 1e-5;
  in.missing_value = -9999;
  in.nbt = nbt;
}

// The allocations of the sample loop alone; `stored` holds the samples a
// store run left, for a reuse run.
long loop_allocations(const MgModel& m, int samples, Samples mode, MlRun& r,
                      const MlEtcRecord* stored = nullptr) {
  fill_inputs(m, samples, r.in);
  // SharedBootstrap modes: 1 stores, K >= 10 reuses K samples.
  if (mode == Samples::Stored) runtime::resize_3d(r.in.boot_samples.get(), 1, 1, 1);
  if (mode == Samples::Reused) {
    copy_array(stored->z0_ib_norm, r.in.boot_samples);
    copy_array(stored->boot_samples_raw, r.in.boot_samples_raw);
    copy_array(stored->oob_samples, r.in.oob_samples);
    copy_array(stored->oob_count, r.in.oob_count);
    copy_array(stored->oob_group_counts, r.in.oob_group_counts);
  }
  MlSampleFit fit;
  MlSampleStats stats;
  ::testing::internal::CaptureStdout();
  ml_setup_run(r.in, r.rec, r.run);
  const bool converged = ml_run_observed(r.run, r.rec, fit, stats);
  engine_testing::start_counting_allocations();
  if (converged) ml_run_bootstrap(r.in, r.run, r.rec, nullptr);
  const long count = engine_testing::stop_counting_allocations();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(converged);
  EXPECT_EQ(r.run.reuse_samples, mode == Samples::Reused);
  EXPECT_EQ(r.run.store_samples, mode == Samples::Stored);
  return count;
}

class SampleAllocations : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_ENGINE_THREADS", "1", 1); }
  void TearDown() override { ::unsetenv("VELMORA_ENGINE_THREADS"); }
};

TEST_F(SampleAllocations, TwentySamplesAllocateAsOftenAsTen) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  struct Case {
    const char* name;
    int groups;
    bool canonical;  // the last component canonical: no loadings of its own
  };
  for (const Case& c : {Case{"one group", 1, false}, Case{"three groups", 3, false},
                        Case{"canonical component", 3, true}}) {
    SCOPED_TRACE(c.name);
    MgModel m = make_model(240, 9, 3, c.groups, 5);
    if (c.canonical) m.Loadtype.back() = 0;
    MlRun ten, twenty;
    const long a = loop_allocations(m, 10, Samples::Drawn, ten);
    const long b = loop_allocations(m, 20, Samples::Drawn, twenty);
    EXPECT_GT(a, 0);  // the counting sees the loop's calls
    EXPECT_EQ(a, b);
  }
}

TEST_F(SampleAllocations, StoredAndReusedSamples) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  const MgModel m = make_model(240, 9, 3, 3, 6);
  MlRun store_ten, store_twenty, reuse_ten, reuse_twenty;
  EXPECT_EQ(loop_allocations(m, 10, Samples::Stored, store_ten),
            loop_allocations(m, 20, Samples::Stored, store_twenty));
  EXPECT_EQ(loop_allocations(m, 0, Samples::Reused, reuse_ten, &store_ten.rec.etc),
            loop_allocations(m, 0, Samples::Reused, reuse_twenty, &store_twenty.rec.etc));
}

}  // namespace
}  // namespace velmora::multilevel
