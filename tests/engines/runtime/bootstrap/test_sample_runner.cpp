// The sample runner: draws and commits in sample order, one at a time on
// whichever thread takes them, estimates on the workers with a bounded
// number of samples in flight, the thread count from the environment,
// failures handed back, and no allocation of its own per sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <velmora/runtime/bootstrap/sample_runner.h>

#include "../../support/allocation_count.h"
#include "../../support/stop_file.h"

namespace velmora::runtime {
namespace {

// Counts the serial steps under way: a draw or a commit that finds another
// one running fails.
class SerialStep {
 public:
  explicit SerialStep(std::atomic<int>& running) : running_(running) {
    EXPECT_EQ(running_.fetch_add(1), 0) << "two draws or commits at once";
  }
  ~SerialStep() { running_.fetch_sub(1); }

 private:
  std::atomic<int>& running_;
};

class Recorder final : public SampleSteps {
 public:
  explicit Recorder(int32_t slots) : slot_sample(size_t(slots), -1) {}

  void draw(int32_t slot, int64_t b) override {
    const SerialStep step(serial);
    EXPECT_EQ(slot_sample[size_t(slot)], -1) << "slot " << slot << " drawn before its commit";
    slot_sample[size_t(slot)] = b;
    drawn.push_back(b);
    in_flight_max = std::max<int64_t>(in_flight_max, int64_t(drawn.size() - committed.size()));
  }
  void estimate(int32_t slot, int32_t worker, int64_t b) override {
    EXPECT_EQ(slot_sample[size_t(slot)], b);
    // Later samples finish first now and then.
    if (b % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard<std::mutex> lock(mutex);
    workers.insert(worker);
    // A worker's scratch is used on one thread only.
    const auto seen = worker_thread.emplace(worker, std::this_thread::get_id()).first;
    EXPECT_EQ(seen->second, std::this_thread::get_id()) << "worker " << worker << " on two threads";
    if (b == fail_at) throw std::runtime_error("estimate failed");
  }
  void commit(int32_t slot, int64_t b) override {
    const SerialStep step(serial);
    EXPECT_EQ(slot_sample[size_t(slot)], b);
    slot_sample[size_t(slot)] = -1;
    committed.push_back(b);
  }

  std::atomic<int> serial{0};
  std::vector<int64_t> slot_sample, drawn, committed;
  int64_t in_flight_max = 0, fail_at = -1;
  std::mutex mutex;
  std::set<int32_t> workers;
  std::map<int32_t, std::thread::id> worker_thread;
};

std::vector<int64_t> range(int64_t first, int64_t last) {
  std::vector<int64_t> v;
  for (int64_t b = first; b <= last; ++b) v.push_back(b);
  return v;
}

TEST(SampleRunner, DrawsAndCommitsInSampleOrderWithBoundedSlots) {
  for (int32_t threads : {1, 2, 4, 7}) {
    const int32_t slots = sample_slot_count(threads, 200);
    Recorder r(slots);
    run_samples(1, 200, threads, r);
    EXPECT_EQ(r.drawn, range(1, 200)) << threads;
    EXPECT_EQ(r.committed, range(1, 200)) << threads;
    EXPECT_LE(r.in_flight_max, slots) << threads;
    EXPECT_LE(int32_t(r.workers.size()), threads) << threads;
    for (int32_t w : r.workers) EXPECT_LT(w, threads) << threads;
  }
  Recorder none(1);
  run_samples(1, 0, 4, none);
  EXPECT_TRUE(none.drawn.empty());
}

TEST(SampleRunner, AFailedEstimateEndsTheRunAndIsRethrown) {
  for (int32_t threads : {1, 4}) {
    Recorder r(sample_slot_count(threads, 100));
    r.fail_at = 30;
    EXPECT_THROW(run_samples(1, 100, threads, r), std::runtime_error) << threads;
    // Nothing past the failed sample is committed.
    EXPECT_EQ(r.committed, range(1, 29)) << threads;
  }
}

// Work every estimate reads: each part runs once, on any thread, and no
// estimate begins before all are done; a failed part ends the run before
// any sample is committed.
class SharedParts final : public SampleSteps {
 public:
  explicit SharedParts(int64_t parts) : done(size_t(parts), 0) {}
  void draw(int32_t, int64_t) override {}
  void estimate(int32_t, int32_t, int64_t b) override {
    // Plain reads: the runner hands the parts' writes to every estimate.
    for (size_t k = 0; k < done.size(); ++k) EXPECT_EQ(done[k], 1) << "part " << k << " not done before sample " << b;
  }
  void commit(int32_t, int64_t b) override { committed.push_back(b); }
  int64_t shared_parts() override { return int64_t(done.size()); }
  void shared_part(int64_t part) override {
    std::this_thread::sleep_for(std::chrono::microseconds(part % 2 ? 300 : 0));
    ++done[size_t(part)];
    if (part == fail_at) throw std::runtime_error("part failed");
  }

