#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>

#include <cstdlib>
#include <set>

#include "velmora/runtime/run/engine_state.h"

using namespace velmora::runtime;

namespace {
using Draw = double (*)();
using Pool = const void* (*)();
using Threads = int (*)(int*, int);

std::set<int> worker_ids(Threads probe) {
  int ids[64] = {};
  const int n = probe(ids, 64);
  return std::set<int>(ids, ids + n);
}

std::set<int> process_threads() {
  std::set<int> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
    closedir(dir);
  }
  return ids;
}

bool any_alive(const std::set<int>& ids) {
  const std::set<int> now = process_threads();
  for (int id : ids)
    if (now.count(id) != 0) return true;
  return false;
}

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

// Each library keeps its own workers from call to call and lends them to
// no other library.
TEST(StateIsolation, EachLibraryKeepsItsOwnWorkers) {
  Threads a = load<Threads>(THREAD_PROBE_A, "probe_threads");
  Threads b = load<Threads>(THREAD_PROBE_B, "probe_threads");
  ASSERT_TRUE(a && b);
  const std::set<int> first = worker_ids(a);
  ASSERT_FALSE(first.empty());
  const std::set<int> alive = process_threads();
  for (int id : first) EXPECT_EQ(alive.count(id), 1u) << "worker " << id << " ended with the call";
  for (int id : worker_ids(a)) EXPECT_EQ(alive.count(id), 1u) << "a second call made worker " << id;
  for (int id : worker_ids(b)) EXPECT_EQ(first.count(id), 0u) << "worker " << id << " served two libraries";
}

// A library that is unloaded ends its workers first, and loaded again it
// makes new ones.
TEST(StateIsolation, UnloadingALibraryEndsItsWorkers) {
  void* lib = dlopen(THREAD_PROBE_C, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto probe = reinterpret_cast<Threads>(dlsym(lib, "probe_threads"));
  ASSERT_NE(probe, nullptr);
  const std::set<int> workers = worker_ids(probe);
  ASSERT_TRUE(any_alive(workers));
  ASSERT_EQ(dlclose(lib), 0);
  // Joined before dlclose returns; the kernel may list an ended thread a
  // moment longer, so the listing is read again a bounded number of times.
  bool gone = false;
  for (int k = 0; k < 100000 && !gone; ++k) {
    gone = !any_alive(workers);
    if (!gone) sched_yield();
  }
  EXPECT_TRUE(gone) << "a worker of the unloaded library still runs";
  lib = dlopen(THREAD_PROBE_C, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  probe = reinterpret_cast<Threads>(dlsym(lib, "probe_threads"));
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(worker_ids(probe).empty());
}
