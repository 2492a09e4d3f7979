#include "velmora/runtime/bootstrap/sample_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bootstrap/worker_pool.h"
#include "velmora/runtime/run/stop_request.h"

namespace velmora::runtime {
namespace {

// The threads the system has runnable now, its own included: the fourth
// field of /proc/loadavg, "runnable/all". 0 when it cannot be read.
int64_t runnable_threads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = text;
  for (int field = 0; field < 3 && p != nullptr; ++field) {
    p = std::strchr(p, ' ');
    if (p != nullptr) ++p;
  }
  return p != nullptr ? std::strtoll(p, nullptr, 10) : 0;
}

// Sample order lives in the slots: sample b sits in slot (b - first) % slots,
// so a slot is drawn again only after its previous sample was committed.
//
// Every thread of the run, the calling thread among them, runs the same
// loop: take drawn samples, estimate them, and mark each done. The serial
// step, the draws in stream order and the commits in sample order, is
// taken by whichever thread finds it waiting and no other thread in it:
// the thread that finishes the sample to be committed next commits it and
// every finished sample after it, and a thread that finds fewer drawn
// samples waiting than twice the threads draws the next batches. No thread
// waits for one that the system has descheduled, as every thread waited
// for the calling thread when it alone drew and committed. Draws and
// commits never overlap, so the steps see them in the order of one thread.
//
// Samples go out in batches of up to batch_: a thread takes a batch at a
// time and marks each sample done as it ends, so that a run of short
// samples takes the lock once per batch rather than per sample. Near the
// end of a run the batches shrink to single samples, so that no thread is
// left with a batch while the others have nothing.
class Runner {
 public:
  Runner(int64_t first, int64_t last, int32_t threads, SampleSteps& steps)
      : first_(first), last_(last), threads_(threads),
        batch_(sample_batch_size(threads, last - first + 1)),
        slots_(sample_slot_count(threads, last - first + 1)), spin_rounds_(spin_rounds_now()),
        steps_(steps), parts_(steps.shared_parts()), finished_(size_t(slots_), 0), ready_(size_t(slots_)),
        next_draw_(first), next_commit_(first), workers_(threads - 1, &Runner::work_on, this) {}

  ~Runner() { workers_.join(); }

  // The calling thread works as the last worker until nothing is left to
  // take or draw, then waits for the others. Returns the last sample
  // committed.
  int64_t run() {
    work(threads_ - 1);
    workers_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return next_commit_ - 1;
  }

  void rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  using Job = std::pair<int32_t, int64_t>;

  int32_t slot_of(int64_t b) const { return int32_t((b - first_) % slots_); }

  static void work_on(void* runner, int32_t worker) { static_cast<Runner*>(runner)->work(worker); }

  void work(int32_t worker) {
    // The shared parts first, so that they are done before any thread
    // stops to prepare its own arrays.
    run_shared_parts();
    guarded(first_, [&] { steps_.prepare(worker); });
    await_shared_parts();
    Job jobs[kMaxSampleBatch];
    for (;;) {
      const int32_t taken = next_jobs(jobs);
      if (taken == 0) return;
      estimate_batch(jobs, taken, worker);
    }
  }

