#include "velmora/runtime/run/engine_state.h"

#include "velmora/runtime/linalg/simd_width.h"
#include "linalg/wide_kernels.h"

#include <bit>
#include <cmath>
#include <ctime>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {
namespace {

constinit EngineState g_state{};

void seed(RandomState& r, uint32_t value) {
  r.mt[0] = value;
  for (uint32_t i = 1; i < kMtWords; ++i)
    r.mt[i] = 1812433253u * (r.mt[i - 1] ^ (r.mt[i - 1] >> 30)) + i;
  r.index = kMtWords;
}

// The words in order k = 0 .. 623, each from words k + 1 and k + 397
// around the block, in place: the three runs below are the ranges where
// neither index wraps, where k + 397 does, and the last word, so that the
// draw in a sample loop's serial step spends no division per word.
void twist(RandomState& r) {
  constexpr int n = kMtWords, m = 397;
  uint32_t* mt = r.mt;
  auto next = [](uint32_t word, uint32_t following, uint32_t far) {
    const uint32_t y = (word & 0x80000000u) | (following & 0x7fffffffu);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
  };
  // Sixteen or eight words at a time where the processor has the width:
  // the serial step twists the stream of every sample.
  const SimdWidth width = simd_width();
  auto twist_wide = [&](int from, int to, int far) {
    if (width == SimdWidth::avx512) from = wide::twist_words_avx512(mt, from, to, far);
    return width != SimdWidth::sse2 ? wide::twist_words_avx2(mt, from, to, far) : from;
  };
  int k = twist_wide(0, n - m, m);
#if defined(__SSE2__)
  // Four words at a time, the same integer steps: word k reads words k + 1
  // (not yet rewritten) and k + 397 (old in the first run) or k - 227
  // (rewritten already in the second), so four neighbours never read one
  // another's new value.
  const __m128i upper = _mm_set1_epi32(int32_t(0x80000000u)), lower = _mm_set1_epi32(0x7fffffff);
  const __m128i matrix = _mm_set1_epi32(int32_t(0x9908b0dfu));
  auto next4 = [&](int at, const uint32_t* far) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mt + at));
    const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mt + at + 1));
    const __m128i y = _mm_or_si128(_mm_and_si128(word, upper), _mm_and_si128(following, lower));
    const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);
    __m128i r = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(far)), _mm_srli_epi32(y, 1));
    r = _mm_xor_si128(r, _mm_and_si128(odd, matrix));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mt + at), r);
  };
  for (; k + 4 <= n - m; k += 4) next4(k, mt + k + m);
#endif
  for (; k < n - m; ++k) mt[k] = next(mt[k], mt[k + 1], mt[k + m]);
  k = twist_wide(k, n - 1, m - n);
#if defined(__SSE2__)
  for (; k + 4 < n - 1; k += 4) next4(k, mt + k + m - n);
#endif
  for (; k < n - 1; ++k) mt[k] = next(mt[k], mt[k + 1], mt[k + m - n]);
  mt[n - 1] = next(mt[n - 1], mt[0], mt[m - 1]);
}

// Rounds half away from zero to an 8-bit id; false when the id is not a
// whole number in -128..127.
bool whole_id(double id, int* k) {
  const double r = std::round(id);
  if (!(r >= -128.0 && r <= 127.0) || r != id) return false;
  *k = static_cast<int>(r);
  return true;
}

} // namespace

EngineState& engine_state() { return g_state; }

double nan_value() { return g_state.nan_value; }

void initialize_engine() {
  g_state.nan_value = std::bit_cast<double>(kNanBits);
  g_state.clock_frequency_known = false;
  g_state.timer_started = false;
  seed(g_state.random, 5489u);
  for (int k = 0; k < kFileSlots; ++k) {
    g_state.files.streams[k] = nullptr;
    g_state.files.autoflush[k] = false;
  }
  g_state.initialized = true;
}

namespace {

// One word of the stream, and one uniform from two words; inline here so
// that a column of uniforms keeps the stream's position in a register.
inline uint32_t tempered(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

inline uint32_t next_word(RandomState& r) {
  if (++r.index >= kMtWords + 1) {
    twist(r);
    r.index = 1;
  }
  return tempered(r.mt[r.index - 1]);
}

#if defined(__SSE2__)
// Two pairs of words at w tempered, each word shifted down to the bits its
// uniform keeps: 27 of a pair's first word, 26 of its second.
inline __m128i kept_tempered_bits(const uint32_t* w) {
  const __m128i b1 = _mm_set1_epi32(int32_t(0x9d2c5680u)), b2 = _mm_set1_epi32(int32_t(0xefc60000u));
  const __m128i first_word = _mm_set_epi32(0, -1, 0, -1);
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
  y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), b1));
  y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), b2));
  y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(y, 5), first_word),
                      _mm_andnot_si128(first_word, _mm_srli_epi32(y, 6)));
}
#endif

