// The child's side of the fresh-process comparisons of whole analyses:
// every output buffer of a call as bytes, and a table of calls run in a
// working folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic::testing {

inline void append_bytes(std::string* out, const void* p, size_t n) {
  out->append(static_cast<const char*>(p), n);
}

// The observed sample's flag and every IniOutputs, TableOutputs and
// EtcOutputs buffer of the call.
inline void append_buffers(std::string* out, MgCall& c) {
  append_bytes(out, c.out.converged(), sizeof(int32_t));
  for (int e = 1; e < VORN_MG_INI_OUTPUTS; ++e)
    append_bytes(out, c.out.ini(e), size_t(c.out.ini_count(e)) * sizeof(double));
  for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e)
    append_bytes(out, c.out.table(e), size_t(c.out.table_count(e)) * sizeof(double));
  for (int e = 0; e < VORN_MG_ETC_OUTPUTS; ++e)
    append_bytes(out, c.out.etc(e), size_t(c.out.etc_count(e)) * sizeof(double));
}

// Writes `run_table(dir)` to `path`, run with a fresh temporary folder `dir`
// as the working one and the engines' trace lines dropped.
template <class RunTable>
void write_table_in_fresh_folder(const char* path, const std::string& tag, RunTable run_table) {
  TempDir dir(tag);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  ::testing::internal::CaptureStdout();
  const std::string table = run_table(dir.path);
  ::testing::internal::GetCapturedStdout();
  std::filesystem::current_path(old);
  std::ofstream(path, std::ios::binary) << table;
}

}  // namespace velmora::basic::testing