  // Drawn samples for this thread, drawing them first when the serial step
  // is free and wants draws; 0 once nothing is left to take or draw.
  int32_t next_jobs(Job* jobs) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!serial_busy_ && serial_wanted()) serial_step(lock, true);
      if (ready_count_ > 0) return take_batch(jobs, kMaxSampleBatch);
      // Nothing to take and no draw to come: the threads estimating the
      // last samples commit them.
      if (!serial_busy_ && !draws_left()) return 0;
      wait_for_progress(lock);
    }
  }

  // The serial step has work: the next sample to commit is done, or fewer
  // drawn samples wait than the threads take while one is drawn and free
  // slots can take more.
  bool serial_wanted() const { return commit_due() || draw_due(); }
  bool commit_due() const {
    return !ended_ && next_commit_ < next_draw_ && finished_[size_t(slot_of(next_commit_))] != 0;
  }
  // A failed step stops the draws at its sample: a failed draw is not
  // taken again.
  bool draws_left() const { return !ended_ && next_draw_ <= last_ && !(error_ && error_sample_ <= next_draw_); }
  bool draw_due() const {
    const int64_t free_slots = slots_ - (next_draw_ - next_commit_);
    return draws_left() && ready_count_ < kReadyPerThread * size_t(threads_) && free_slots > 0 &&
           (free_slots >= batch_ || next_draw_ + free_slots > last_);
  }

  // The commits that are due, then (with `draws`) the draws that are due,
  // one batch at a time, each step with the mutex released; the mutex is
  // held on entry and on return.
  void serial_step(std::unique_lock<std::mutex>& lock, bool draws) {
    serial_busy_ = true;
    while (!ended_) {
      if (commit_due()) {
        const int64_t b = next_commit_;
        const bool failed = error_ && error_sample_ <= b;
        lock.unlock();
        const bool done = !failed && !stop_now() && guarded(b, [&] { steps_.commit(slot_of(b), b); });
        lock.lock();
        if (!done) {
          ended_ = true;
          break;
        }
        finished_[size_t(slot_of(b))] = 0;
        ++next_commit_;
        continue;
      }
      if (!draws || !draw_due()) break;
      const int64_t free_slots = slots_ - (next_draw_ - next_commit_);
      const int64_t count = std::min<int64_t>({int64_t(batch_), free_slots, last_ - next_draw_ + 1});
      const int64_t b0 = next_draw_;
      lock.unlock();
      int64_t drawn = 0;
      bool ok = true;
      for (; drawn < count; ++drawn) {
        const int64_t b = b0 + drawn;
        if (stop_now() || !guarded(b, [&] { steps_.draw(slot_of(b), b); })) {
          ok = false;
          break;
        }
      }
      lock.lock();
      for (int64_t k = 0; k < drawn; ++k) {
        const int64_t b = b0 + k;
        finished_[size_t(slot_of(b))] = 0;
        ready_[(ready_first_ + ready_count_++) % ready_.size()] = {slot_of(b), b};
      }
      next_draw_ = b0 + drawn;
      if (!ok && stopping_.load(std::memory_order_relaxed)) ended_ = true;
      signal_progress(drawn > 0 && idle_ > 0);
      if (!ok) break;
    }
    serial_busy_ = false;
    signal_progress(idle_ > 0);
  }

  // Something another thread may wait for has changed (the mutex is held):
  // the waiters see it by the counter, and `wake` wakes them.
  void signal_progress(bool wake) {
    progress_.store(progress_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (wake) queued_.notify_all();
  }

  // Waits until the run's state changes, watching briefly before it
  // sleeps: a draw or a commit usually comes within a few microseconds,
  // and a sleeping thread costs a wake-up in the kernel on both sides.
  // The mutex is held on entry and on return.
  void wait_for_progress(std::unique_lock<std::mutex>& lock) {
    const uint64_t seen = progress_.load(std::memory_order_relaxed);
    lock.unlock();
    for (int32_t k = 0; k < spin_rounds_ && progress_.load(std::memory_order_acquire) == seen; ++k) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#else
      std::this_thread::yield();
#endif
    }
    lock.lock();
    ++idle_;
    queued_.wait(lock, [&] { return progress_.load(std::memory_order_relaxed) != seen; });
    --idle_;
  }

  // Asks the steps; a yes tells the threads to drop what they have not
  // begun. Called within the serial step only.
  bool stop_now() {
    if (!steps_.stop_requested() && !run_stop_requested()) return false;
    stopping_.store(true, std::memory_order_relaxed);
    return true;
  }

  // True when a step of a sample before b failed.
  bool failed_before(int64_t b) {
    std::lock_guard<std::mutex> lock(mutex_);
    return bool(error_) && error_sample_ < b;
  }

  // Runs one step of sample b; a failure is kept when it is the earliest
  // sample's, so that every sample before it is still committed.
  template <class Step>
  bool guarded(int64_t b, Step step) {
    try {
      step();
      return true;
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_ || b < error_sample_) {
        error_ = std::current_exception();
        error_sample_ = b;
      }
      return false;
    }
  }

  // The batch a thread takes now; the mutex is held and a sample waits.
  int64_t batch_now() const {
    const int64_t untaken = last_ - ready_[ready_first_].second + 1;
    return std::max<int64_t>(1, std::min<int64_t>(batch_, untaken / (2 * int64_t(threads_))));
  }

  // The oldest drawn samples no thread has taken, a batch of them (at
  // least one, at most `limit`; fewer as the run nears its end) into
  // `jobs`; the mutex is held and a sample waits.
  int32_t take_batch(Job* jobs, int64_t limit) {
    const int64_t n = std::min({batch_now(), int64_t(ready_count_), limit});
    for (int64_t k = 0; k < n; ++k) {
      jobs[k] = ready_[ready_first_];
      ready_first_ = (ready_first_ + 1) % ready_.size();
      --ready_count_;
    }
    return int32_t(n);
  }

  // Estimates taken samples in order and marks each done as it ends; the
  // thread that finishes the sample to be committed next commits it (and
  // draws the next batches when they are due) unless another thread is in
  // the serial step, which then sees it done. Samples after a failed one,
  // or taken after a stop, are only marked done.
  void estimate_batch(const Job* jobs, int32_t n, int32_t worker) {
    for (int32_t k = 0; k < n; ++k) {
      const Job job = jobs[k];
      if (!failed_before(job.second) && !stopping_.load(std::memory_order_relaxed))
        guarded(job.second, [&] { steps_.estimate(job.first, worker, job.second); });
      std::unique_lock<std::mutex> lock(mutex_);
      finished_[size_t(job.first)] = 1;
      // The rest of a batch waits while this thread draws for the others:
      // only a commit is taken up between its samples.
      const bool last = k + 1 == n;
      if (!serial_busy_ && (last ? serial_wanted() : commit_due())) serial_step(lock, last);
    }
  }

  // Takes the shared parts no thread has taken yet, one at a time. A part
  // that fails counts as done: its failure ends the run.
  void run_shared_parts() {
    for (;;) {
      const int64_t k = next_part_.fetch_add(1, std::memory_order_relaxed);
      if (k >= parts_) return;
      guarded(first_, [&] { steps_.shared_part(k); });
      bool last = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        last = ++parts_done_ == parts_;
      }
      if (last) shared_done_.notify_all();
    }
  }

  // Every part taken is being run by a thread that started it, so the wait
  // ends; the mutex hands their writes to the waiting thread.
  void await_shared_parts() {
    std::unique_lock<std::mutex> lock(mutex_);
    shared_done_.wait(lock, [&] { return parts_done_ >= parts_; });
  }

  // PAUSE rounds a thread watches before it sleeps: about 55 us where a
  // PAUSE takes 27 ns (measured on the 16-core server the benchmarks run
  // on), near what a sleeping thread's wake-up costs the two threads
  // there. When the machine has more runnable threads than cores, a
  // spinning thread takes a core that a thread with work could use, so it
  // watches an eighth of that.
  static int32_t spin_rounds_now() {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t runnable = runnable_threads();
    return runnable > cores ? kSpinRounds / 8 : kSpinRounds;
  }
  static constexpr int32_t kSpinRounds = 2000;
  // Drawn samples kept waiting for a thread, per thread: room for a slow
  // draw while every thread takes one.
  static constexpr size_t kReadyPerThread = 2;

  const int64_t first_, last_;
  const int32_t threads_, batch_, slots_;
  const int32_t spin_rounds_;
  SampleSteps& steps_;
  const int64_t parts_;  // shared parts
  std::atomic<int64_t> next_part_{0};
  int64_t parts_done_ = 0;
  std::mutex mutex_;
  std::condition_variable queued_, shared_done_;
  std::vector<char> finished_;
  // Drawn samples waiting for a thread, as a ring: no more than the slots
  // are ever in flight, so it never grows (a deque would allocate now and
  // then as the samples pass through).
  std::vector<Job> ready_;
  size_t ready_first_ = 0, ready_count_ = 0;
  int64_t next_draw_, next_commit_;
  bool serial_busy_ = false;  // a thread is in the serial step
  bool ended_ = false;        // a stop or a failure: nothing more is drawn or committed
  int32_t idle_ = 0;          // threads asleep in wait_for_progress
  // Bumped under the mutex at every change a waiting thread may need.
  std::atomic<uint64_t> progress_{0};
  std::atomic<bool> stopping_{false};
  std::exception_ptr error_;
  int64_t error_sample_ = 0;
  // Last, so that the workers start once the rest is made.
  detail::WorkerTeam workers_;
};

}  // namespace