// Two words (high 27 bits, then 26) as a uniform on a grid of 2^-53;
// exact, so it is the same however it is formed.
inline double uniform_of(uint32_t first, uint32_t second) {
  const int32_t a = int32_t(first >> 5), b = int32_t(second >> 6);
  return (double(a) * 67108864.0 + double(b)) * 1.1102230246251565e-16;
}

inline double next_uniform(RandomState& r) {
  for (;;) {
    const uint32_t first = next_word(r);
    const double u = uniform_of(first, next_word(r));
    if (u != 0.0) return u;
  }
}

} // namespace

uint32_t random_word() { return next_word(g_state.random); }

double uniform_draw() { return next_uniform(g_state.random); }

void uniform_values(int64_t count, double* out) { uniform_values_from(g_state.random, count, out); }

void uniform_values_from(RandomState& r, int64_t count, double* out) {
  int64_t k = 0;
  while (k < count) {
    // The whole pairs of words left in the block, without a check per word;
    // a word left over, a new block or a 0 (which is drawn again) take
    // next_uniform.
    const int64_t left = (int64_t(kMtWords) - int64_t(r.index)) / 2;
    const int64_t pairs = left < count - k ? left : count - k;
    if (pairs <= 0) {
      out[k++] = next_uniform(r);
      continue;
    }
    const uint32_t* w = r.mt + r.index;
    // The serial step draws every sample: eight words at a time where
    // the processor has the width.
    int64_t p = simd_width() != SimdWidth::sse2 ? wide::uniforms_of_words_avx2(w, pairs, out + k) : 0;
#if defined(__SSE2__)
    // Two pairs at a time in the lanes: the same integer steps, and the
    // exact conversion.
    const __m128d high = _mm_set1_pd(67108864.0), grid = _mm_set1_pd(1.1102230246251565e-16);
    for (; p + 2 <= pairs; p += 2) {
      const __m128i y = kept_tempered_bits(w + 2 * p);
      const __m128i ab = _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 1, 2, 0));  // a0 a1 b0 b1
      const __m128d a = _mm_cvtepi32_pd(ab), b = _mm_cvtepi32_pd(_mm_unpackhi_epi64(ab, ab));
      _mm_storeu_pd(out + k + p, _mm_mul_pd(_mm_add_pd(_mm_mul_pd(a, high), b), grid));
    }
#endif
    for (; p < pairs; ++p) out[k + p] = uniform_of(tempered(w[2 * p]), tempered(w[2 * p + 1]));
    int64_t taken = 0;
    while (taken < pairs && out[k + taken] != 0.0) ++taken;
    r.index += uint32_t(2 * taken);
    k += taken;
    if (taken < pairs) {
      r.index += 2;
      out[k++] = next_uniform(r);
    }
  }
}

namespace {

// The first of `pairs` word pairs at w whose uniform is 0 (both kept parts
// zero), or `pairs` when none is.
int64_t first_zero_pair(const uint32_t* w, int64_t pairs) {
  const SimdWidth width = simd_width();
  int64_t p = width == SimdWidth::avx512 ? wide::nonzero_word_pairs_avx512(w, pairs) : 0;
  if (width != SimdWidth::sse2) p += wide::nonzero_word_pairs_avx2(w + 2 * p, pairs - p);
#if defined(__SSE2__)
  for (; p + 2 <= pairs; p += 2) {
    const __m128i y = kept_tempered_bits(w + 2 * p);
    const int zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(y, _mm_setzero_si128())));
    // A pair is zero where both of its words are.
    if ((zero & (zero >> 1) & 0x5) != 0) break;
  }
#endif
  for (; p < pairs; ++p)
    if (uniform_of(tempered(w[2 * p]), tempered(w[2 * p + 1])) == 0.0) return p;
  return p;
}

}  // namespace

void skip_uniforms(int64_t count) {
  RandomState& r = g_state.random;
  int64_t k = 0;
  // The steps of uniform_values_from, without its stores.
  while (k < count) {
    const int64_t left = (int64_t(kMtWords) - int64_t(r.index)) / 2;
    const int64_t pairs = left < count - k ? left : count - k;
    if (pairs <= 0) {
      next_uniform(r);
      ++k;
      continue;
    }
    const int64_t taken = first_zero_pair(r.mt + r.index, pairs);
    r.index += uint32_t(2 * taken);
    k += taken;
    if (taken < pairs) {
      r.index += 2;
      next_uniform(r);
      ++k;
    }
  }
}

