// The output buffers of one engine call, allocated from the engine's shape
// functions in the interface header, zero-filled as the caller fills them
// and followed by canary elements that no engine may touch.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <velmora/api/vorn_mg_shapes.h>

namespace velmora::engine_testing {

inline constexpr int kCanaryElements = 8;
inline constexpr uint64_t kCanaryBits = 0x5AFEC0DE5AFEC0DEull;

// An engine's three buffer lists: their lengths and shape functions.
template <class Counts>
struct EngineShapes {
  int ini_outputs, table_outputs, etc_outputs;
  api::BufferShape (*ini)(const Counts&, int);
  api::BufferShape (*table)(const Counts&, int);
  api::BufferShape (*etc)(const Counts&, int);
};

template <class Counts>
class EngineBuffers {
 public:
  EngineBuffers(const Counts& k, const EngineShapes<Counts>& shapes) : counts_(k), shapes_(shapes) {
    for (int e = 0; e < shapes.ini_outputs; ++e) ini_.push_back(make(shapes.ini(k, e)));
    // Element 0 holds 32-bit integers, the observed sample's flag and one
    // per bootstrap sample: its canary starts right behind them.
    flags_ = shapes.ini(k, 0).count();
    converged_.assign(size_t(flags_) + kCanaryElements, int32_t(kCanaryBits));
    std::fill(converged_.begin(), converged_.begin() + flags_, 0);
    for (int e = 0; e < shapes.table_outputs; ++e) table_.push_back(make(shapes.table(k, e)));
    for (int e = 0; e < shapes.etc_outputs; ++e) etc_.push_back(make(shapes.etc(k, e)));
  }

  int32_t* converged() { return converged_.data(); }
  // The bootstrap samples' flags, behind the observed sample's.
  std::vector<int32_t> sample_flags() const {
    return {converged_.begin() + 1, converged_.begin() + flags_};
  }
  double* ini(int e) { return ini_[e].data(); }
  double* table(int e) { return table_[e].data(); }
  double* etc(int e) { return etc_[e].data(); }
  int64_t ini_count(int e) const { return shapes_.ini(counts_, e).count(); }
  int64_t table_count(int e) const { return shapes_.table(counts_, e).count(); }
  int64_t etc_count(int e) const { return shapes_.etc(counts_, e).count(); }

  // Names of the buffers whose canary was overwritten; empty when none.
  std::vector<std::string> damaged() const {
    std::vector<std::string> out;
    for (int64_t k = flags_; k < flags_ + kCanaryElements; ++k)
      if (converged_[size_t(k)] != int32_t(kCanaryBits)) {
        out.push_back("IniOutputs 0");
        break;
      }
    check(ini_, "IniOutputs ", &out);
    check(table_, "TableOutputs ", &out);
    check(etc_, "EtcOutputs ", &out);
    return out;
  }

  // True when every element of the buffer is still the caller's zero.
  static bool untouched(const double* p, int64_t n) {
    for (int64_t k = 0; k < n; ++k)
      if (p[k] != 0 || std::signbit(p[k])) return false;
    return true;
  }

 private:
  // Doubles of the shape, then the canary.
  static std::vector<double> make(const api::BufferShape& s) {
    std::vector<double> v(static_cast<size_t>(s.count()) + kCanaryElements, 0.0);
    for (int k = 0; k < kCanaryElements; ++k)
      std::memcpy(&v[v.size() - kCanaryElements + k], &kCanaryBits, sizeof kCanaryBits);
    return v;
  }
  static void check(const std::vector<std::vector<double>>& list, const char* label,
                    std::vector<std::string>* out) {
    for (size_t e = 0; e < list.size(); ++e) {
      const auto& v = list[e];
      for (int k = 0; k < kCanaryElements; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &v[v.size() - kCanaryElements + k], sizeof bits);
        if (bits != kCanaryBits) {
          out->push_back(label + std::to_string(e));
          break;
        }
      }
    }
  }

  Counts counts_;
  EngineShapes<Counts> shapes_;
  std::vector<std::vector<double>> ini_, table_, etc_;  // ini_[0] unused
  std::vector<int32_t> converged_;
  int64_t flags_ = 1;
};

// The buffers of one engine whose shapes are fixed at compile time, so that
// a call needs only the counts.
template <class Counts, const EngineShapes<Counts>& Shapes>
class ShapedBuffers : public EngineBuffers<Counts> {
 public:
  explicit ShapedBuffers(const Counts& k) : EngineBuffers<Counts>(k, Shapes) {}
};

namespace detail {
template <class Fn, class Counts, size_t... I, size_t... T, size_t... E, class... In>
int32_t call_entry(Fn fn, EngineBuffers<Counts>& b, std::index_sequence<I...>,
                   std::index_sequence<T...>, std::index_sequence<E...>, In... in) {
  return fn(in..., b.converged(), b.ini(int(I) + 1)..., b.table(int(T))..., b.etc(int(E))...);
}
}  // namespace detail

// Calls an entry point with its inputs, then the buffers in the order every
// entry point takes them: IniOutputs 0 to Ini - 1, TableOutputs 0 to
// Table - 1, EtcOutputs 0 to Etc - 1.
template <int Ini, int Table, int Etc, class Fn, class Counts, class... In>
int32_t call_entry(Fn fn, EngineBuffers<Counts>& b, In... in) {
  return detail::call_entry(fn, b, std::make_index_sequence<Ini - 1>{},
                            std::make_index_sequence<Table>{}, std::make_index_sequence<Etc>{},
                            in...);
}

}  // namespace velmora::engine_testing