int32_t sample_thread_count(int64_t samples) {
  int64_t threads = std::thread::hardware_concurrency();
  if (const char* text = std::getenv("VELMORA_ENGINE_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1) threads = value;
  }
  if (threads > samples) threads = samples;
  if (threads > 1024) threads = 1024;
  return threads < 1 ? 1 : int32_t(threads);
}

int32_t sample_batch_size(int32_t threads, int64_t samples) {
  // Batches only where each thread has many samples: with few, a batch
  // would leave threads idle, and the wake-ups are few anyway.
  if (threads <= 1) return 1;
  const int64_t batch = samples / (16 * int64_t(threads));
  return int32_t(std::clamp<int64_t>(batch, 1, kMaxSampleBatch));
}

int32_t sample_slot_count(int32_t threads, int64_t samples) {
  // Eight batches' slots for every thread and one more: while a worker
  // estimates one batch, the calling thread draws the next into free slots,
  // so that the workers do not all finish a round and then wait for the
  // draws of the next; and a slow sample (more iterations than its
  // neighbours, or a worker the system left without a processor for a
  // millisecond) holds back its commit while the other workers go on with
  // later samples. With two batches a thread, eight threads filled the
  // window within a millisecond behind such a sample and then slept, and
  // every wake-up cost tens of microseconds on both sides. A slot holds
  // only what is the sample's own (where its uniforms begin in the stream,
  // its values); the work arrays belong to the workers, so the slots cost
  // little memory.
  return threads <= 1 ? 1 : threads * (8 * sample_batch_size(threads, samples) + 1);
}

int64_t run_samples(int64_t first, int64_t last, int32_t threads, SampleSteps& steps) {
  if (last < first) return first - 1;
  if (threads <= 1) {
    for (int64_t k = 0, parts = steps.shared_parts(); k < parts; ++k) steps.shared_part(k);
    steps.prepare(0);
    for (int64_t b = first; b <= last; ++b) {
      if (steps.stop_requested()) return b - 1;
      steps.draw(0, b);
      steps.estimate(0, 0, b);
      // A stop seen inside the estimate cut it short: it is not committed.
      if (run_stop_requested()) return b - 1;
      steps.commit(0, b);
    }
    return last;
  }
  Runner runner(first, last, threads, steps);
  // The workers finish before the first failure is handed on.
  const int64_t committed = runner.run();
  runner.rethrow();
  return committed;
}

}  // namespace velmora::runtime
