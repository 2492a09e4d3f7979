// Stop pressed in the progress window during the bootstrap of a run of
// 65,535 samples, in every engine: the run ends after a sample short of the
// last, and its last progress text shows how far it came and that it was
// stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "every_engine.h"
#include "../support/stop_file.h"

namespace velmora::engine_testing {
namespace {

using namespace every_engine;

class StopDuringTheBootstrap : public basic::testing::WorkFolderTest,
                               public ::testing::WithParamInterface<Engine> {
 protected:
  StopDuringTheBootstrap() : basic::testing::WorkFolderTest("stop_during_the_bootstrap") {}
};

TEST_P(StopDuringTheBootstrap, EndsTheRunShortOfItsLastSampleWithTheStoppedText) {
  // Two groups, the shape of the 2nd-order run that once ran on to its end,
  // but for the interaction model, which is estimated on one group.
  Request r;
  r.N = 60;
  r.groups = GetParam().run == run_interaction ? 1 : 2;
  r.nbt = 65535;
  r.progress_mode = 1;
  ASSERT_TRUE(write_interrupt(timer_folder(), "1"));
  StopOnProgress user(timer_folder());
  ASSERT_TRUE(user.ready());
  const Outcome o = GetParam().run(r, timer_folder());
  user.finish();
  ASSERT_TRUE(user.pressed()) << "no bootstrap sample was shown\n" << o.trace;
  const long last = stopped_after(o.trace);
  ASSERT_GE(last, 1) << "the run went to its end";
  ASSERT_LT(last, 65535);
  char pair[64];
  std::snprintf(pair, sizeof pair, "Bootstrap sample #: (%5ld/65535)\n", last);
  EXPECT_NE(user.last_text().find(pair), std::string::npos) << user.last_text();
  EXPECT_NE(user.last_text().find("Stopped by the user"), std::string::npos) << user.last_text();
  EXPECT_EQ(o.converged, 1);
  EXPECT_TRUE(o.damaged.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, StopDuringTheBootstrap, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::engine_testing
