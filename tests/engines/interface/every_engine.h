// One call into each engine module with the sizes, settings and penalties
// of one request, and what the call left in its buffers and its trace.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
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
namespace every_engine {

using basic::testing::MgModel;

// What every engine is asked: a model of N rows, 6 indicators and 3
// components (engine_higher_order's third one a second-order component over
// the first two), with the sizes, settings and penalties of one fault.
struct Request {
  // The engine runners in this header all take one const Request. The chain engines build their
  // model through chain_model, while run_higher_order uses N and groups with a builder of its own.
  int N = 40, groups = 1;
  std::map<std::string, std::array<int32_t, 2>> sizes;
  double itmax = 100, ceps = 1e-5;
  // Read only by the two runners whose kEngines entry is marked penalised; the other three ignore
  // it.
  std::vector<double> penalties{0.1};
  int counted_groups = -1;  // the caller's group count, when not the model's
  bool store = false;       // store mode
  double nbt = 0;           // bootstrap samples (store mode: 20 unless given)
  double progress_mode = 0;
};

// Holds copies, not pointers into the call's buffers, because each runner destroys its call object
// on return.
struct Outcome {
  std::string trace;
  int32_t converged = -1;
  double iterations = 0;  // IniOutputs 1
  std::vector<std::string> damaged;
  bool nothing_written = false;
};

// Room behind every input for the larger sizes a fault announces.
template <class Model>
inline void pad(Model& m) {
  // Growing at the end keeps every real cell at its index, and the 64 new ones are
  // value-initialised.
  m.Z.resize(m.Z.size() + 64);
  // Unlike its neighbours this is a total of 64, not 64 more: existing entries stay and the added
  // ones are 1.
  m.Loadtype.resize(64, 1);
  m.W.resize(m.W.size() + 64);
  m.C.resize(m.C.size() + 64);
  m.B.resize(m.B.size() + 64);
}

// The sizes are copied in after the model is built, so they change what is announced and not how
// much data the vectors hold.
inline MgModel chain_model(const Request& r) {
  MgModel m = basic::testing::make_model(r.N, 6, 3, r.groups);
  // With several groups G ends up with exactly N entries. pad leaves G alone, so it gets no spare
  // room.
  if (r.groups > 1) m.G.resize(size_t(r.N));
  m.sizes = r.sizes;
  return m;
}

// The three counts say how many buffers of each family the engine has, so a count taken from
// another engine would scan the wrong range.
template <class Call>
Outcome outcome_of(Call& c, const std::string& trace, int ini, int table, int etc) {
  Outcome o;
  o.trace = trace;
  o.converged = c.out.converged()[0];
  o.iterations = c.out.ini(1)[0];
  o.damaged = c.out.damaged();
  // Starts true and is cleared by the first buffer that changed. The flags in IniOutputs 0 are not
  // part of it: the ini loop starts at 1, so converged has to be judged separately.
  o.nothing_written = true;
  auto untouched = basic::testing::VornMgBuffers::untouched;
  for (int e = 1; e < ini; ++e) o.nothing_written &= untouched(c.out.ini(e), c.out.ini_count(e));
  for (int e = 0; e < table; ++e) o.nothing_written &= untouched(c.out.table(e), c.out.table_count(e));
  for (int e = 0; e < etc; ++e) o.nothing_written &= untouched(c.out.etc(e), c.out.etc_count(e));
  return o;
}

// Run returns nothing, so callers pass a lambda that stores its result by reference. GoogleTest
// allows one stdout capture at a time, so calls must not be nested.
template <class Run>
std::string traced(Run run) {
  ::testing::internal::CaptureStdout();
  run();
  return ::testing::internal::GetCapturedStdout();
}

// The request's settings common to every engine's options.
template <class Options>
void settle(const Request& r, const std::string& dir, Options& o) {
  o.itmax = r.itmax;
  o.ceps = r.ceps;
  o.counted_groups = r.counted_groups;
  o.store = r.store;
  // The order matters: an explicit nbt overrides the 20. Store mode with nbt 5 gives 5, with nbt 0
  // gives 20; without store mode, nbt 0 keeps the default of the engine's options.
  if (r.store) o.nbt = 20;
  if (r.nbt > 0) o.nbt = r.nbt;
  o.progress_mode = r.progress_mode;
  o.dirp = dir;
}

inline Outcome run_basic(const Request& r, const std::string& dir) {
  MgModel m = chain_model(r);
  pad(m);
  // Only this runner sizes Vartype; the shared pad does not touch it.
  m.Vartype.resize(64);
  basic::testing::MgOptions o;
  settle(r, dir, o);
  // The optional lets the call be built inside the captured lambda and still be alive when
  // outcome_of reads its buffers.
  std::optional<basic::testing::MgCall> c;
  const std::string trace = traced([&] { c.emplace(basic::testing::run_vorn_mg(m, o)); });
  return outcome_of(*c, trace, VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS);
}

inline Outcome run_multilevel(const Request& r, const std::string& dir) {
  MgModel m = chain_model(r);
  pad(m);
  multilevel::testing::MlOptions o;
  settle(r, dir, o);
  std::optional<multilevel::testing::MlCall> c;
  const std::string trace = traced([&] { c.emplace(multilevel::testing::run_vorn_multilevel(m, o)); });
  return outcome_of(*c, trace, VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS,
                    VORN_MULTILEVEL_ETC_OUTPUTS);
}

inline Outcome run_regularized(const Request& r, const std::string& dir) {
  MgModel m = chain_model(r);
  pad(m);
  regularized::testing::RegOptions o;
  settle(r, dir, o);
  o.lnorm = 1;
  o.grid_B = r.penalties;
  std::optional<regularized::testing::RegCall> c;
  const std::string trace = traced([&] { c.emplace(regularized::testing::run_vorn_reg(m, o)); });
  return outcome_of(*c, trace, VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS);
}

inline Outcome run_interaction(const Request& r, const std::string& dir) {
  // LintModel wraps the plain model next to its pair list, so padding is applied to the inner
  // lm.m.
  interaction::testing::LintModel lm{chain_model(r), {{1, 2}}};
  pad(lm.m);
  interaction::testing::LintOptions o;
  settle(r, dir, o);
  o.lnorm = 1;
  o.grid = r.penalties;
  std::optional<interaction::testing::LintCall> c;
  const std::string trace = traced([&] { c.emplace(interaction::testing::run_vorn_lint(lm, o)); });
  return outcome_of(*c, trace, VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS);
}

inline Outcome run_higher_order(const Request& r, const std::string& dir) {
  higher_order::testing::Ho2Model m = higher_order::testing::make_ho2_model(r.N, 3, 1, 2, r.groups);
  // This model does not come from chain_model, so the G and sizes steps are repeated here; a
  // change to one place belongs in the other too.
  if (r.groups > 1) m.G.resize(size_t(r.N));
  m.sizes = r.sizes;
  pad(m);
  higher_order::testing::Ho2Options o;
  settle(r, dir, o);
  std::optional<higher_order::testing::Ho2Call> c;
  const std::string trace = traced([&] { c.emplace(higher_order::testing::run_vorn_mg_ho2(m, o)); });
  return outcome_of(*c, trace, VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS);
}

struct Engine {
  const char* name;
  // One signature for all runners lets a test loop over kEngines without knowing the engines'
  // option or call types.
  Outcome (*run)(const Request&, const std::string&);
  bool penalised;
};

inline const Engine kEngines[] = {
    {"engine_basic", run_basic, false},
    {"engine_multilevel", run_multilevel, false},
    {"engine_regularized", run_regularized, true},
    {"engine_interaction", run_interaction, true},
    {"engine_higher_order", run_higher_order, false},
};

}  // namespace every_engine
}  // namespace velmora::engine_testing