  std::vector<int> done;
  std::vector<int64_t> committed;
  int64_t fail_at = -1;
};

TEST(SampleRunner, SharedPartsRunOnceEachBeforeAnyEstimate) {
  for (int32_t threads : {1, 2, 4, 7})
    for (int64_t parts : {int64_t(0), int64_t(1), int64_t(3), int64_t(20)}) {
      SharedParts steps(parts);
      EXPECT_EQ(run_samples(1, 40, threads, steps), 40) << threads << " " << parts;
      for (int64_t k = 0; k < parts; ++k) EXPECT_EQ(steps.done[size_t(k)], 1) << threads << " part " << k;
      EXPECT_EQ(steps.committed, range(1, 40)) << threads;
    }
  for (int32_t threads : {1, 4}) {
    SharedParts steps(6);
    steps.fail_at = 3;
    EXPECT_THROW(run_samples(1, 40, threads, steps), std::runtime_error) << threads;
    EXPECT_TRUE(steps.committed.empty()) << threads;
  }
}

// Sample 1 cannot finish before sample 2 has been estimated on another
// thread. With two threads the runner has one thread besides the caller,
// so the run ends only if the calling thread estimates one of the two
// itself, as the last worker, while it waits for sample 1.
class WaitsForTheNext final : public SampleSteps {
 public:
  void draw(int32_t, int64_t) override {}
  void estimate(int32_t, int32_t worker, int64_t b) override {
    std::unique_lock<std::mutex> lock(mutex);
    const auto seen = worker_thread.emplace(worker, std::this_thread::get_id()).first;
    EXPECT_EQ(seen->second, std::this_thread::get_id()) << "worker " << worker << " on two threads";
    if (b == 2) {
      second_done = true;
      changed.notify_all();
    } else if (b == 1) {
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return second_done; }))
          << "sample 2 was never estimated while sample 1 waited";
    }
  }
  void commit(int32_t, int64_t b) override { committed.push_back(b); }

  std::mutex mutex;
  std::condition_variable changed;
  bool second_done = false;
  std::map<int32_t, std::thread::id> worker_thread;
  std::vector<int64_t> committed;
};

TEST(SampleRunner, TheCallingThreadEstimatesAsTheLastWorkerWhileItWaits) {
  WaitsForTheNext steps;
  EXPECT_EQ(run_samples(1, 20, 2, steps), 20);
  EXPECT_EQ(steps.committed, range(1, 20));
  ASSERT_EQ(steps.worker_thread.count(1), 1u);
  EXPECT_EQ(steps.worker_thread[1], std::this_thread::get_id());
  EXPECT_LE(int32_t(steps.worker_thread.size()), 2);
}

