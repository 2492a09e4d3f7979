#include <gtest/gtest.h>

#include <dlfcn.h>

#include "velmora/runtime/run/engine_state.h"

using namespace velmora::runtime;

namespace {
using Draw = double (*)();
using Pool = const void* (*)();

template <class Entry>
Entry load(const char* path, const char* entry = "probe_draw") {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL); // as the program loads engines; never closed
  EXPECT_NE(lib, nullptr) << dlerror();
  if (lib == nullptr) return nullptr;
  auto e = reinterpret_cast<Entry>(dlsym(lib, entry));
  EXPECT_NE(e, nullptr);
  return e;
}
} // namespace

TEST(StateIsolation, EachLibraryHasItsOwnStream) {
  Draw a = load<Draw>(PROBE_A);
  Draw b = load<Draw>(PROBE_B);
  ASSERT_TRUE(a && b);
  initialize_engine();
  const double own_first = uniform_draw();
  const double a1 = a();
  const double a2 = a();
  const double b1 = b(); // a fresh stream despite the draws of a and of this program
  EXPECT_EQ(a1, own_first);
  EXPECT_EQ(b1, a1);
  EXPECT_EQ(b(), a2);
  EXPECT_EQ(a1, 0.8147236863931789);
  // Only the entry point is visible from outside.
  void* lib = dlopen(PROBE_A, RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(dlsym(lib, "_ZN7velmora7runtime12engine_stateEv"), nullptr);
}

// A block one library keeps for its next call never serves another.
TEST(StateIsolation, EachLibraryKeepsItsOwnBlocks) {
  Pool a = load<Pool>(POOL_PROBE_A, "probe_pool");
  Pool b = load<Pool>(POOL_PROBE_B, "probe_pool");
  ASSERT_TRUE(a && b);
  const void* kept = a();
  EXPECT_EQ(a(), kept);  // kept from one call to the next
  EXPECT_NE(b(), kept);
  EXPECT_EQ(a(), kept);
}
