// Stop pressed while a fit runs toward a limit of 2^31 - 1 passes: the pass
// loop reads the stop itself, so the call ends within its fit instead of
// after hours of passes, and writes only inside its buffers.
#include <gtest/gtest.h>

#include <string>

#include "every_engine.h"
#include "../support/stop_file.h"

namespace velmora::engine_testing {
namespace {

using namespace every_engine;

class StopInsideAFit : public basic::testing::WorkFolderTest {
 protected:
  StopInsideAFit() : basic::testing::WorkFolderTest("stop_inside_a_fit") {}
};

TEST_F(StopInsideAFit, AFitThatNeverSettlesEndsOnTheStop) {
  // A lasso penalty this strong on 40 rows keeps the criterion moving in
  // its last bits: at a tolerance of 0 (what 1e-300 is to a criterion of
  // this size) the fit runs to any limit, shown on a short one, so only the
  // stop can end the long one.
  Request endless;
  endless.ceps = 0;
  endless.penalties = {0.5};
  Request limited = endless;
  limited.itmax = 2000;
  endless.itmax = 2147483647;
  ASSERT_TRUE(write_interrupt(timer_folder(), "1"));
  const Outcome to_limit = run_regularized(limited, timer_folder());
  EXPECT_EQ(to_limit.iterations, limited.itmax + 1);
  EXPECT_EQ(to_limit.converged, 0);

  // Written before the call: the loop reads it once the call has run for a
  // moment, a small fraction of the passes it was allowed.
  ASSERT_TRUE(write_interrupt(timer_folder(), "0"));
  const Outcome stopped = run_regularized(endless, timer_folder());
  EXPECT_GE(stopped.iterations, 1);
  EXPECT_LT(stopped.iterations, 1e8);
  EXPECT_EQ(stopped.converged, 0);
  EXPECT_TRUE(stopped.damaged.empty()) << stopped.damaged.front();
}

}  // namespace
}  // namespace velmora::engine_testing
