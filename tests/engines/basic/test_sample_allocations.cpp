// The bootstrap loop allocates nothing once its first sample has sized the
// working arrays: a run of 20 samples makes exactly as many allocations as
// a run of 10, counting every malloc, calloc and realloc of the process.
#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/allocation_count.h"
#include "report_fixture.h"
#include "mg_model_variants.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic {
namespace {

using testing::MgCall;
using testing::MgModel;
using testing::MgOptions;
using testing::make_model;
using testing::run_vorn_mg;

struct Analysis {
  const char* name;
  int groups;
  double vartype;  // type of every third indicator: 0, 1 nominal or 2 ordinal
  double moption;  // missing-data option; cells go missing when above 0
};

const Analysis kAnalyses[] = {
    {"one group", 1, 0, 0},
    {"three groups", 3, 0, 0},
    {"nominal, one group", 1, 1, 0},
    {"ordinal, three groups", 3, 2, 0},
    {"listwise deletion", 3, 0, 1},
    {"mean substitution", 1, 0, 2},
    {"least-squares imputation", 3, 0, 3},
};

MgModel model_of(const Analysis& a) {
  MgModel m = make_model(150, 9, 3, a.groups, 4);
  testing::make_variant(m, a.vartype, a.moption);
  return m;
}

// One whole call without its trace lines; `count` receives its
// allocations, the caller's buffers included (their number does not depend
// on the sample count).
MgCall quiet_run(const MgModel& m, const MgOptions& o, long* count = nullptr) {
  ::testing::internal::CaptureStdout();
  engine_testing::start_counting_allocations();
  MgCall c = run_vorn_mg(m, o);
  const long made = engine_testing::stop_counting_allocations();
  if (count != nullptr) *count = made;
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.result, 0);
  return c;
}

long allocations_of(const MgModel& m, const MgOptions& o) {
  long count = 0;
  quiet_run(m, o, &count);
  return count;
}

class SampleAllocations : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_ENGINE_THREADS", "1", 1); }
  void TearDown() override { ::unsetenv("VELMORA_ENGINE_THREADS"); }
  testing::TempDir dir{"sample_allocations"};
  MgOptions options(double nbt, double moption) const {
    MgOptions o;
    o.nbt = nbt;
    o.moption = moption;
    o.dirp = dir.path.string();
    return o;
  }
};

TEST_F(SampleAllocations, TwentySamplesAllocateAsMuchAsTen) {
  for (const Analysis& a : kAnalyses) {
    SCOPED_TRACE(a.name);
    const MgModel m = model_of(a);
    // What a process sets up once, and records kept from call to call at
    // the size of the longer run.
    quiet_run(m, options(20, a.moption));
    const long ten = allocations_of(m, options(10, a.moption));
    const long twenty = allocations_of(m, options(20, a.moption));
    EXPECT_GT(ten, 0);  // the counting sees the engine's calls
    EXPECT_EQ(twenty, ten);
  }
}

TEST_F(SampleAllocations, StoredAndReusedSamples) {
  const MgModel m = make_model(150, 9, 3, 3, 6);
  // Store, then reuse what was stored; the first round at the longer length
  // sizes what a process keeps.
  long counts[3][2] = {};
  const double lengths[3] = {20, 10, 20};
  for (int k = 0; k < 3; ++k) {
    MgOptions store = options(lengths[k], 0);
    store.store = true;
    long count = 0;
    MgCall stored = quiet_run(m, store, &count);
    counts[k][0] = count;
    const testing::MgStoredSamples samples = testing::stored_samples(stored);
    MgOptions reuse = options(0, 0);
    reuse.reuse = &samples;
    counts[k][1] = allocations_of(m, reuse);
  }
  EXPECT_EQ(counts[2][0], counts[1][0]) << "store";
  EXPECT_EQ(counts[2][1], counts[1][1]) << "reuse";
}

}  // namespace
}  // namespace velmora::basic
