// Engine calls whose trace lines on standard output would fill the test log.
#pragma once

#include <gtest/gtest.h>

namespace velmora::engine_testing {

// What `run` returns, with what it writes on standard output dropped.
template <class Run>
auto quiet(Run run) {
  ::testing::internal::CaptureStdout();
  auto result = run();
  ::testing::internal::GetCapturedStdout();
  return result;
}

}  // namespace velmora::engine_testing
