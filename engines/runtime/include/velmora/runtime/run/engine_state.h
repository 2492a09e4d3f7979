// The process-wide state of one engine library: the NaN for undefined
// results, the random stream of the bootstrap draws, the table of open output
// files and the clock. It lives in the static runtime, which every engine
// links privately, so two engines loaded together never share it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Quiet NaN with the bit pattern 0xFFF8000000000000.
inline constexpr uint64_t kNanBits = 0xFFF8000000000000ull;

inline constexpr int kMtWords = 624;
inline constexpr int kFileSlots = 20;
inline constexpr int kFirstFileId = 3; // ids 3..22 name slots 0..19

// A sample loop's serial step rewrites the stream's words at every
// draw while the workers read the NaN and the kernels' width: the words
// keep cache lines of their own, so that no worker's read misses on them.
inline constexpr size_t kCacheLine = 64;

struct alignas(kCacheLine) RandomState {
  uint32_t mt[kMtWords] = {};
  uint32_t index = kMtWords; // words of the current block already used
};

struct FileTable {
  std::FILE* streams[kFileSlots] = {}; // null = slot free
  bool autoflush[kFileSlots] = {};
};

struct EngineState {
  bool initialized = false;
  double nan_value = std::bit_cast<double>(kNanBits); // valid even before initialize_engine
  RandomState random;
  alignas(kCacheLine) FileTable files;
  bool clock_frequency_known = false;
  double clock_frequency = 0.0;
  bool timer_started = false;
  double timer_start_seconds = 0.0;
  double timer_start_nanoseconds = 0.0;
};

// This library's one state (static storage, never freed).
EngineState& engine_state();

// The NaN every routine stores for an undefined result.
double nan_value();

// Sets the state up; the entry point calls it whenever `initialized` is
// false, so it runs once per load and never reseeds a running stream.
void initialize_engine();

// Next tempered MT19937 word (seed 5489).
uint32_t random_word();

// One uniform double in (0, 1) with 53-bit resolution from two words;
// an exact 0 is redrawn.
double uniform_draw();

// out[0 .. count-1] := the next count uniform draws (nothing for count < 1).
void uniform_values(int64_t count, double* out);

// The same from a copy of the stream (engine_state().random as it stood):
// the copy goes on exactly as the stream did, so a worker forms a sample's
// uniforms from the copy its draw made while the stream went on.
void uniform_values_from(RandomState& r, int64_t count, double* out);

// Moves the stream on by the `count` uniform draws uniform_values(count, ...)
// would take, forming none: each pair of words is tempered only to find the
// zeros the stream draws again.
void skip_uniforms(int64_t count);

// out becomes a 1-D vector of trunc(n) uniform draws; trunc(n) < 1 gives an
// empty vector and draws nothing.
void uniform_column(double n, DynArrayF64* out);

// The draws uniform_column(n, ...) takes from the stream.
int64_t uniform_count(double n);

// A file whose new text replaces what it held, opened for writing as mode
// "wb" opens it but without emptying it first; end_at_written then cuts it at
// the text written so far, so that it holds that text alone. Emptying a file
// frees its blocks, and on a file system that discards freed blocks at once
// every rewrite of a progress or report file waits for the disk; cut back to
// a shorter text, the file keeps its first block. Null when the open fails.
std::FILE* open_rewritten(const char* path);
// Flushes f and cuts its file at the position written to: 0, or -1.
int end_at_written(std::FILE* f);

// Opens the named file as open_rewritten does in the lowest free slot: id
// 3..22, or -1 when the table is full or the open fails. close_file_id cuts
// it at the text written.
int8_t open_file_id(const DynArrayChar* name);
int8_t open_file_id(std::string_view name);

// Ends the flush after every piece for a slot whose file nobody reads
// before it is closed (a report): its text then reaches the file a buffer
// at a time and the rest at close_file_id, not in a write per piece.
void hold_file_id_text(double id);

// Stream and flush flag of an id: 0..2 are the standard streams, 3..22 the
// slots; any other id gives a null stream.
void file_id_stream(double id, std::FILE** stream, bool* autoflush);

// Closes a slot id: 0 on success, -1 for a standard stream, a free slot or a
// bad id.
int32_t close_file_id(double id);

// Current reading of the monotonic counter as whole seconds plus nanoseconds.
void monotonic_clock(double* seconds, double* nanoseconds);
void timer_start();
// Seconds since the last timer_start.
double timer_elapsed();

} // namespace velmora::runtime
