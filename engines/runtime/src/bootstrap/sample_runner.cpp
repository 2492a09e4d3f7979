#include "velmora/runtime/bootstrap/sample_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "bootstrap/worker_pool.h"
#include "velmora/runtime/run/stop_request.h"

namespace velmora::runtime {
namespace {

// Sample order lives in the slots: sample b sits in slot (b - first) % slots,
// so a slot is drawn again only after its previous sample was committed.
// Each side wakes the other only when it waits for what it is handed: the
// calling thread a worker only when one is idle, a worker the calling
// thread only when it finished the sample to be committed next, so that a
// short sample costs no wake-up of a thread that has nothing to do with it.
//
// Samples go out in batches of up to batch_: the calling thread draws once
// a batch's slots are free and wakes one idle worker per batch, a worker
// takes a batch at a time and reports it done at once, so that a run of
// short samples wakes a thread once per batch rather than per sample. Near
// the end of a run the batches shrink to single samples, so that no worker
// is left with a batch while the others have nothing. The calling thread
// takes single samples only.
//
// The calling thread is the last of the `threads` workers: while the sample
// to be committed next is still being estimated and a drawn sample waits
// for a worker, it estimates that one itself rather than sleep. A run then
// keeps no more threads busy than it was given, and the calling thread,
// which draws and commits every sample, is not put to sleep and woken for
// each of them.
class Runner {
 public:
  Runner(int64_t first, int64_t last, int32_t threads, SampleSteps& steps)
      : first_(first), last_(last), threads_(threads),
        batch_(sample_batch_size(threads, last - first + 1)),
        slots_(sample_slot_count(threads, last - first + 1)), own_worker_(threads - 1),
        steps_(steps), parts_(steps.shared_parts()), finished_(size_t(slots_), 0), ready_(size_t(slots_)),
        workers_(threads - 1, &Runner::work_on, this) {}

  ~Runner() { finish(); }

  // Lets the workers run out of samples and waits until each has returned
  // to the library's threads.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    closing_seen_.store(true, std::memory_order_relaxed);
    queued_.notify_all();
    workers_.join();
  }

  // Returns the last sample committed.
  int64_t run(int64_t last) {
    const int64_t committed = run_until(last);
    // Every worker prepares once, the calling thread's share included, even
    // when the run ended before it had to estimate a sample.
    prepare_own();
    return committed;
  }