// Samples that finish out of order: each odd sample's estimate waits until
// the next one's has ended, so the later sample is done first, on another
// thread. Every commit still comes in sample order, after its own
// estimate, with the value that estimate left in the slot, whichever
// thread makes it.
class FinishesOutOfOrder final : public SampleSteps {
 public:
  explicit FinishesOutOfOrder(int32_t slots) : value(size_t(slots), 0), slot_sample(size_t(slots), 0) {}
  void draw(int32_t slot, int64_t b) override {
    const SerialStep step(serial);
    drawn.push_back(b);
    slot_sample[size_t(slot)] = b;
  }
  void estimate(int32_t slot, int32_t, int64_t b) override {
    EXPECT_EQ(slot_sample[size_t(slot)], b);
    std::unique_lock<std::mutex> lock(mutex);
    // The last sample has no later one to wait for.
    if (b % 2 == 1 && b < last)
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended.count(b + 1) == 1; }))
          << "sample " << b + 1 << " never ended while sample " << b << " waited";
    value[size_t(slot)] = b * 10 + 1;
    ended.insert(b);
    changed.notify_all();
  }
  void commit(int32_t slot, int64_t b) override {
    const SerialStep step(serial);
    EXPECT_EQ(value[size_t(slot)], b * 10 + 1) << "sample " << b << " committed with another's value";
    {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(ended.count(b), 1u) << "sample " << b << " committed before its estimate ended";
    }
    committers.insert(std::this_thread::get_id());
    committed.push_back(b);
  }

  int64_t last = 0;
  std::atomic<int> serial{0};
  std::vector<int64_t> value, slot_sample, drawn, committed;
  std::set<std::thread::id> committers;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<int64_t> ended;
};

TEST(SampleRunner, CommitsComeInSampleOrderWhicheverThreadFinishes) {
  for (int32_t threads : {2, 3, 8}) {
    // Runs short enough for batches of one: a sample never waits for the
    // next one in its own thread's batch.
    for (int64_t samples : {int64_t(9), int64_t(31) * threads}) {
      ASSERT_EQ(sample_batch_size(threads, samples), 1);
      FinishesOutOfOrder steps(sample_slot_count(threads, samples));
      steps.last = samples;
      EXPECT_EQ(run_samples(1, samples, threads, steps), samples) << threads;
      EXPECT_EQ(steps.drawn, range(1, samples)) << threads;
      EXPECT_EQ(steps.committed, range(1, samples)) << threads;
    }
  }
}

// The calling thread is one worker among the others: while its own
// estimate is held, the other threads go on drawing, estimating and
// committing the samples before it and drawing those after it, up to the
// slots. Their estimates wait until the calling thread holds one, so that
// it gets one however fast they run.
class CallerHeld final : public SampleSteps {
 public:
  explicit CallerHeld(int64_t wanted_draws) : wanted_draws_(wanted_draws) {}
  void draw(int32_t, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++drawn;
    changed.notify_all();
  }
  void estimate(int32_t, int32_t, int64_t b) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() != caller) {
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return held_once; });
      return;
    }
    if (held_once) return;
    held_once = true;
    held_sample = b;
    changed.notify_all();
    reached = changed.wait_for(lock, std::chrono::seconds(20), [&] { return drawn >= b + wanted_draws_; });
  }
  void commit(int32_t, int64_t b) override {
    std::lock_guard<std::mutex> lock(mutex);
    committed.push_back(b);
  }

  const int64_t wanted_draws_;
  std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  int64_t drawn = 0, held_sample = 0;
  bool held_once = false, reached = false;
  std::vector<int64_t> committed;
};

TEST(SampleRunner, OtherThreadsDrawWhileTheCallingThreadEstimates) {
  const int32_t threads = 4;
  const int64_t samples = 2000;
  // Half the slots past the held sample: the others must draw them.
  CallerHeld steps(sample_slot_count(threads, samples) / 2);
  EXPECT_EQ(run_samples(1, samples, threads, steps), samples);
  ASSERT_TRUE(steps.held_once) << "the calling thread estimated no sample";
  EXPECT_TRUE(steps.reached) << "no other thread drew while the calling thread held sample " << steps.held_sample;
  EXPECT_EQ(steps.committed, range(1, samples));
}

