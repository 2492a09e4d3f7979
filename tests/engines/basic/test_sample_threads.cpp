// The bootstrap samples on several threads give what one thread gives: a
// table of whole analyses runs in a fresh process on one thread and in
// another on four, and every output buffer, every report file and the
// stream a later call continues must agree bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mg_child_table.h"
#include "mg_model_variants.h"
#include "../support/rerun_in_child.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic {
namespace {

using testing::MgCall;
using testing::MgModel;
using testing::MgOptions;
using testing::make_model;
using testing::run_vorn_mg;
namespace fs = std::filesystem;

struct Analysis {
  const char* name;
  int groups;
  double nbt;
  double vartype;   // type of every third indicator: 0, 1 nominal or 2 ordinal
  double moption;   // missing-data option; cells go missing when above 0
};

const Analysis kAnalyses[] = {
    {"one group, no sample", 1, 0, 0, 0},
    {"one group, 10 samples", 1, 10, 0, 0},
    {"one group, 100 samples", 1, 100, 0, 0},
    {"three groups, 10 samples", 3, 10, 0, 0},
    {"three groups, 100 samples", 3, 100, 0, 0},
    {"nominal, one group", 1, 10, 1, 0},
    {"ordinal, three groups", 3, 10, 2, 0},
    {"listwise deletion", 3, 10, 0, 1},
    {"mean substitution", 1, 10, 0, 2},
    {"least-squares imputation", 3, 10, 0, 3},
    {"ordinal with missing cells", 1, 10, 2, 3},
};

// Every buffer of the call, then every file the call left in `dir` except
// the progress text, whose times differ from run to run.
void append_call(std::string* out, MgCall& c, const fs::path& dir) {
  testing::append_buffers(out, c);
  std::vector<fs::path> files;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file() && f.path().filename() != "Timer.txt") files.push_back(f.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    *out += f.filename().string() + "\n" + testing::read_file(f);
    fs::remove(f);
  }
}

MgModel model_of(const Analysis& a) {
  MgModel m = make_model(120, 9, 3, a.groups, 11);
  testing::make_variant(m, a.vartype, a.moption);
  return m;
}

// The whole table in this process, in `dir`.
std::string run_table(const fs::path& dir) {
  std::string out;
  const fs::path timer = dir / "timer";
  fs::create_directories(timer);
  auto options = [&](double nbt, double moption) {
    MgOptions o;
    o.nbt = nbt;
    o.moption = moption;
    o.dirp = timer.string();
    return o;
  };
  for (const Analysis& a : kAnalyses) {
    out += std::string(a.name) + "\n";
    MgCall c = run_vorn_mg(model_of(a), options(a.nbt, a.moption));
    append_call(&out, c, dir);
  }
  // Store, then reuse the stored samples in the next model.
  for (int groups : {1, 3}) {
    const MgModel m = make_model(90, 6, 2, groups, 3);
    MgOptions store = options(10, 0);
    store.store = true;
    MgCall stored = run_vorn_mg(m, store);
    append_call(&out, stored, dir);
    const testing::MgStoredSamples samples = testing::stored_samples(stored);
    MgOptions reuse = options(0, 0);
    reuse.reuse = &samples;
    MgCall reused = run_vorn_mg(m, reuse);
    append_call(&out, reused, dir);
  }
  // Where the stream stands after the table: a stored sample of one draw
  // shows the uniforms a later call takes next.
  MgOptions probe = options(1, 0);
  probe.store = true;
  MgCall last = run_vorn_mg(make_model(40, 4, 2, 1, 5), probe);
  append_call(&out, last, dir);
  return out;
}

TEST(SampleThreads, ChildWritesItsTable) {
  const char* path = std::getenv("MG_THREADS_TABLE_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of SampleThreads.FourThreadsGiveWhatOneGives";
  testing::write_table_in_fresh_folder(path, "threads_child", run_table);
}

std::string child_table(const std::string& threads, const fs::path& path) {
  return engine_testing::rerun_in_child("SampleThreads.ChildWritesItsTable",
                                        {"MG_THREADS_TABLE_OUT=" + path.string(), "VELMORA_ENGINE_THREADS=" + threads},
                                        path);
}

TEST(SampleThreads, FourThreadsGiveWhatOneGives) {
  testing::TempDir dir("threads_parent");
  const std::string one = child_table("1", dir.path / "one.bin");
  const std::string four = child_table("4", dir.path / "four.bin");
  ASSERT_GT(one.size(), 100000u);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_TRUE(one == four) << "first difference at byte " << engine_testing::first_difference(one, four);
}

}  // namespace
}  // namespace velmora::basic
