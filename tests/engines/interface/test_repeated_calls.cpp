// Calls that follow other calls in one process, on several threads: an
// engine keeps its large blocks from call to call, so a call here comes
// after a larger one or a smaller one, of other data, and must leave
// exactly the outputs, bit for bit, that the same calls leave when no
// block is kept and every one is new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/child_outputs.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

namespace bt = basic::testing;
namespace lt = interaction::testing;
namespace rt = regularized::testing;
namespace ht = higher_order::testing;
namespace mt = multilevel::testing;

using Values = std::vector<std::vector<double>>;

// Every output of a call, its flags included.
template <class Call>
Values values_of(Call& c, int ini, int tables, int etcs) {
  Values v = outputs_of(c.out, tables, etcs);
  for (int e = 1; e < ini; ++e) v.emplace_back(c.out.ini(e), c.out.ini(e) + c.out.ini_count(e));
  std::vector<double> flags{double(c.out.converged()[0])};
  for (int32_t f : c.out.sample_flags()) flags.push_back(f);
  v.push_back(flags);
  return v;
}

// One call of an engine on a model of N rows from `seed`, its samples on
// four threads.
using EngineCall = std::function<Values(int N, unsigned seed, const std::string& dir)>;

template <class Options>
Options common(const std::string& dir) {
  Options o;
  o.nbt = 12;
  o.dirp = dir;
  return o;
}

Values basic_call(int N, unsigned seed, const std::string& dir) {
  bt::MgCall c = bt::run_vorn_mg(bt::make_model(N, 20, 4, 1, seed), common<bt::MgOptions>(dir));
  return values_of(c, VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS);
}

Values interaction_call(int N, unsigned seed, const std::string& dir) {
  lt::LintOptions o = common<lt::LintOptions>(dir);
  o.lnorm = 2;
  o.grid = {0.1};
  lt::LintCall c = lt::run_vorn_lint({bt::make_model(N, 20, 4, 1, seed), {{1, 2}, {2, 3}}}, o);
  return values_of(c, VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS);
}

Values regularized_call(int N, unsigned seed, const std::string& dir) {
  rt::RegOptions o = common<rt::RegOptions>(dir);
  o.lnorm = 2;
  o.grid_W = o.grid_C = o.grid_B = {0.1};
  rt::RegCall c = rt::run_vorn_reg(bt::make_model(N, 20, 4, 1, seed), o);
  return values_of(c, VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS);
}

Values higher_order_call(int N, unsigned seed, const std::string& dir) {
  ht::Ho2Call c = ht::run_vorn_mg_ho2(ht::make_ho2_model(N, 4, 1, 5, 1, seed), common<ht::Ho2Options>(dir));
  return values_of(c, VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS);
}

Values multilevel_call(int N, unsigned seed, const std::string& dir) {
  mt::MlCall c = mt::run_vorn_multilevel(bt::make_model(N, 20, 4, 3, seed), common<mt::MlOptions>(dir));
  return values_of(c, VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS,
                   VORN_MULTILEVEL_ETC_OUTPUTS);
}

struct Engine {
  const char* name;
  EngineCall run;
};
void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

// Large enough that the workers' N-row arrays are kept between calls.
constexpr int kLarge = 2400, kSmall = 300;

class RepeatedCalls : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { ::setenv("VELMORA_ENGINE_THREADS", "4", 1); }
  void TearDown() override { ::unsetenv("VELMORA_ENGINE_THREADS"); }
  bt::TempDir dir{"repeated_calls"};
};

void expect_same_bits(const Values& a, const Values& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t e = 0; e < a.size(); ++e) {
    ASSERT_EQ(a[e].size(), b[e].size()) << what << " output " << e;
    EXPECT_TRUE(a[e].empty() || std::memcmp(a[e].data(), b[e].data(), a[e].size() * sizeof(double)) == 0)
        << what << " output " << e;
  }
}

TEST_P(RepeatedCalls, EachCallLeavesWhatItLeavesWithNothingKept) {
  const EngineCall run = GetParam().run;
  const std::string d = (dir.path / "timer").string();
  // Large, then small, then large again from other data, in one process:
  // each call's outputs behind their count. The random stream goes on from
  // call to call, so the reference is the same calls with no block kept.
  auto in_turn = [&](const char* keep) {
    return ini_in_child([&] {
      ::setenv("VELMORA_KEEP_BLOCKS", keep, 1);
      Values all;
      for (const auto& [N, seed] : {std::pair{kLarge, 3u}, {kSmall, 5u}, {kLarge, 7u}}) {
        ::testing::internal::CaptureStdout();
        Values v = run(N, seed, d);
        ::testing::internal::GetCapturedStdout();
        all.push_back({double(v.size())});
        all.insert(all.end(), v.begin(), v.end());
      }
      return all;
    });
  };
  const Values kept = in_turn("1"), fresh = in_turn("0");
  ASSERT_GT(kept.size(), 3u);
  expect_same_bits(kept, fresh, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Engines, RepeatedCalls,
                         ::testing::Values(Engine{"basic", basic_call}, Engine{"interaction", interaction_call},
                                           Engine{"regularized", regularized_call},
                                           Engine{"higher_order", higher_order_call},
                                           Engine{"multilevel", multilevel_call}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_testing