// A stop asked for after `stop_after` commits: nothing is committed past
// it, the samples in flight then are dropped unless a worker had begun
// them, and every worker prepared itself once, on its own thread, before
// its first sample.
class Stopping final : public SampleSteps {
 public:
  explicit Stopping(int64_t stop_after) : stop_after_(stop_after) {}
  void draw(int32_t, int64_t) override { ++drawn; }
  void estimate(int32_t, int32_t worker, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(prepared_on.count(worker), 1u) << "worker " << worker << " estimated before preparing";
    EXPECT_EQ(prepared_on[worker], std::this_thread::get_id());
    ++estimated;
  }
  void commit(int32_t, int64_t b) override { committed.push_back(b); }
  void prepare(int32_t worker) override {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(prepared_on.count(worker), 0u) << "worker " << worker << " prepared twice";
    prepared_on[worker] = std::this_thread::get_id();
  }
  bool stop_requested() override { return int64_t(committed.size()) >= stop_after_; }

  const int64_t stop_after_;
  int64_t drawn = 0, estimated = 0;
  std::vector<int64_t> committed;
  std::mutex mutex;
  std::map<int32_t, std::thread::id> prepared_on;
};

TEST(SampleRunner, AStopEndsTheRunWithinASampleAndEveryWorkerPrepares) {
  struct Case {
    int32_t threads;
    int64_t stop_after;
  } cases[] = {{1, 0}, {1, 37}, {2, 37}, {4, 0}, {4, 37}, {7, 199}, {4, 500}};
  for (const Case& c : cases) {
    Stopping steps(c.stop_after);
    const int64_t last = run_samples(1, 200, c.threads, steps);
    const int64_t expected = std::min<int64_t>(c.stop_after, 200);
    EXPECT_EQ(last, expected) << c.threads << " " << c.stop_after;
    EXPECT_EQ(steps.committed, range(1, expected)) << c.threads;
    EXPECT_LE(steps.drawn, expected + sample_slot_count(c.threads, 200)) << c.threads;
    EXPECT_LE(steps.estimated, steps.drawn) << c.threads;
    EXPECT_EQ(int32_t(steps.prepared_on.size()), c.threads) << c.threads;
  }
}

// Samples whose fit never ends by itself, as one that oscillates toward a
// limit of 2^31 passes: each estimate runs its passes until the call's run
// stop says yes. The stop ends every estimate in flight, and none of those
// cut short reaches a commit.
class Endless final : public SampleSteps {
 public:
  void draw(int32_t, int64_t) override { ++drawn; }
  void estimate(int32_t, int32_t, int64_t) override {
    while (!run_stop_requested()) ++passes;
  }
  void commit(int32_t, int64_t b) override { committed.push_back(b); }

  int64_t drawn = 0;
  std::atomic<int64_t> passes{0};
  std::vector<int64_t> committed;
};

TEST(SampleRunner, AStopInsideTheSamplesEndsThemAndCommitsNone) {
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // Past the asks of the first draws, which fill every slot before any
    // worker has begun: the stop then comes while estimates run.
    engine_testing::StoppedCall stop(sample_slot_count(threads, 65535) + 50);
    ASSERT_TRUE(stop.ready());
    Endless steps;
    EXPECT_EQ(run_samples(1, 65535, threads, steps), 0);
    EXPECT_TRUE(steps.committed.empty());
    EXPECT_LE(steps.drawn, sample_slot_count(threads, 65535));
    EXPECT_GT(steps.passes.load(), 0);
  }
}

// Steps that allocate nothing: what is counted is the runner's own.
class Idle final : public SampleSteps {
 public:
  void draw(int32_t, int64_t) override {}
  void estimate(int32_t, int32_t, int64_t) override {}
  void commit(int32_t, int64_t) override {}
};

TEST(SampleRunner, AllocatesAsOftenForTenSamplesAsForAThousand) {
  VELMORA_SKIP_UNLESS_ALLOCATIONS_COUNTED();
  for (int32_t threads : {1, 4}) {
    Idle steps;
    // Once the first threads have gone, their stacks and thread records
    // are kept for the next ones to start on.
    run_samples(1, 10, threads, steps);
    engine_testing::start_counting_allocations();
    run_samples(1, 10, threads, steps);
    const long ten = engine_testing::stop_counting_allocations();
    engine_testing::start_counting_allocations();
    run_samples(1, 1000, threads, steps);
    EXPECT_EQ(engine_testing::stop_counting_allocations(), ten) << threads;
  }
}

