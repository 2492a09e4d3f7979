// Whole analyses give the same bits at every vector width this processor
// has: a table of analyses (one and three groups, 20 indicators so that the
// widest runs and tiles are full and partial, a nominal and an imputing
// one, a stored run) runs in a fresh process per width, on two threads, and
// every output buffer of each width must equal the SSE2 run's.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "mg_child_table.h"
#include "mg_model_variants.h"
#include "../support/rerun_in_child.h"
#include "../support/vorn_mg_library.h"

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
    testing::append_buffers(&out, c);
  }
  return out;
}

TEST(SimdWidths, ChildWritesItsTable) {
  const char* path = std::getenv("MG_WIDTH_TABLE_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of SimdWidths.EveryWidthGivesTheBaselineBits";
  testing::write_table_in_fresh_folder(path, "width_child", run_table);
}

std::string child_table(const char* width, const fs::path& path) {
  return engine_testing::rerun_in_child(
      "SimdWidths.ChildWritesItsTable",
      {"MG_WIDTH_TABLE_OUT=" + path.string(), std::string("VELMORA_SIMD=") + width, "VELMORA_ENGINE_THREADS=2"},
      path);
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
    EXPECT_TRUE(base == wide) << name << ": first difference at byte " << engine_testing::first_difference(base, wide);
  }
}

}  // namespace
}  // namespace velmora::basic
