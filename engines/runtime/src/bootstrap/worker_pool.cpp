#include "bootstrap/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::runtime::detail {
namespace {

// One call at a time holds the threads (owner); the threads sleep on `wake`
// and take each posted task once, by its generation. A thread whose index
// is past the task's count goes back to sleep.
struct Pool {
  std::mutex owner;
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> threads;
  uint64_t generation = 0;
  int32_t wanted = 0;
  int32_t running = 0;
  WorkerTeam::Task task = nullptr;
  void* context = nullptr;
  bool closing = false;
};

std::atomic<Pool*> g_pool{nullptr};
std::once_flag g_fork_handler;

// A forked child holds a copy of the pool's records but none of its
// threads, and its mutexes may have been copied while another thread held
// them: the child forgets the pool (its memory stays, untouched) and makes
// its own when it first needs one.
void forget_pool_in_child() { g_pool.store(nullptr, std::memory_order_relaxed); }

Pool* pool() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  std::call_once(g_fork_handler, [] { pthread_atfork(nullptr, nullptr, forget_pool_in_child); });
  Pool* made = new Pool;
  if (g_pool.compare_exchange_strong(p, made, std::memory_order_acq_rel)) return made;
  delete made;
  return p;
}

void serve(Pool* p, int32_t index, uint64_t seen) {
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    p->wake.wait(lock, [&] { return p->closing || p->generation != seen; });
    if (p->closing) return;
    seen = p->generation;
    if (index >= p->wanted) continue;
    const WorkerTeam::Task task = p->task;
    void* const context = p->context;
    lock.unlock();
    task(context, index);
    lock.lock();
    if (--p->running == 0) p->done.notify_all();
  }
}

// At unload or exit the threads are asked to end and joined, so that none
// runs on in code that is about to go. A call still holding them (a
// process ending under a running call) keeps them: joining would wait for
// its samples.
void close_pool() {
  Pool* p = g_pool.exchange(nullptr, std::memory_order_acq_rel);
  if (p == nullptr || !p->owner.try_lock()) return;
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->closing = true;
  }
  p->wake.notify_all();
  for (std::thread& t : p->threads) t.join();
  p->owner.unlock();
  delete p;
}

struct PoolCloser {
  ~PoolCloser() { close_pool(); }
} g_closer;

}  // namespace

struct WorkerTeam::Own {
  std::vector<std::thread> threads;
};

WorkerTeam::WorkerTeam(int32_t count, Task task, void* context) {
  if (count <= 0) {
    joined_ = true;
    return;
  }
  Pool* p = pool();
  if (p->owner.try_lock()) {
    pool_ = p;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(p->mutex);
      generation = p->generation;
    }
    // A thread the system refuses leaves the team smaller, not the call failed.
    while (p->threads.size() < size_t(count)) {
      try {
        p->threads.emplace_back(serve, p, int32_t(p->threads.size()), generation);
      } catch (...) {
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(p->mutex);
      p->wanted = std::min(count, int32_t(p->threads.size()));
      p->running = p->wanted;
      p->task = task;
      p->context = context;
      ++p->generation;
      if (p->running == 0) return;
    }
    p->wake.notify_all();
    return;
  }
  own_ = new Own;
  own_->threads.reserve(size_t(count));
  for (int32_t w = 0; w < count; ++w) {
    try {
      own_->threads.emplace_back(task, context, w);
    } catch (...) {
      break;
    }
  }
}

void WorkerTeam::join() {
  if (joined_) return;
  joined_ = true;
  if (pool_ != nullptr) {
    Pool* p = static_cast<Pool*>(pool_);
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->done.wait(lock, [&] { return p->running == 0; });
    }
    p->owner.unlock();
    return;
  }
  for (std::thread& t : own_->threads) t.join();
  delete own_;
  own_ = nullptr;
}

}  // namespace velmora::runtime::detail
