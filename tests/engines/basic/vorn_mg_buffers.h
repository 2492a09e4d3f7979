// The 53 output buffers of one vorn_mg call, allocated from the shared shape
// definition, zero-filled as the caller fills them and followed by canary
// elements that no engine may touch.
#pragma once

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <velmora/api/vorn_mg_shapes.h>

namespace velmora::basic::testing {

inline constexpr int kCanaryElements = 8;
inline constexpr uint64_t kCanaryBits = 0x5AFEC0DE5AFEC0DEull;

class VornMgBuffers {
 public:
  explicit VornMgBuffers(const api::VornMgCounts& k) : counts_(k) {
    for (int e = 0; e < VORN_MG_INI_OUTPUTS; ++e) ini_.push_back(make(api::vorn_mg_ini_shape(k, e)));
    // Element 0 is one 32-bit integer: its canary starts right behind it.
    converged_.assign(1 + kCanaryElements, int32_t(kCanaryBits));
    converged_[0] = 0;
    for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e)
      table_.push_back(make(api::vorn_mg_table_shape(k, e)));
    for (int e = 0; e < VORN_MG_ETC_OUTPUTS; ++e) etc_.push_back(make(api::vorn_mg_etc_shape(k, e)));
  }

  int32_t* converged() { return converged_.data(); }
  double* ini(int e) { return ini_[e].data(); }
  double* table(int e) { return table_[e].data(); }
  double* etc(int e) { return etc_[e].data(); }
  int64_t ini_count(int e) const { return api::vorn_mg_ini_shape(counts_, e).count(); }
  int64_t table_count(int e) const { return api::vorn_mg_table_shape(counts_, e).count(); }
  int64_t etc_count(int e) const { return api::vorn_mg_etc_shape(counts_, e).count(); }

  // Names of the buffers whose canary was overwritten; empty when none.
  std::vector<std::string> damaged() const {
    std::vector<std::string> out;
    for (int k = 1; k <= kCanaryElements; ++k)
      if (converged_[k] != int32_t(kCanaryBits)) {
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

  api::VornMgCounts counts_;
  std::vector<std::vector<double>> ini_, table_, etc_;  // ini_[0] unused
  std::vector<int32_t> converged_;
};

}  // namespace velmora::basic::testing
