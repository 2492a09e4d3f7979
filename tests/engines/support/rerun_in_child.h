// A test that checks what a fresh process gives reruns one test of its own
// program in a child, with environment settings of its own, and reads the
// file the child wrote.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::engine_testing {

// Runs the test `test` ("Suite.Name") of this program in a child whose
// environment is this one's with `settings` ("NAME=value") in place of any
// entries of those names, and returns the file the child left at `path`.
inline std::string rerun_in_child(const std::string& test, std::vector<std::string> settings,
                                  const std::filesystem::path& path) {
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& s : settings) replaced |= entry.rfind(s.substr(0, s.find('=') + 1), 0) == 0;
    if (!replaced) envp.push_back(*e);
  }
  for (std::string& s : settings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + test;
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return "spawn failed";
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The offset of the first byte where `a` and `b` differ, for the message of
// a failed comparison of two equally long outputs.
inline std::ptrdiff_t first_difference(const std::string& a, const std::string& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return std::ptrdiff_t(k);
}

}  // namespace velmora::engine_testing
