// Bootstrap samples formed from their draw counts give the same bits on one
// thread and several and at every vector width the processor has: ridge and
// lasso, one and three groups, with and without stored samples. Every run
// is made in a child process of its own while this process never calls the
// engine, so each child reads its thread count and width afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <velmora/runtime/linalg/simd_width.h>

#include "../support/child_outputs.h"
#include "vorn_reg_library.h"

namespace velmora::regularized {
namespace {

using basic::testing::make_model;
using engine_testing::ini_in_child;
using engine_testing::outputs_of;
using engine_testing::same_bits;
using testing::RegCall;
using testing::RegOptions;

using Outputs = std::vector<std::vector<double>>;

struct Case {
  double lnorm;
  int groups;
  bool store;
};

Outputs run_in_child(const Case& c, const char* threads, const char* width) {
  return ini_in_child([=] {
    ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
    ::setenv("VELMORA_SIMD", width, 1);
    RegOptions o;
    o.nbt = 20;
    o.store = c.store;
    o.lnorm = c.lnorm;
    o.grid_W = {0.1};
    ::testing::internal::CaptureStdout();
    RegCall call = testing::run_vorn_reg(make_model(300, 9, 3, c.groups, 7), o);
    ::testing::internal::GetCapturedStdout();
    return outputs_of(call.out, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS);
  });
}

TEST(RegSampleThreadsWidths, EveryThreadCountAndWidthGivesTheSameBits) {
  const char* widest = runtime::simd_width_name(runtime::simd_width_available());
  for (const Case& c : {Case{2, 1, false}, Case{1, 1, false}, Case{1, 3, false}, Case{2, 3, true}}) {
    SCOPED_TRACE(::testing::Message() << "lnorm " << c.lnorm << ", " << c.groups << " groups"
                                      << (c.store ? ", stored" : ""));
    const Outputs base = run_in_child(c, "1", "sse2");
    ASSERT_GT(base.size(), 10u);
    EXPECT_TRUE(same_bits(base, run_in_child(c, "4", "sse2"))) << "4 threads";
    EXPECT_TRUE(same_bits(base, run_in_child(c, "3", widest))) << "3 threads at " << widest;
  }
}

}  // namespace
}  // namespace velmora::regularized
