// Bootstrap samples formed from their draw counts give the same bits on one
// thread and several and at every vector width the processor has: one and
// two groups, a second-order model, with and without stored samples. Every
// run is made in a child process of its own while this process never calls
// the engine, so each child reads its thread count and width afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <velmora/runtime/linalg/simd_width.h>

#include "../support/child_outputs.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::higher_order {
namespace {

using engine_testing::ini_in_child;
using engine_testing::outputs_of;
using engine_testing::same_bits;
using testing::Ho2Call;
using testing::Ho2Options;
using testing::make_ho2_model;

using Outputs = std::vector<std::vector<double>>;

Outputs run_in_child(int groups, bool store, const char* threads, const char* width) {
  return ini_in_child([=] {
    ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
    ::setenv("VELMORA_SIMD", width, 1);
    Ho2Options o;
    o.nbt = 24;
    o.store = store;
    ::testing::internal::CaptureStdout();
    Ho2Call c = testing::run_vorn_mg_ho2(make_ho2_model(400, 4, 1, 5, groups), o);
    ::testing::internal::GetCapturedStdout();
    return outputs_of(c.out, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS);
  });
}

TEST(Ho2SampleThreadsWidths, EveryThreadCountAndWidthGivesTheSameBits) {
  const char* widest = runtime::simd_width_name(runtime::simd_width_available());
  for (int groups : {1, 2})
    for (bool store : {false, true}) {
      SCOPED_TRACE(::testing::Message() << groups << " groups" << (store ? ", stored" : ""));
      const Outputs base = run_in_child(groups, store, "1", "sse2");
      ASSERT_GT(base.size(), 10u);
      EXPECT_TRUE(same_bits(base, run_in_child(groups, store, "4", "sse2"))) << "4 threads";
      EXPECT_TRUE(same_bits(base, run_in_child(groups, store, "3", widest))) << "3 threads at " << widest;
    }
}

}  // namespace
}  // namespace velmora::higher_order
