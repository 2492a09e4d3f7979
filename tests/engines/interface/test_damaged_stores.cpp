// Stored bootstrap samples with a cell that is not a finite number (a
// damaged store, or a caller's mistake) handed to every engine that reuses
// stored samples: each draws new samples with the line of a store that does
// not fit the model, and its standard errors are numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgModel;
using basic::testing::MgStoredSamples;

// Shared by the run that stores samples and the runs that reuse them, so the sample count itself
// is never a reason for a store not to fit.
constexpr int kSamples = 10;
// Searched for as a substring of the captured stdout, so wording, punctuation and the newline must
// match what the engines print.
const char* const kRedrawLine = "Stored bootstrap samples do not fit this model: drawing new samples.\n";

// Copied out of the call, so a Reply outlives it. stored stays empty for a run that reuses
// samples.
struct Reply {
  std::string trace;
  int32_t converged = 0;
  std::vector<std::string> damaged;
  std::vector<double> weight_se;  // column 5 of the weight table
  MgStoredSamples stored;         // what a store run left
};

// Table 8 is read column by column with 7 columns. With 42 cells there are 6 rows, and column 5 is
// cells 24 to 29. stored_of is a callable because each engine has its own stored_samples function,
// and it runs only after a store run.
template <class Call, class Stored>
Reply read_back(Call& c, const std::string& trace, Stored stored_of, bool store) {
  Reply r;
  r.trace = trace;
  r.converged = c.out.converged()[0];
  r.damaged = c.out.damaged();
  const int64_t rows = c.out.table_count(8) / 7;
  r.weight_se.assign(c.out.table(8) + 4 * rows, c.out.table(8) + 5 * rows);
  if (store) r.stored = stored_of(c);
  return r;
}

template <class Go>
std::string traced(Go go) {
  ::testing::internal::CaptureStdout();
  go();
  return ::testing::internal::GetCapturedStdout();
}

// Rebuilt for each call from the same arguments, so the storing and the reusing run are given the
// same model.
MgModel model() { return basic::testing::make_model(60, 6, 2, 1); }

// The pointer alone picks the mode: null makes a store run whose samples come back in
// Reply::stored, anything else is reused. The samples must stay alive until the call returns.
Reply basic_run(const MgStoredSamples* reuse, const std::string& dir) {
  basic::testing::MgOptions o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.progress_mode = 0;
  o.store = reuse == nullptr;
  o.reuse = reuse;
  std::optional<basic::testing::MgCall> c;
  const std::string t = traced([&] { c.emplace(basic::testing::run_vorn_mg(model(), o)); });
  return read_back(*c, t, [](auto& call) { return basic::testing::stored_samples(call); }, o.store);
}

Reply multilevel_run(const MgStoredSamples* reuse, const std::string& dir) {
  multilevel::testing::MlOptions o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.store = reuse == nullptr;
  // These options name the pointer stored, where the other four engines call it reuse.
  o.stored = reuse;
  // Uses three groups where the other engines here get one.
  MgModel m = basic::testing::make_model(60, 6, 2, 3);
  std::optional<multilevel::testing::MlCall> c;
  const std::string t = traced([&] { c.emplace(multilevel::testing::run_vorn_multilevel(m, o)); });
  return read_back(*c, t, [](auto& call) { return multilevel::testing::stored_samples(call); }, o.store);
}

Reply regularized_run(const MgStoredSamples* reuse, const std::string& dir) {
  regularized::testing::RegOptions o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.progress_mode = 0;
  o.store = reuse == nullptr;
  o.reuse = reuse;
  std::optional<regularized::testing::RegCall> c;
  const std::string t = traced([&] { c.emplace(regularized::testing::run_vorn_reg(model(), o)); });
  return read_back(*c, t, [](auto& call) { return regularized::testing::stored_samples(call); }, o.store);
}

Reply interaction_run(const MgStoredSamples* reuse, const std::string& dir) {
  interaction::testing::LintOptions o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.progress_mode = 0;
  o.store = reuse == nullptr;
  o.reuse = reuse;
  // Asks for three components instead of two, and adds the pair {1, 2} that this engine takes
  // beside the plain model.
  const interaction::testing::LintModel lm{basic::testing::make_model(60, 6, 3, 1), {{1, 2}}};
  std::optional<interaction::testing::LintCall> c;
  const std::string t = traced([&] { c.emplace(interaction::testing::run_vorn_lint(lm, o)); });
  return read_back(*c, t, [](auto& call) { return interaction::testing::stored_samples(call); }, o.store);
}

