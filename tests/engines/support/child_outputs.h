// Whole analyses run first in a child process of their own, their outputs
// handed back as raw values.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::engine_testing {

// The values of one run made first in a child process of its own (its
// IniOutputs, or whatever buffers `run` hands back), as raw bytes.
template <class Run>
std::vector<std::vector<double>> ini_in_child(Run run) {
  char path[] = "/tmp/velmora_engine_child_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<std::vector<double>> ini = run();
    std::ofstream f(path, std::ios::binary);
    for (const auto& v : ini) {
      const uint64_t n = v.size();
      f.write(reinterpret_cast<const char*>(&n), sizeof n);
      f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(n * sizeof(double)));
    }
    f.close();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::vector<double>> ini;
  std::ifstream f(path, std::ios::binary);
  uint64_t n = 0;
  while (f.read(reinterpret_cast<char*>(&n), sizeof n)) {
    std::vector<double> v(n);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(n * sizeof(double)));
    ini.push_back(std::move(v));
  }
  ::unlink(path);
  return ini;
}

// Outputs of one call as raw values: TableOutputs 0..12, then EtcOutputs 0..16.
template <class Buffers>
std::vector<std::vector<double>> outputs_of(Buffers& b, int tables, int etcs) {
  std::vector<std::vector<double>> o;
  for (int e = 0; e < tables; ++e) o.emplace_back(b.table(e), b.table(e) + b.table_count(e));
  for (int e = 0; e < etcs; ++e) o.emplace_back(b.etc(e), b.etc(e) + b.etc_count(e));
  return o;
}

// Two runs' outputs hold the same bits, buffer by buffer.
inline bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].size() != b[k].size() || std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(double)) != 0)
      return false;
  return true;
}

}  // namespace velmora::engine_testing
