// Inputs that no engine may estimate, sent to every engine module as a
// caller of the interface may send them (Main never does): each engine
// refuses with engine_basic's line, reports no convergence and writes no
// other output, and none writes past a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "every_engine.h"

namespace velmora::engine_testing {
namespace {

using namespace every_engine;

class RefusedInputs : public basic::testing::WorkFolderTest {
 protected:
  RefusedInputs() : basic::testing::WorkFolderTest("refused_inputs") {}
};

TEST_F(RefusedInputs, EveryEngineRefusesWithEngineBasicsLineAndWritesNothing) {
  struct Fault {
    const char* name;
    Request request;
    const char* line;      // the refusal
    bool penalties_only;   // a fault only an engine with penalties can have
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto with = [](auto change) {
    Request r;
    change(r);
    return r;
  };
  const Fault faults[] = {
      {"Loadtype of P + 1", with([](Request& r) { r.sizes["Loadtype"] = {1, 4}; }),
       "Loadtype does not hold one entry per component.", false},
      {"G of N - 10 rows", with([](Request& r) { r.groups = 2; r.sizes["G"] = {30, 1}; }),
       "The group variable G does not have one row per row of Z.", false},
      {"itmax 2^31 - 1 and tolerance -1", with([](Request& r) { r.itmax = 2147483647; r.ceps = -1; }),
       "The convergence tolerance is not a number of at least 0, so no estimation could end on it.", false},
      {"tolerance NaN", with([&](Request& r) { r.ceps = nan; }),
       "The convergence tolerance is not a number of at least 0, so no estimation could end on it.", false},
      {"a penalty of -0.5", with([](Request& r) { r.penalties = {-0.5}; }),
       "A penalty value is negative or not a finite number.", true},
      {"a grid with an infinite penalty", with([](Request& r) { r.penalties = {0.1, HUGE_VAL}; }),
       "A penalty value is negative or not a finite number.", true},
  };
  for (const Fault& f : faults) {
    for (const Engine& e : kEngines) {
      if (f.penalties_only && !e.penalised) continue;
      const Outcome o = e.run(f.request, timer_folder());
      const std::string where = std::string(e.name) + ", " + f.name;
      EXPECT_TRUE(o.damaged.empty()) << where << ": " << o.damaged.front();
      EXPECT_EQ(o.converged, 0) << where;
      EXPECT_NE(o.trace.find(std::string(f.line) + " The model is not estimated.\n"), std::string::npos)
          << where << ":\n" << o.trace;
      EXPECT_TRUE(o.nothing_written) << where;
    }
  }
}

// No data row and no group variable (G of size {0, 1}): nothing to estimate,
// said in one line, and no buffer written past its end, also for a caller
// that counts no group in the group column of no rows, in store mode too.
TEST_F(RefusedInputs, NoDataRowIsNotEstimatedByAnyEngine) {
  for (int counted : {-1, 0})
    for (bool store : {false, true}) {
      Request r;
      r.N = 0;
      r.counted_groups = counted;
      r.store = store;
      for (const Engine& e : kEngines) {
        const std::string where = std::string(e.name) + (counted == 0 ? ", no group counted" : "") +
                                  (store ? ", store mode" : "");
        const Outcome o = e.run(r, timer_folder());
        EXPECT_TRUE(o.damaged.empty()) << where << ": " << o.damaged.front();
        EXPECT_EQ(o.converged, 0) << where;
        EXPECT_NE(o.trace.find("No complete row is left to estimate the model.\n"), std::string::npos)
            << where << ":\n" << o.trace;
      }
    }
}

}  // namespace
}  // namespace velmora::engine_testing