Reply higher_order_run(const MgStoredSamples* reuse, const std::string& dir) {
  higher_order::testing::Ho2Options o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.progress_mode = 0;
  o.store = reuse == nullptr;
  o.reuse = reuse;
  // The same arguments on every call keep the stored samples fitting the model when they are
  // handed back.
  const higher_order::testing::Ho2Model m = higher_order::testing::make_ho2_model(60, 3, 1, 2, 1);
  std::optional<higher_order::testing::Ho2Call> c;
  const std::string t = traced([&] { c.emplace(higher_order::testing::run_vorn_mg_ho2(m, o)); });
  return read_back(*c, t, [](auto& call) { return higher_order::testing::stored_samples(call); }, o.store);
}

class DamagedStores : public basic::testing::WorkFolderTest {
 protected:
  DamagedStores() : basic::testing::WorkFolderTest("damaged_stores") {}
};

// For each engine one store run supplies the samples. Reusing them intact must not print the
// redraw line, which shows that the line seen later comes from the damage and not from the store
// itself.
TEST_F(DamagedStores, EveryEngineDrawsNewSamplesForCellsThatAreNoNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Damage {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, which is why the NaN is
    // passed in as an argument.
    void (*apply)(MgStoredSamples*, double);
  };
  // The cases cover all three parts of a store: boot, oob and oob_count. The second case sits
  // three cells from the end of boot, so a check that looked only at the first cells would miss
  // it.
  const Damage damages[] = {
      {"every sample cell NaN", [](MgStoredSamples* s, double v) { s->boot.assign(s->boot.size(), v); }},
      {"one cell of the last sample NaN", [](MgStoredSamples* s, double v) { s->boot[s->boot.size() - 3] = v; }},
      {"the first out-of-bag cell NaN", [](MgStoredSamples* s, double v) { s->oob[0] = v; }},
      {"an out-of-bag count NaN", [](MgStoredSamples* s, double v) { s->oob_count[4] = v; }},
  };
  struct Engine {
    const char* name;
    Reply (*run)(const MgStoredSamples*, const std::string&);
  };
  const Engine engines[] = {{"engine_basic", basic_run},
                            {"engine_multilevel", multilevel_run},
                            {"engine_regularized", regularized_run},
                            {"engine_interaction", interaction_run},
                            {"engine_higher_order", higher_order_run}};
  for (const Engine& e : engines) {
    const Reply head = e.run(nullptr, timer_folder());
    // Fatal, because the rest of the loop rests on this run's samples; a failure here also ends
    // the test for the engines that follow.
    ASSERT_EQ(head.converged, 1) << e.name;
    // The store as it was left is reused without a word.
    const Reply intact = e.run(&head.stored, timer_folder());
    EXPECT_EQ(intact.trace.find(kRedrawLine), std::string::npos) << e.name;
    for (const Damage& d : damages) {
      // A fresh copy for each case keeps the damages from adding up and leaves head.stored intact.
      MgStoredSamples damaged = head.stored;
      d.apply(&damaged, nan);
      const Reply r = e.run(&damaged, timer_folder());
      const std::string where = std::string(e.name) + ", " + d.name;
      // front() is evaluated only when the expectation fails, that is when the list has an
      // element.
      EXPECT_TRUE(r.damaged.empty()) << where << ": " << r.damaged.front();
      EXPECT_NE(r.trace.find(kRedrawLine), std::string::npos) << where << ":\n" << r.trace;
      EXPECT_EQ(r.converged, 1) << where;
      // Without this an empty column would pass, since the loop below would check nothing.
      ASSERT_FALSE(r.weight_se.empty()) << where;
      // isfinite rejects NaN and infinity, and se > 0 also rejects a standard error of zero.
      for (double se : r.weight_se) EXPECT_TRUE(std::isfinite(se) && se > 0) << where << " " << se;
    }
  }
}

}  // namespace
}  // namespace velmora::engine_testing