  int64_t run_until(int64_t last) {
    int64_t next_draw = first_, next_commit = first_;
    while (next_commit <= last) {
      // Draws wait until a whole batch of slots is free, or the rest of the run fits.
      const int64_t free_slots = slots_ - (next_draw - next_commit);
      int64_t drawn = 0;
      if (free_slots >= batch_ || next_draw + free_slots > last) {
        while (next_draw <= last && next_draw - next_commit < slots_ && !failed_before(next_draw)) {
          if (stop_now()) {
            hand_out(drawn);
            return next_commit - 1;
          }
          const int32_t slot = slot_of(next_draw);
          if (!guarded(next_draw, [&] { steps_.draw(slot, next_draw); })) break;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_[size_t(slot)] = 0;
            ready_[(ready_first_ + ready_count_++) % ready_.size()] = {slot, next_draw};
            waiting_.store(ready_count_, std::memory_order_relaxed);
          }
          ++drawn;
          ++next_draw;
          // The first batch goes out at once, so that no worker waits for the others' draws.
          if (drawn == batch_) {
            hand_out(drawn);
            drawn = 0;
          }
        }
        hand_out(drawn);
      }
      if (next_commit == next_draw) break;
      const int32_t slot = slot_of(next_commit);
      bool draw_first = false;
      for (;;) {
        // One sample at a time: the calling thread has draws and commits to get back to.
        std::pair<int32_t, int64_t> job;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          if (finished_[size_t(slot)] != 0) break;
          // Free slots while fewer drawn samples wait than the other
          // workers take while this thread estimates one: a draw feeds
          // every worker, an estimate here only this thread, and a worker
          // that runs out spins, then sleeps, and costs a wake-up in the
          // kernel on both sides (tens of microseconds on a virtual
          // machine). Twice the threads leaves room for a slow estimate.
          const int64_t free_slots = slots_ - (next_draw - next_commit);
          if (next_draw <= last && free_slots > 0 && (free_slots >= batch_ || next_draw + free_slots > last) &&
              ready_count_ < kReadyPerThread * size_t(threads_) && !error_) {
            draw_first = true;
            break;
          }
          if (ready_count_ == 0) {
            awaited_ = slot;
            done_.wait(lock, [&] { return finished_[size_t(slot)] != 0; });
            awaited_ = -1;
            break;
          }
          take_batch(&job, 1);
        }
        // Its own work arrays are made ready when it first needs them, so
        // that the first draws reach the other workers without delay.
        prepare_own();
        estimate_batch(&job, 1, own_worker_);
      }
      if (draw_first) continue;
      if (failed_before(next_commit + 1) || stop_now()) break;
      if (!guarded(next_commit, [&] { steps_.commit(slot, next_commit); })) break;
      ++next_commit;
    }
    return next_commit - 1;
  }

  void rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  int32_t slot_of(int64_t b) const { return int32_t((b - first_) % slots_); }

  // Wakes one idle worker for each batch among the `drawn` samples just queued.
  void hand_out(int64_t drawn) {
    if (drawn == 0) return;
    int64_t wake = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ready_count_ == 0) return;
      const int64_t per = batch_now();
      wake = std::min<int64_t>(idle_, (drawn + per - 1) / per);
    }
    for (int64_t k = 0; k < wake; ++k) queued_.notify_one();
  }

  // The batch a worker takes now; the mutex is held and a sample waits.
  int64_t batch_now() const {
    const int64_t untaken = last_ - ready_[ready_first_].second + 1;
    return std::max<int64_t>(1, std::min<int64_t>(batch_, untaken / (2 * int64_t(threads_))));
  }

  // Asks the steps on the calling thread; a yes tells the workers to drop
  // what they have not begun.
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

  // The oldest drawn samples no worker has taken, a batch of them (at
  // least one, at most `limit`; fewer as the run nears its end) into
  // `jobs`; the mutex is held and a sample waits.
  int32_t take_batch(std::pair<int32_t, int64_t>* jobs, int64_t limit) {
    const int64_t n = std::min({batch_now(), int64_t(ready_count_), limit});
    for (int64_t k = 0; k < n; ++k) {
      jobs[k] = ready_[ready_first_];
      ready_first_ = (ready_first_ + 1) % ready_.size();
      --ready_count_;
    }
    waiting_.store(ready_count_, std::memory_order_relaxed);
    return int32_t(n);
  }

  // Estimates taken samples in order and marks each done as it ends, so
  // that the calling thread commits the first of a batch (and draws into
  // its slot) while the rest are estimated; samples after a failed one, or
  // taken before a stop, are only marked done.
  void estimate_batch(const std::pair<int32_t, int64_t>* jobs, int32_t n, int32_t worker) {
    for (int32_t k = 0; k < n; ++k) {
      const std::pair<int32_t, int64_t> job = jobs[k];
      if (!failed_before(job.second) && !stopping_.load(std::memory_order_relaxed))
        guarded(job.second, [&] { steps_.estimate(job.first, worker, job.second); });
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_[size_t(job.first)] = 1;
        wake = awaited_ == job.first;
      }
      if (wake) done_.notify_one();
    }
  }

  void prepare_own() {
    if (own_prepared_) return;
    own_prepared_ = true;
    run_shared_parts();
    guarded(first_, [&] { steps_.prepare(own_worker_); });
    await_shared_parts();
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

  static void work_on(void* runner, int32_t worker) { static_cast<Runner*>(runner)->work(worker); }

  void work(int32_t worker) {
    // The shared parts first, so that they are done before any worker
    // stops to prepare its own arrays.
    run_shared_parts();
    guarded(first_, [&] { steps_.prepare(worker); });
    await_shared_parts();
    std::pair<int32_t, int64_t> jobs[kMaxSampleBatch];
    for (;;) {
      spin_for_a_sample();
      int32_t taken = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        queued_.wait(lock, [&] { return closing_ || ready_count_ > 0; });
        --idle_;
        if (ready_count_ == 0) return;
        taken = take_batch(jobs, kMaxSampleBatch);
      }
      estimate_batch(jobs, taken, worker);
    }
  }

  // A worker that has just finished watches for the next draws a little
  // while before it sleeps: the calling thread often draws them within a
  // few microseconds (a commit frees their slots), and a sleeping worker
  // costs a wake-up in the kernel on both sides. The hint is read without
  // the mutex and only decides whether to look under it.
  void spin_for_a_sample() const {
    for (int32_t k = 0; k < kSpinRounds; ++k) {
      if (waiting_.load(std::memory_order_relaxed) > 0 || closing_seen_.load(std::memory_order_relaxed)) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#else
      std::this_thread::yield();
#endif
    }
  }
  // About 55 us where a PAUSE takes 27 ns (measured on the 16-core server
  // the benchmarks run on), near what a sleeping worker's wake-up costs the
  // two threads there; a few microseconds where PAUSE is short.
  static constexpr int32_t kSpinRounds = 2000;
  // Drawn samples kept waiting for a worker, per thread, before the
  // calling thread estimates one itself.
  static constexpr size_t kReadyPerThread = 2;

  const int64_t first_, last_;
  const int32_t threads_, batch_, slots_;
  const int32_t own_worker_;  // the calling thread's work arrays
  bool own_prepared_ = false;
  SampleSteps& steps_;
  const int64_t parts_;  // shared parts
  std::atomic<int64_t> next_part_{0};
  int64_t parts_done_ = 0;
  std::mutex mutex_;
  std::condition_variable queued_, done_, shared_done_;
  std::vector<char> finished_;
  // Drawn samples waiting for a worker, as a ring: no more than the slots
  // are ever in flight, so it never grows (a deque would allocate now and
  // then as the samples pass through).
  std::vector<std::pair<int32_t, int64_t>> ready_;
  size_t ready_first_ = 0, ready_count_ = 0;
  std::atomic<size_t> waiting_{0};       // ready_count_ as last written
  std::atomic<bool> closing_seen_{false};  // closing_ as last written
  int32_t idle_ = 0;     // workers waiting for a drawn sample
  int32_t awaited_ = -1; // the slot the calling thread waits for, if any
  bool closing_ = false;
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
  const int64_t committed = runner.run(last);
  // The workers finish before the first failure is handed on.
  runner.finish();
  runner.rethrow();
  return committed;
}

}  // namespace velmora::runtime
