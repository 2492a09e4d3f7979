// Whole analyses give the same bits at every vector width this processor
// has: a table of analyses (one and three groups, 20 indicators so that the
// widest runs and tiles are full and partial, a nominal and an imputing
// one, a stored run) runs in a fresh process per width, on two threads, and
// every output buffer of each width must equal the SSE2 run's.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime/simd_width.h>

#include "report_fixture.h"
#include "mg_model_variants.h"
#include "../support/vorn_mg_library.h"

extern char** environ;

namespace velmora::basic {
namespace {

using runtime::SimdWidth;
using testing::MgCall;
using testing::MgModel;
using testing::MgOptions;
using testing::make_model;
using testing::run_vorn_mg;
namespace fs = std::filesystem;

struct Analysis {
  int N, J, P, groups;
  double nbt, vartype, moption;
  bool store;
};

const Analysis kAnalyses[] = {
    {700, 20, 4, 1, 12, 0, 0, false}, {900, 20, 4, 3, 8, 0, 0, false}, {300, 13, 3, 1, 10, 0, 0, true},
    {240, 9, 3, 1, 6, 1, 0, false},   {240, 12, 3, 3, 6, 0, 3, false},
};

void append_bytes(std::string* out, const void* p, size_t n) {
  out->append(static_cast<const char*>(p), n);
}

void append_call(std::string* out, MgCall& c) {
  append_bytes(out, c.out.converged(), sizeof(int32_t));
  for (int e = 1; e < VORN_MG_INI_OUTPUTS; ++e)
    append_bytes(out, c.out.ini(e), size_t(c.out.ini_count(e)) * sizeof(double));
  for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e)
    append_bytes(out, c.out.table(e), size_t(c.out.table_count(e)) * sizeof(double));
  for (int e = 0; e < VORN_MG_ETC_OUTPUTS; ++e)
    append_bytes(out, c.out.etc(e), size_t(c.out.etc_count(e)) * sizeof(double));
}

std::string run_table(const fs::path& dir) {
  std::string out;
  const fs::path timer = dir / "timer";
  fs::create_directories(timer);
  for (const Analysis& a : kAnalyses) {
    MgModel m = make_model(a.N, a.J, a.P, a.groups, unsigned(a.N + a.J));
    testing::make_variant(m, a.vartype, a.moption);
    MgOptions o;
    o.nbt = a.nbt;
    o.moption = a.moption;
    o.store = a.store;
    o.dirp = timer.string();
    MgCall c = run_vorn_mg(m, o);
    append_call(&out, c);
  }
  return out;
}

TEST(SimdWidths, ChildWritesItsTable) {
  const char* path = std::getenv("MG_WIDTH_TABLE_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of SimdWidths.EveryWidthGivesTheBaselineBits";
  testing::TempDir dir("width_child");
  const fs::path old = fs::current_path();
  fs::current_path(dir.path);
  ::testing::internal::CaptureStdout();
  const std::string table = run_table(dir.path);
  ::testing::internal::GetCapturedStdout();
  fs::current_path(old);
  std::ofstream(path, std::ios::binary) << table;
}

std::string child_table(const char* width, const fs::path& path) {
  std::string out_entry = "MG_WIDTH_TABLE_OUT=" + path.string();
  std::string width_entry = std::string("VELMORA_SIMD=") + width;
  std::string threads_entry = "VELMORA_ENGINE_THREADS=2";
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("VELMORA_SIMD=", 0) != 0 && entry.rfind("VELMORA_ENGINE_THREADS=", 0) != 0)
      envp.push_back(*e);
  }
  envp.push_back(out_entry.data());
  envp.push_back(width_entry.data());
  envp.push_back(threads_entry.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=SimdWidths.ChildWritesItsTable";
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  return testing::read_file(path);
}

TEST(SimdWidths, EveryWidthGivesTheBaselineBits) {
  const SimdWidth top = runtime::simd_width_available();
  if (top == SimdWidth::sse2) GTEST_SKIP() << "this processor has SSE2 only";
  testing::TempDir dir("width_parent");
  const std::string base = child_table("sse2", dir.path / "sse2.bin");
  ASSERT_GT(base.size(), 100000u);
  for (SimdWidth w : {SimdWidth::avx2, SimdWidth::avx512}) {
    if (static_cast<int>(w) > static_cast<int>(top)) continue;
    const char* name = runtime::simd_width_name(w);
    const std::string wide = child_table(name, dir.path / (std::string(name) + ".bin"));
    ASSERT_EQ(base.size(), wide.size()) << name;
    EXPECT_TRUE(base == wide) << name << ": first difference at byte "
                              << std::mismatch(base.begin(), base.end(), wide.begin()).first - base.begin();
  }
}

}  // namespace
}  // namespace velmora::basic
