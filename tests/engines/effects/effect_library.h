// Calls of id_effect and md_effect through the loaded modules, with every
// input placed against an unreadable guard page (a read past any buffer
// faults) and the result buffer followed by canaries.
#pragma once

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <velmora/api/effects.h>

namespace velmora::effects::testing {

inline constexpr int kCanaryElements = 8;
inline constexpr uint64_t kCanaryBits = 0x5AFEC0DE5AFEC0DEull;

// Elements that end exactly where an inaccessible page begins.
template <class T>
class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::vector<T>& values) : count_(values.size()) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = count_ * sizeof(T);
    pages_ = (bytes + page - 1) / page + 1;
    void* base = ::mmap(nullptr, pages_ * page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(base);
    ::mprotect(base_ + (pages_ - 1) * page, page, PROT_NONE);
    data_ = reinterpret_cast<T*>(base_ + (pages_ - 1) * page - bytes);
    if (count_ > 0) std::memcpy(data_, values.data(), bytes);
  }
  ~GuardedBuffer() { ::munmap(base_, pages_ * size_t(::sysconf(_SC_PAGESIZE))); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  T* data() { return data_; }
  std::vector<T> values() const { return std::vector<T>(data_, data_ + count_); }

 private:
  size_t count_ = 0, pages_ = 0;
  char* base_ = nullptr;
  T* data_ = nullptr;
};

struct Matrix {
  int32_t rows = 0, cols = 0;
  std::vector<double> v; // column-major
  double& at(int i, int j) { return v[size_t(j - 1) * rows + (i - 1)]; }
  double at(int i, int j) const { return v[size_t(j - 1) * rows + (i - 1)]; }
};

inline Matrix zeros(int rows, int cols) { return {rows, cols, std::vector<double>(size_t(rows) * cols, 0.0)}; }

// An estimate table whose column 4 holds the estimates (the other columns
// carry values no engine may use).
inline Matrix estimate_table(const std::vector<double>& estimates) {
  Matrix t = zeros(int(estimates.size()), 4);
  for (int i = 1; i <= t.rows; ++i) {
    for (int j = 1; j <= 3; ++j) t.at(i, j) = 1e9;
    t.at(i, 4) = estimates[i - 1];
  }
  return t;
}

// A bootstrap matrix rows x R from value(r, k), both 1-based.
template <class F>
inline Matrix boot_matrix(int rows, int replicates, F value) {
  Matrix b = zeros(rows, replicates);
  for (int r = 1; r <= rows; ++r)
    for (int k = 1; k <= replicates; ++k) b.at(r, k) = value(r, k);
  return b;
}

// Everything one call passes.
struct EffectCall {
  std::string request;
  int32_t paths = 0;
  double groups = 1;
  Matrix W, C, B, W_est, C_est, B_est, W_boot, C_boot, B_boot;
};

struct EffectOutcome {
  std::vector<double> out; // the result buffer after the call
  int64_t rows = 0;        // S * G
  Matrix W, C, B;          // the patterns after the call
  bool canaries_intact = true;

  double at(int64_t i, int j) const { return out[size_t(j - 1) * rows + (i - 1)]; }
  bool untouched() const {
    for (double x : out)
      if (x != 0.0 || std::signbit(x)) return false;
    return true;
  }
};

inline effect_entry_t* load_entry(const char* path, const char* symbol) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(::dlerror());
  auto* fn = reinterpret_cast<effect_entry_t*>(::dlsym(handle, symbol));
  if (fn == nullptr) throw std::runtime_error(std::string(symbol) + " not exported");
  return fn;
}
inline id_effect_fn indirect_entry() {
  static id_effect_fn fn = load_entry(EFFECTS_INDIRECT_SO, ID_EFFECT_SYMBOL);
  return fn;
}
inline md_effect_fn conditional_entry() {
  static md_effect_fn fn = load_entry(EFFECTS_CONDITIONAL_SO, MD_EFFECT_SYMBOL);
  return fn;
}

// Runs one call the way Main makes it: writable copies of the text and the
// patterns, a zero-filled result buffer of S * G * 6 doubles (or
// `out_count`).
inline EffectOutcome run_effect(effect_entry_t* entry, const EffectCall& c,
                                int64_t out_count = -1) {
  std::vector<char> text(c.request.begin(), c.request.end());
  text.push_back('\0');
  GuardedBuffer<char> request(text);
  GuardedBuffer<int32_t> request_size(std::vector<int32_t>{c.paths, 1});
  const Matrix* m[9] = {&c.W, &c.C, &c.B, &c.W_est, &c.C_est, &c.B_est,
                        &c.W_boot, &c.C_boot, &c.B_boot};
  std::vector<std::unique_ptr<GuardedBuffer<double>>> data;
  std::vector<std::unique_ptr<GuardedBuffer<int32_t>>> size;
  for (const Matrix* x : m) {
    data.push_back(std::make_unique<GuardedBuffer<double>>(x->v));
    size.push_back(std::make_unique<GuardedBuffer<int32_t>>(std::vector<int32_t>{x->rows, x->cols}));
  }
  EffectOutcome o;
  o.rows = int64_t(c.paths) * int64_t(std::isfinite(c.groups) ? c.groups : 0);
  const int64_t n = out_count >= 0 ? out_count : effect_table_count(o.rows, 1);
  std::vector<double> out(size_t(n) + kCanaryElements, 0.0);
  for (int k = 0; k < kCanaryElements; ++k) std::memcpy(&out[n + k], &kCanaryBits, 8);
  GuardedBuffer<double> out_buffer(out);
  entry(request.data(), request_size.data(), c.groups, data[0]->data(), size[0]->data(),
        data[1]->data(), size[1]->data(), data[2]->data(), size[2]->data(), data[3]->data(),
        size[3]->data(), data[4]->data(), size[4]->data(), data[5]->data(), size[5]->data(),
        data[6]->data(), size[6]->data(), data[7]->data(), size[7]->data(), data[8]->data(),
        size[8]->data(), out_buffer.data());
  out = out_buffer.values();
  for (int k = 0; k < kCanaryElements; ++k)
    o.canaries_intact = o.canaries_intact && std::memcmp(&out[n + k], &kCanaryBits, 8) == 0;
  out.resize(size_t(n));
  o.out = out;
  o.W = {c.W.rows, c.W.cols, data[0]->values()};
  o.C = {c.C.rows, c.C.cols, data[1]->values()};
  o.B = {c.B.rows, c.B.cols, data[2]->values()};
  return o;
}

// Population standard deviation, the plain two-pass way.
inline double population_sd(const std::vector<double>& x) {
  double mean = 0;
  for (double v : x) mean += v;
  mean /= double(x.size());
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / double(x.size()));
}

} // namespace velmora::effects::testing