int64_t uniform_count(double n) {
  const double t = std::trunc(n);
  return t >= 1.0 ? static_cast<int64_t>(t > 2147483647.0 ? 2147483648.0 : t) : 0;
}

void uniform_column(double n, DynArrayF64* out) {
  const int64_t count = uniform_count(n);
  resize_dims(out, {count});
  uniform_values(count, out->data);
}

std::FILE* open_rewritten(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

int end_at_written(std::FILE* f) {
  if (std::fflush(f) != 0) return -1;
  const off_t at = ::ftello(f);
  // A stream that is no regular file (a pipe, a device) has nothing to cut.
  if (at < 0) return errno == ESPIPE ? 0 : -1;
  // A rewrite as long as the text before (a progress line, most reports)
  // leaves nothing to cut: the file system's truncation, which costs more
  // than the rest of the rewrite, is left out.
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == at) return 0;
  return ::ftruncate(::fileno(f), at) == 0 || errno == EINVAL ? 0 : -1;
}

int8_t open_file_id(std::string_view name) {
  int slot = 0;
  while (slot < kFileSlots && g_state.files.streams[slot] != nullptr) ++slot;
  if (slot == kFileSlots) return -1;
  const std::string path(name);
  std::FILE* f = open_rewritten(path.c_str());
  if (f == nullptr) return -1;
  g_state.files.streams[slot] = f;
  g_state.files.autoflush[slot] = true;
  return static_cast<int8_t>(slot + kFirstFileId);
}

int8_t open_file_id(const DynArrayChar* name) {
  const int64_t n = name->num_dimensions >= 2 ? int64_t(name->size[0]) * name->size[1]
                                              : element_count(name);
  return open_file_id(std::string_view(name->data, n > 0 ? static_cast<size_t>(n) : 0));
}

void hold_file_id_text(double id) {
  int k = 0;
  if (!whole_id(id, &k) || k < kFirstFileId || k >= kFirstFileId + kFileSlots) return;
  if (g_state.files.streams[k - kFirstFileId] != nullptr) g_state.files.autoflush[k - kFirstFileId] = false;
}

void file_id_stream(double id, std::FILE** stream, bool* autoflush) {
  int k = 0;
  *stream = nullptr;
  *autoflush = true;
  if (!whole_id(id, &k) || k < 0 || k >= kFirstFileId + kFileSlots) return;
  if (k == 0) *stream = stdin;
  else if (k == 1) *stream = stdout;
  else if (k == 2) *stream = stderr;
  else {
    *stream = g_state.files.streams[k - kFirstFileId];
    *autoflush = g_state.files.autoflush[k - kFirstFileId];
  }
}

int32_t close_file_id(double id) {
  int k = 0;
  if (!whole_id(id, &k) || k < kFirstFileId || k >= kFirstFileId + kFileSlots) return -1;
  const int slot = k - kFirstFileId;
  if (g_state.files.streams[slot] == nullptr) return -1;
  const bool cut = end_at_written(g_state.files.streams[slot]) == 0;
  if (std::fclose(g_state.files.streams[slot]) != 0 || !cut) {
    // fclose releases the stream even when it fails: keeping it would
    // leave a dangling handle in the slot.
    g_state.files.streams[slot] = nullptr;
    g_state.files.autoflush[slot] = true;
    return -1;
  }
  g_state.files.streams[slot] = nullptr;
  g_state.files.autoflush[slot] = true;
  return 0;
}

void monotonic_clock(double* seconds, double* nanoseconds) {
  // The counter is CLOCK_MONOTONIC: a fixed 1e9 counts per second, already
  // split into whole seconds and nanoseconds, so no precision is lost to a
  // single double count after long uptimes.
  if (!g_state.clock_frequency_known) {
    g_state.clock_frequency = 1e9;
    g_state.clock_frequency_known = true;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *seconds = static_cast<double>(ts.tv_sec);
  *nanoseconds = static_cast<double>(ts.tv_nsec);
}

void timer_start() {
  monotonic_clock(&g_state.timer_start_seconds, &g_state.timer_start_nanoseconds);
  g_state.timer_started = true;
}

double timer_elapsed() {
  double s = 0.0, ns = 0.0;
  monotonic_clock(&s, &ns);
  return (ns - g_state.timer_start_nanoseconds) / 1e9 + (s - g_state.timer_start_seconds);
}

} // namespace velmora::runtime
