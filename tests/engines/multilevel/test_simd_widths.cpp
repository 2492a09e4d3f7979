// Whole multilevel analyses give the same bits on one thread and on
// several, at every vector width this processor has: a table of analyses
// (groups of equal and unequal size, a stored run whose samples the last
// analysis replays, one group alone; the runs that store nothing fit each
// sample from its group products) runs in a fresh process per case, and
// every output buffer must equal that of the SSE2 run on one thread.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "../support/child_outputs.h"
#include "../support/rerun_in_child.h"
#include "vorn_multilevel_library.h"

namespace velmora::multilevel {
namespace {

using runtime::SimdWidth;
using testing::MgModel;
using testing::MlCall;
using testing::MlOptions;
namespace fs = std::filesystem;

constexpr int kTables = VORN_MULTILEVEL_TABLE_OUTPUTS, kEtc = VORN_MULTILEVEL_ETC_OUTPUTS;

// Every TableOutputs and EtcOutputs buffer of the call, each behind its count.
void append_values(std::string* out, MlCall& c) {
  for (const std::vector<double>& v : engine_testing::outputs_of(c.out, kTables, kEtc)) {
    const double n = double(v.size());
    out->append(reinterpret_cast<const char*>(&n), sizeof n);
    out->append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
  }
}

// A folder of its own under the temporary one, removed with its holder.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& tag)
      : path(fs::temp_directory_path() / ("velmora_" + tag + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

std::string run_table(const fs::path& dir) {
  std::string out;
  const fs::path timer = dir / "timer";
  fs::create_directories(timer);
  MlOptions o;
  o.dirp = timer.string();
  o.nbt = 12;
  MgModel equal = testing::make_model(240, 20, 4, 3, 11);
  MlCall a = testing::run_vorn_multilevel(equal, o);
  append_values(&out, a);
  MlCall one = testing::run_vorn_multilevel(testing::make_model(300, 20, 4, 1, 13), o);
  append_values(&out, one);
  // Unequal groups: the last 30 rows of the first group join the second.
  MgModel unequal = testing::make_model(150, 7, 2, 3, 5);
  for (int i = 20; i < 50; ++i) unequal.G[size_t(i)] = unequal.G[60];
  o.store = true;
  MlCall stored = testing::run_vorn_multilevel(unequal, o);
  append_values(&out, stored);
  const basic::testing::MgStoredSamples samples = testing::stored_samples(stored);
  o.store = false;
  o.stored = &samples;
  MlCall replay = testing::run_vorn_multilevel(unequal, o);
  append_values(&out, replay);
  return out;
}

TEST(MultilevelSimdWidths, ChildWritesItsTable) {
  const char* path = std::getenv("ML_WIDTH_TABLE_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of MultilevelSimdWidths.EveryWidthAndThreadCount";
  Folder dir("ml_width_child");
  ::testing::internal::CaptureStdout();
  const std::string table = run_table(dir.path);
  ::testing::internal::GetCapturedStdout();
  std::ofstream(path, std::ios::binary) << table;
}

std::string child_table(const char* width, const char* threads, const fs::path& path) {
  return engine_testing::rerun_in_child(
      "MultilevelSimdWidths.ChildWritesItsTable",
      {"ML_WIDTH_TABLE_OUT=" + path.string(), std::string("VELMORA_SIMD=") + width,
       std::string("VELMORA_ENGINE_THREADS=") + threads},
      path);
}

TEST(MultilevelSimdWidths, EveryWidthAndThreadCountGiveTheBaselineBits) {
  Folder dir("ml_width_parent");
  const std::string base = child_table("sse2", "1", dir.path / "sse2_1.bin");
  ASSERT_GT(base.size(), 10000u);
  const SimdWidth top = runtime::simd_width_available();
  for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    if (static_cast<int>(w) > static_cast<int>(top)) continue;
    const char* name = runtime::simd_width_name(w);
    const std::string wide = child_table(name, "3", dir.path / (std::string(name) + "_3.bin"));
    ASSERT_EQ(base.size(), wide.size()) << name;
    EXPECT_TRUE(base == wide) << name << ": first difference at byte " << engine_testing::first_difference(base, wide);
  }
}

}  // namespace
}  // namespace velmora::multilevel
