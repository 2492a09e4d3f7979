// The threads the sample runner's workers run on, kept from call to call.
//
// A library starts its threads when a call first needs them and keeps them
// asleep between calls, so that a call neither makes nor ends a thread.
// Every engine library links its own copy of the runtime, so each has its
// own threads and shares none with another. The threads end when the
// library is unloaded or the process exits; a child forked from a process
// that had them starts afresh with none (the parent's are not in it).
// A call made while another call of the same library holds the threads (a
// second calling thread) gets threads of its own for that call.
#pragma once

#include <cstdint>

namespace velmora::runtime::detail {

class WorkerTeam {
 public:
  using Task = void (*)(void* context, int32_t worker);

  // Runs task(context, w) for w = 0..count-1, each on a thread of its own,
  // until join(). Fewer run when the system refuses more threads: the
  // caller's work must not depend on every worker taking part.
  WorkerTeam(int32_t count, Task task, void* context);
  ~WorkerTeam() { join(); }
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  // Waits until every started task has returned.
  void join();

 private:
  struct Own;
  void* pool_ = nullptr;  // the library's threads, while this team holds them
  bool joined_ = false;
  Own* own_ = nullptr;    // threads of this call alone when the pool is taken
};

}  // namespace velmora::runtime::detail
