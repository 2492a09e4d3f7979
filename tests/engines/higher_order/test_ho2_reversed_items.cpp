// A reversed ordinal item under a second-order component: the report of
// the reversed codes is the original's but for the reversed items' signs,
// in one group and in two (the three blocks of the basic engine's case,
// with a second-order component over visual and textual that leads into
// both and into speed).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "report_fixture.h"
#include "vorn_mg_ho2_library.h"
#include "../support/reversed_items.h"

namespace velmora::higher_order {
namespace {

constexpr int kRows = 301;
constexpr unsigned kSeed = 6;

class Ho2ReversedOrdinalRuns
    : public basic::testing::WorkFolderTest,
      public ::testing::WithParamInterface<std::tuple<engine_testing::OrdinalReversal, int>> {
 protected:
  Ho2ReversedOrdinalRuns() : basic::testing::WorkFolderTest("ho2_reversed_ordinal") {}
};

TEST_P(Ho2ReversedOrdinalRuns, GiveTheReportWithTheItemsSignsTurned) {
  const auto& [c, groups] = GetParam();
  testing::Ho2Options o;
  engine_testing::tight_options(o, timer_folder());
  auto run = [&](bool reversed) {
    testing::Ho2Model m = testing::make_ho2_model(kRows, 3, 1, 3, groups);
    m.Z = engine_testing::three_block_data(kRows, kSeed);
    engine_testing::code_ordinal_items(c, reversed, kRows, m.Z, m.Vartype, m.loc_scale);
    // A block whose start turns as a whole turns the second-order component
    // it enters as it fits: visual fixes that one's sign.
    if (c.sign_fixing_item > 0) m.hi_loc_scale[0] = 1;
    return engine_testing::tables_in_child([&] { return testing::run_vorn_mg_ho2(m, o); }, VORN_HO2_TABLE_OUTPUTS);
  };
  // Alpha of the first-order blocks; the second-order weights as they are.
  engine_testing::expect_runs_mirrored(run(false), run(true), engine_testing::reversal_of(c),
                                       VORN_HO2_TABLE_OUTPUTS, groups, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ho2ReversedOrdinalRuns,
    ::testing::Combine(::testing::ValuesIn(engine_testing::ordinal_reversals()), ::testing::Values(1, 2)),
    [](const auto& info) { return engine_testing::ordinal_case_name(info); });

}  // namespace
}  // namespace velmora::higher_order
