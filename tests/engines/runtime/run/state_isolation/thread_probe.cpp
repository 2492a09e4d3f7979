// A stand-in engine whose call runs 200 empty samples on four threads and
// lists the kernel ids of the threads its workers ran on (the calling
// thread left out) into `ids`, up to `room` of them; returns their count.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "velmora/runtime/bootstrap/sample_runner.h"

using namespace velmora::runtime;

namespace {
class Steps final : public SampleSteps {
 public:
  void draw(int32_t, int64_t) override {}
  // The calling thread's estimates wait until a worker has taken one, so
  // that the list is never empty however fast the caller runs through
  // the samples (the bound only keeps a broken runner from hanging).
  void estimate(int32_t, int32_t, int64_t) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() == caller) {
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return !seen.empty(); });
      return;
    }
    seen.insert(gettid());
    changed.notify_all();
  }
  void commit(int32_t, int64_t) override {}
  std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  std::set<pid_t> seen;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) int probe_threads(int* ids, int room) {
  Steps steps;
  run_samples(1, 200, 4, steps);
  int n = 0;
  for (pid_t id : steps.seen)
    if (n < room) ids[n++] = int(id);
  return n;
}
