// Bootstrap samples fitted by their distinct drawn rows, each weighted by
// its draw count, give the same bits on one thread and several and at
// every vector width the processor has; so do the runs that fit the rows
// in draw order (the lasso, stored samples). Every run is made in a child
// process of its own while this process never calls the engine, so each
// child reads its thread count and width afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <velmora/runtime/linalg/simd_width.h>

#include "../support/child_outputs.h"
#include "vorn_lint_library.h"

namespace velmora::interaction {
namespace {

using basic::testing::make_model;
using engine_testing::ini_in_child;
using engine_testing::outputs_of;
using engine_testing::same_bits;
using testing::LintCall;
using testing::LintModel;
using testing::LintOptions;

using Outputs = std::vector<std::vector<double>>;

struct Case {
  const char* name;
  int N;
  std::vector<std::pair<int, int>> pairs;
  double lnorm;
  bool store;
};

Outputs run_in_child(const Case& c, const char* threads, const char* width) {
  return ini_in_child([=] {
    ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
    ::setenv("VELMORA_SIMD", width, 1);
    LintModel model{make_model(c.N, 12, 4, 1, 5), c.pairs};
    LintOptions o;
    o.nbt = 20;
    o.store = c.store;
    o.lnorm = c.lnorm;
    o.grid = {c.lnorm != 0 ? 0.1 : 0.0};
    ::testing::internal::CaptureStdout();
    LintCall call = testing::run_vorn_lint(model, o);
    ::testing::internal::GetCapturedStdout();
    Outputs out = outputs_of(call.out, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS);
    for (int e = 0; e < VORN_LINT_INI_OUTPUTS; ++e)
      out.emplace_back(call.out.ini(e), call.out.ini(e) + call.out.ini_count(e));
    return out;
  });
}

TEST(LintSampleThreadsWidths, EveryThreadCountAndWidthGivesTheSameBits) {
  const char* widest = runtime::simd_width_name(runtime::simd_width_available());
  const Case cases[] = {
      {"two terms, ridge, weighted rows", 300, {{1, 2}, {2, 3}}, 2, false},
      {"one term, odd rows past a chunk, weighted rows", 517, {{1, 2}}, 0, false},
      {"a square term, weighted rows", 120, {{2, 2}}, 0, false},
      {"no term, out-of-bag errors from the products", 300, {}, 0, false},
      {"two terms, lasso, rows in draw order", 300, {{1, 2}, {2, 3}}, 1, false},
      {"two terms, ridge, stored", 300, {{1, 2}, {2, 3}}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outputs base = run_in_child(c, "1", "sse2");
    ASSERT_GT(base.size(), 10u);
    EXPECT_TRUE(same_bits(base, run_in_child(c, "4", "sse2"))) << "4 threads";
    EXPECT_TRUE(same_bits(base, run_in_child(c, "3", widest))) << "3 threads at " << widest;
  }
}

}  // namespace
}  // namespace velmora::interaction
