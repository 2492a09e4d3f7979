// Loads an engine module by path (func/NAME.so next to the working folder or
// the test program, or in $VELMORA_FUNC_DIR) and looks up its entry point.
// The module is loaded with local symbols and never unloaded.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::engine_testing {

// The argument count of an entry point's type, for checking it against the
// count the interface header states.
template <class R, class... A>
constexpr int arity(R (*)(A...)) {
  return sizeof...(A);
}

inline void* load_engine_symbol(const std::string& library, const char* symbol) {
  std::vector<std::filesystem::path> candidates;
  if (const char* dir = std::getenv("VELMORA_FUNC_DIR")) candidates.emplace_back(dir);
  candidates.push_back(std::filesystem::current_path() / "func");
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
    auto p = std::filesystem::path(exe).parent_path();
    for (int up = 0; up < 5 && !p.empty(); ++up, p = p.parent_path()) candidates.push_back(p / "func");
  }
  for (const auto& dir : candidates) {
    const auto lib = dir / library;
    if (!std::filesystem::exists(lib)) continue;
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(::dlerror());
    void* f = ::dlsym(handle, symbol);
    if (f == nullptr) throw std::runtime_error(std::string(symbol) + " not exported");
    return f;
  }
  throw std::runtime_error("func/" + library + " not found");
}

// The entry point of library as its function type.
template <class Fn>
Fn load_engine_entry(const std::string& library, const char* symbol) {
  return reinterpret_cast<Fn>(load_engine_symbol(library, symbol));
}

}  // namespace velmora::engine_testing
