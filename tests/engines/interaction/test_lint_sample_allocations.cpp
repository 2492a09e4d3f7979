// The bootstrap loop allocates nothing once its first sample has sized the
// working records: a run of 20 samples makes exactly as many allocations as
// a run of 10, counting every malloc, calloc and realloc of the process.
#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/allocation_count.h"
#include "lint_driver_fixture.h"

namespace velmora::testing {
namespace {

struct Analysis {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  double lnorm;  // 0 none, 2 ridge with the one path value 0.1
};

const Analysis kAnalyses[] = {
    {"no term", {}, 0},
    {"one term", {{1, 2}}, 0},
    {"two terms sharing a component, ridge", {{1, 2}, {2, 3}}, 2},
    {"a square term", {{1, 1}}, 0},
};

long run_allocations(const Analysis& a, double samples) {
  LintModel m;
  m.N = 120;
  m.pairs = a.pairs;
  m.paths = {{1, 3}, {2, 3}};
  for (size_t k = 0; k < a.pairs.size(); ++k) m.paths.push_back({m.P + 1 + int32_t(k), m.P});
  LintRun r(m, samples);
  r.in.lnorm = a.lnorm;
  if (a.lnorm != 0) put(r.in.lambda_B_grid, {1, 1}, {0.1});
  engine_testing::start_counting_allocations();
  r.go();
  const long made = engine_testing::stop_counting_allocations();
  EXPECT_FALSE(r.run.refused);
  EXPECT_TRUE(r.rec.ini.converged);
  return made;
}

class LintSampleAllocations : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_ENGINE_THREADS", "1", 1); }
  void TearDown() override { ::unsetenv("VELMORA_ENGINE_THREADS"); }
};

TEST_F(LintSampleAllocations, TwentySamplesAllocateAsOftenAsTen) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  for (const Analysis& a : kAnalyses) {
    SCOPED_TRACE(a.name);
    run_allocations(a, 20);  // what the process sets up once
    const long ten = run_allocations(a, 10);
    const long twenty = run_allocations(a, 20);
    EXPECT_GT(ten, 0);  // the counting sees the engine's calls
    EXPECT_EQ(twenty, ten);
  }
}

}  // namespace
}  // namespace velmora::testing
