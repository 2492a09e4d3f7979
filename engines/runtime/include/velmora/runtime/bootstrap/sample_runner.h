// Bootstrap samples on several threads with the results of one thread.
//
// A loop hands the runner three steps per sample b = first..last:
//   draw      in sample order: everything that reads the engine's random
//             stream (or other shared state) fills the sample's slot, so
//             the stream is consumed exactly as by a plain loop and a later
//             call continues it exactly so;
//   estimate  on any thread: the estimation and per-sample statistics of
//             the slot's sample, from what the slot holds and the worker's
//             own work arrays, writing nothing another sample writes;
//   commit    in sample order: the slot's results into row b of the
//             series, progress text and the like.
// Draws and commits are the run's serial step: whichever thread finds one
// due takes it (the thread that finishes the sample to be committed next
// commits it; a thread that finds too few drawn samples waiting draws the
// next), never two threads at once and never a draw beside a commit, so
// the steps see them as one thread would, but not always on the calling
// thread. The calling thread is one of the workers, as the last of them.
// A slot holds one sample from its draw to its commit; slot s serves the
// samples first + s, first + s + slots, ..., so the slots in flight are
// bounded. A worker takes a few drawn samples at a time when the run has
// many, estimates them one after another and marks each done as it ends;
// each sample is still drawn, estimated and committed alone, so the
// results do not depend on the batches. A worker's work arrays are used by
// that worker alone and keep their blocks from sample to sample; the large
// ones belong there rather than in a slot, since there are fewer workers
// than slots.
//
// With one thread the three steps run one after another on the calling
// thread and no thread is started. With more, the other workers run on
// threads the library keeps from call to call (bootstrap/worker_pool.h), so
// a call neither makes nor ends a thread once the library has made them.
//
// Work that every estimate reads and no draw or commit does (the run's data
// laid out for the draws) comes in shared_parts() parts: each is run once
// (shared_part), by whichever thread takes it first; no estimate begins
// before every part is done. With one thread the parts run in order before
// the first draw.
//
// Before its first sample each worker prepares its work arrays (prepare), so
// that a worker's first sample costs what its later ones do and the first
// touch of its memory happens on its own thread, all workers at once. The
// runner asks stop_requested() before every draw and every commit, within
// the serial step, and the call's run stop (stop_request.h) with it; once
// either says yes nothing more is drawn or committed, and drawn samples that
// no worker has begun are dropped. An estimate whose loops saw the run stop
// ends early and is never committed.
#pragma once

#include <cstdint>

namespace velmora::runtime {

class SampleSteps {
 public:
  virtual ~SampleSteps() = default;
  virtual void draw(int32_t slot, int64_t b) = 0;
  virtual void estimate(int32_t slot, int32_t worker, int64_t b) = 0;
  virtual void commit(int32_t slot, int64_t b) = 0;
  virtual void prepare(int32_t /*worker*/) {}
  virtual int64_t shared_parts() { return 0; }
  virtual void shared_part(int64_t /*part*/) {}
  virtual bool stop_requested() { return false; }
};

// Threads a run of `samples` bootstrap samples uses: the environment
// variable VELMORA_ENGINE_THREADS when it holds a whole number of at least 1,
// the machine's hardware threads otherwise; never more than `samples`, never
// fewer than 1. Read at a run's set-up.
int32_t sample_thread_count(int64_t samples);

// Largest number of samples a worker takes at a time.
inline constexpr int32_t kMaxSampleBatch = 4;

// Samples a worker takes at a time in a run of `samples` on `threads`
// threads, at most: 1 on one thread, up to kMaxSampleBatch when every
// thread has many samples.
int32_t sample_batch_size(int32_t threads, int64_t samples);

// Slots a run of `samples` on `threads` threads keeps in flight (1 for one
// thread).
int32_t sample_slot_count(int32_t threads, int64_t samples);

// Runs samples first..last (nothing when last < first) on `threads` threads
// with sample_slot_count(threads, last - first + 1) slots and `threads`
// worker scratches; draws and commits in sample order, one at a time.
// A step that throws ends the run: every sample before the failed one is
// still committed, none after it, and the failure is rethrown on the
// calling thread once the workers have stopped. Returns the last sample
// committed (first - 1 when none was): below `last` only after a stop.
int64_t run_samples(int64_t first, int64_t last, int32_t threads, SampleSteps& steps);

}  // namespace velmora::runtime
