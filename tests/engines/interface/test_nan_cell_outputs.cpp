// A data cell that is NaN (Main refuses one at import; a direct caller may
// send it) reaches many outputs. Every NaN an engine hands back is the one
// canonical NaN, whatever vector width produced it, so the widths agree bit
// for bit. Each width runs in a fresh process, as VELMORA_SIMD is read once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "mg_child_table.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/rerun_in_child.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using runtime::SimdWidth;
namespace fs = std::filesystem;

constexpr uint64_t kCanonicalNan = 0xFFF8000000000000ull;

// Every double output buffer of a call, one after another.
template <class Call>
void append_doubles(std::string* out, Call& c, int ini, int table, int etc) {
  using basic::testing::append_bytes;
  for (int e = 1; e < ini; ++e) append_bytes(out, c.out.ini(e), size_t(c.out.ini_count(e)) * sizeof(double));
  for (int e = 0; e < table; ++e) append_bytes(out, c.out.table(e), size_t(c.out.table_count(e)) * sizeof(double));
  for (int e = 0; e < etc; ++e) append_bytes(out, c.out.etc(e), size_t(c.out.etc_count(e)) * sizeof(double));
}

// Wide enough that the widest kernels run full and partial blocks over the NaN.
basic::testing::MgModel model_with_a_nan_cell() {
  basic::testing::MgModel m = basic::testing::make_model(200, 20, 4, 1, 220u);
  m.Z[size_t(7) + size_t(3) * size_t(m.N)] = std::numeric_limits<double>::quiet_NaN();
  return m;
}

std::string run_table(const fs::path& dir) {
  const fs::path timer = dir / "timer";
  fs::create_directories(timer);
  std::string out;
  const basic::testing::MgModel m = model_with_a_nan_cell();
  basic::testing::MgOptions o;
  o.nbt = 10;
  o.dirp = timer.string();
  // Without and with stored samples: these the engine writes in the caller's buffers as it draws.
  for (const bool store : {false, true}) {
    o.store = store;
    basic::testing::MgCall mg = basic::testing::run_vorn_mg(m, o);
    append_doubles(&out, mg, VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS);
  }
  regularized::testing::RegOptions r;
  r.nbt = 10;
  r.dirp = timer.string();
  r.lnorm = 1;
  r.grid_B = {0.1};
  regularized::testing::RegCall reg = regularized::testing::run_vorn_reg(m, r);
  append_doubles(&out, reg, VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS);
  return out;
}

TEST(NanCellOutputs, ChildWritesItsTable) {
  const char* path = std::getenv("NAN_TABLE_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of NanCellOutputs.OneNanAtEveryWidth";
  basic::testing::write_table_in_fresh_folder(path, "nan_child", run_table);
}

std::string child_table(const char* width, const fs::path& path) {
  return rerun_in_child("NanCellOutputs.ChildWritesItsTable",
                        {"NAN_TABLE_OUT=" + path.string(), std::string("VELMORA_SIMD=") + width,
                         "VELMORA_ENGINE_THREADS=2"},
                        path);
}

TEST(NanCellOutputs, OneNanAtEveryWidth) {
  basic::testing::TempDir dir("nan_parent");
  const SimdWidth top = runtime::simd_width_available();
  std::string base;
  for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    if (static_cast<int>(w) > static_cast<int>(top)) continue;
    const char* name = runtime::simd_width_name(w);
    const std::string table = child_table(name, dir.path / (std::string(name) + ".bin"));
    ASSERT_GT(table.size(), 10000u) << name;
    ASSERT_EQ(table.size() % sizeof(double), 0u) << name;
    size_t nans = 0, other = 0;
    for (size_t k = 0; k < table.size(); k += sizeof(double)) {
      uint64_t bits;
      std::memcpy(&bits, table.data() + k, sizeof bits);
      const bool nan = (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits << 12) != 0;
      nans += nan;
      other += nan && bits != kCanonicalNan;
    }
    EXPECT_GT(nans, 100u) << name << ": the NaN cell reaches the outputs";
    EXPECT_EQ(other, 0u) << name << ": NaNs of another bit pattern";
    if (base.empty()) {
      base = table;
      continue;
    }
    ASSERT_EQ(table.size(), base.size()) << name;
    EXPECT_TRUE(table == base) << name << " differs from sse2 at byte " << first_difference(base, table);
  }
}

}  // namespace
}  // namespace velmora::engine_testing
