// Neither the bootstrap loop nor the cross-validation's fold fits allocate
// once their first round has sized the working arrays: this program counts
// every malloc, calloc and realloc of the process, the module's included.
// A run of 20 samples makes as many allocations as one of 10, and a lasso
// cross-validation over four values of lambda_W as one over a single value
// (four times the fold fits).
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "../support/allocation_count.h"
#include "report_fixture.h"
#include "vorn_reg_library.h"

namespace velmora::regularized {
namespace {

using basic::testing::make_model;
using basic::testing::MgModel;
using testing::RegCall;
using testing::RegOptions;
using testing::run_vorn_reg;

// One whole call without its trace lines; `count` receives its
// allocations, the caller's buffers included (their number does not depend
// on the sample count or the grid length).
RegCall quiet_run(const MgModel& m, const RegOptions& o, long* count = nullptr) {
  ::testing::internal::CaptureStdout();
  engine_testing::start_counting_allocations();
  RegCall c = run_vorn_reg(m, o);
  const long made = engine_testing::stop_counting_allocations();
  if (count != nullptr) *count = made;
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.result, 0);
  return c;
}

long allocations_of(const MgModel& m, const RegOptions& o) {
  long count = 0;
  quiet_run(m, o, &count);
  return count;
}

struct Analysis {
  const char* name;
  int groups;
  double lnorm;
  double moption;
};

const Analysis kAnalyses[] = {
    {"ridge, one group", 1, 2, 0},
    {"lasso, one group", 1, 1, 0},
    {"ridge, three groups", 3, 2, 0},
    {"lasso, three groups", 3, 1, 0},
    {"lasso, least-squares imputation", 3, 1, 3},
};

class RegAllocations : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_ENGINE_THREADS", "1", 1); }
  void TearDown() override { ::unsetenv("VELMORA_ENGINE_THREADS"); }
  basic::testing::TempDir dir{"reg_allocations"};
  RegOptions options(const Analysis& a, double nbt) const {
    RegOptions o;
    o.nbt = nbt;
    o.lnorm = a.lnorm;
    o.moption = a.moption;
    o.grid_W = o.grid_C = o.grid_B = {0.05};
    o.dirp = dir.path.string();
    return o;
  }
};

MgModel model_of(const Analysis& a) {
  MgModel m = make_model(150, 9, 3, a.groups, 4);
  // Every fifth row of the first indicator goes missing for the imputation.
  if (a.moption > 0)
    for (int r = 0; r < m.N; r += 5) m.Z[size_t(r)] = -9999;
  return m;
}

TEST_F(RegAllocations, TwentySamplesAllocateAsOftenAsTen) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  for (const Analysis& a : kAnalyses) {
    SCOPED_TRACE(a.name);
    const MgModel m = model_of(a);
    // What a process sets up once, at the size of the longer run.
    quiet_run(m, options(a, 20));
    const long ten = allocations_of(m, options(a, 10));
    const long twenty = allocations_of(m, options(a, 20));
    EXPECT_GT(ten, 0);  // the counting sees the module's calls
    EXPECT_EQ(twenty, ten);
  }
}

TEST_F(RegAllocations, StoredAndReusedSamples) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  const Analysis a{"lasso, three groups", 3, 1, 0};
  const MgModel m = model_of(a);
  long counts[3][2] = {};
  const double lengths[3] = {20, 10, 20};
  for (int k = 0; k < 3; ++k) {
    RegOptions store = options(a, lengths[k]);
    store.store = true;
    RegCall stored = quiet_run(m, store, &counts[k][0]);
    const basic::testing::MgStoredSamples samples = testing::stored_samples(stored);
    RegOptions reuse = options(a, 0);
    reuse.reuse = &samples;
    counts[k][1] = allocations_of(m, reuse);
  }
  EXPECT_EQ(counts[2][0], counts[1][0]) << "store";
  EXPECT_EQ(counts[2][1], counts[1][1]) << "reuse";
}

TEST_F(RegAllocations, LassoGridOfFourAllocatesAsOftenAsGridOfOne) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  for (int groups : {1, 3}) {
    SCOPED_TRACE(groups);
    const MgModel m = make_model(150, 9, 3, groups, 4);
    RegOptions o = options({"lasso", groups, 1, 0}, 0);
    // Two values of lambda_C keep the cross-validation on with a single
    // value of lambda_W.
    o.grid_C = {0.0, 0.05};
    o.grid_W = {0.4, 0.3, 0.2, 0.1};
    quiet_run(m, o);
    const long four = allocations_of(m, o);
    o.grid_W = {0.1};
    const long one = allocations_of(m, o);
    EXPECT_GT(one, 0);
    EXPECT_EQ(four, one);
  }
}

}  // namespace
}  // namespace velmora::regularized