// The process's threads by their kernel ids.
std::set<pid_t> process_threads() {
  std::set<pid_t> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ids.insert(pid_t(std::atol(e->d_name)));
    closedir(dir);
  }
  return ids;
}

// The threads of every estimate but the calling thread's.
class ThreadsSeen final : public SampleSteps {
 public:
  void draw(int32_t, int64_t) override {}
  void estimate(int32_t, int32_t, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::this_thread::get_id() != caller) seen.insert(gettid());
  }
  void commit(int32_t, int64_t b) override { committed.push_back(b); }
  bool stop_requested() override { return int64_t(committed.size()) >= stop_after; }

  std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::set<pid_t> seen;
  std::vector<int64_t> committed;
  int64_t stop_after = 1 << 30;
};

// A call makes no thread once an earlier one has: the workers stay between
// calls, and a later call's estimates run on those threads, after a run
// that ended normally and after a stop, on as many threads or fewer.
TEST(SampleRunner, LaterCallsRunOnTheThreadsOfTheFirst) {
  ThreadsSeen first;
  ASSERT_EQ(run_samples(1, 400, 4, first), 400);
  const std::set<pid_t> kept = process_threads();
  ASSERT_GE(kept.size(), 4u) << "the workers ended with the call";
  ThreadsSeen stopped;
  stopped.stop_after = 5;
  EXPECT_EQ(run_samples(1, 400, 4, stopped), 5);
  for (int32_t threads : {4, 2, 4}) {
    ThreadsSeen later;
    ASSERT_EQ(run_samples(1, 400, threads, later), 400) << threads;
    EXPECT_EQ(later.committed, range(1, 400)) << threads;
    for (pid_t id : later.seen) EXPECT_EQ(kept.count(id), 1u) << "a new worker thread on " << threads;
    EXPECT_EQ(process_threads(), kept) << threads;
  }
}

// Two calling threads at once: the second finds the kept threads taken and
// runs on threads of its own, each call in its own order.
TEST(SampleRunner, TwoCallsAtOnceEachRunInOrder) {
  std::vector<int64_t> committed[2];
  std::thread callers[2];
  for (int k = 0; k < 2; ++k)
    callers[k] = std::thread([&committed, k] {
      Recorder r(sample_slot_count(3, 300));
      run_samples(1, 300, 3, r);
      committed[k] = r.committed;
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(committed[0], range(1, 300));
  EXPECT_EQ(committed[1], range(1, 300));
}

// A child forked after a call has none of the parent's threads: its own
// call must not wait for them.
TEST(SampleRunner, AForkedChildRunsOnThreadsOfItsOwn) {
  Idle warm;
  run_samples(1, 50, 4, warm);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(120);  // a child waiting for threads it lacks dies rather than hangs the suite
    ThreadsSeen steps;
    const bool ok = run_samples(1, 200, 4, steps) == 200 && steps.committed == range(1, 200);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child's call did not end";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST(SampleRunner, ThreadCountFromTheEnvironmentCappedBySamples) {
  struct Case {
    const char* value;  // null: unset
    int64_t samples;
    int32_t expected;   // 0: the machine's hardware threads, capped
  } cases[] = {{"1", 100, 1}, {"4", 100, 4}, {"4", 3, 3}, {"0", 100, 0},
               {"two", 100, 0}, {nullptr, 100, 0}, {"4", 0, 1}};
  const int32_t hardware = std::max(1u, std::thread::hardware_concurrency());
  for (const Case& c : cases) {
    if (c.value) setenv("VELMORA_ENGINE_THREADS", c.value, 1);
    else unsetenv("VELMORA_ENGINE_THREADS");
    const int32_t expected =
        c.expected ? c.expected : int32_t(std::max<int64_t>(1, std::min<int64_t>(hardware, c.samples)));
    EXPECT_EQ(sample_thread_count(c.samples), expected) << (c.value ? c.value : "unset");
  }
  unsetenv("VELMORA_ENGINE_THREADS");
}

}  // namespace
}  // namespace velmora::runtime
