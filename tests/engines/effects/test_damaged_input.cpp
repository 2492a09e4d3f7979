// Requests and tables from a damaged project: both engines refuse them
// without writing the result buffer, and every input lies against a guard
// page, so a read past any buffer would fault.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "effect_fixture.h"

namespace velmora::effects::testing {
namespace {

// Spoils one aspect of a valid call at a time and requires the engine to leave its result buffer
// at zero. expect_refused copies the base call, applies the edit and hands the copy to run_effect.
// Damage to the tables is listed once and run against both engines, while damage to the request
// text is listed per engine because the two text forms differ. The last two tests turn to calls
// that must succeed: one right after a refusal, one whose text ends without a blank.
struct Damage {
  const char* name;
  // A std::function, since the edits built by request() capture their text and path count and so
  // do not fit a plain function pointer.
  std::function<void(EffectCall&)> apply;
};

void expect_refused(effect_entry_t* entry, const EffectCall& base, const Damage& d) {
  SCOPED_TRACE(d.name);
  EffectCall call = base;
  d.apply(call);
  // The buffer is the size Main would allocate for the call as it was meant.
  const EffectOutcome o = run_effect(entry, call, effect_table_count(base.paths, int64_t(base.groups)));
  EXPECT_TRUE(o.canaries_intact);
  // untouched() also fails on -0.0, so even a write of negative zero counts as output.
  EXPECT_TRUE(o.untouched());
}

// Builds an edit that replaces both the text and the path count. It captures the pointer and not
// the characters, so the text must outlive the edit, as a string literal does.
const auto request = [](const char* text, int paths = 1) {
  return [=](EffectCall& c) {
    c.request = text;
    c.paths = paths;
  };
};

// Damages either engine refuses, on a two-group run with ten replicates.
const Damage kTableDamages[] = {
    {"path table of partial blocks",
     [](EffectCall& c) {
       // Seven rows cannot be split into two equal group blocks. The replicates get seven rows as
       // well, so the two tables still agree with each other and the block size alone is wrong.
       c.B_est = estimate_table(std::vector<double>(7, 0.5));
       c.B_boot = zeros(7, 10);
     }},
    {"bootstrap rows differ from the table", [](EffectCall& c) { c.W_boot = zeros(5, 10); }},
    {"no replicate", [](EffectCall& c) { c.B_boot = zeros(6, 0); }},
    {"weight replicates fewer than the path replicates", [](EffectCall& c) { c.W_boot = zeros(6, 5); }},
    {"estimate table without its estimate column", [](EffectCall& c) { c.B_est = zeros(6, 3); }},
    {"group count 0", [](EffectCall& c) { c.groups = 0; }},
    {"group count 1.5", [](EffectCall& c) { c.groups = 1.5; }},
    {"group count NaN", [](EffectCall& c) { c.groups = NAN; }},
    {"negative pattern size", [](EffectCall& c) { c.W = {-1, 3, {}}; }},
    {"more paths than the text holds", [](EffectCall& c) { c.paths = 5; }},
    {"negative path count", [](EffectCall& c) { c.paths = -1; }},
};

TEST(DamagedInput, IndirectEngineRefusesDamagedTables) {
  // Two groups of three rows make six rows per table, the size the table damages depart from. The
  // text is x2 -> A -> B: a node count, then a kind and an index per node.
  const EffectCall base = chain_call("3\n0 2 1 1 1 2 ", 1, 2, 10);
  for (const Damage& d : kTableDamages) expect_refused(indirect_entry(), base, d);
}

TEST(DamagedInput, ConditionalEngineRefusesDamagedTables) {
  const EffectCall base = chain_call("3\n3\n0 2 0 1 1 0 1 2 0 ", 1, 2, 10);
  for (const Damage& d : kTableDamages) expect_refused(conditional_entry(), base, d);
}

TEST(DamagedInput, IndirectEngineRefusesDamagedRequests) {
  const EffectCall base = chain_call("3\n0 2 1 1 1 2 ", 1, 2, 10);
  // The count 4294967298 is 2^32 + 2, so keeping just its low 32 bits would give 2, which fits the
  // two nodes that follow.
  const Damage damages[] = {
      {"edge on a zero path entry", request("2\n1 2 1 1 ")},
      {"index outside the pattern", request("2\n1 1 1 9 ")},
      {"negative index", request("2\n0 -1 1 1 ")},
      {"loading past the table's block rows",
       [](EffectCall& c) {
         // Parameters are numbered down the columns, so the new entry C(3, 1) becomes 2, C(1, 2)
         // moves to 3 and C(2, 3) to 4.
         c.C.at(3, 1) = 99; // four loadings, three rows per block: C(2, 3) has none
         request("2\n1 2 0 3 ")(c);
       }},
      {"text ends inside a path", request("3\n0 2 1 1 1")},
      {"text ends before a node count", request("2\n1 1 1 2 ", 2)},
      {"node count beyond the text", request("2147483647\n1 1 ")},
      {"negative node count", request("-2\n1 1 1 2 ")},
      {"index beyond 32 bits", request("2\n1 1 1 99999999999 ")},
      {"node count beyond 32 bits", request("4294967298\n1 1 1 2 ")},
      {"moderated kind in the indirect form", request("2\n2 1 1 2 ")},
      {"empty text", request("")},
  };
  for (const Damage& d : damages) expect_refused(indirect_entry(), base, d);
}

TEST(DamagedInput, ConditionalEngineRefusesDamagedRequests) {
  const EffectCall base = chain_call("3\n2\n1 1 0 1 2 0 ", 1, 2, 10);
  // The first number is the fields per node: kind, index and term count, then a row and a value
  // per term. One term therefore takes 5 fields and two take 7.
  const Damage damages[] = {
      {"four fields per node", request("4\n2\n1 1 0 0 1 2 0 0 ")},
      {"three terms", request("7\n2\n2 1 3 1 1 1 1 1 3 0 0 0 0 0 ")},
      {"two terms in five fields", request("5\n2\n2 1 2 1 1 1 3 0 0 0 ")},
      {"negative term count", request("5\n2\n2 1 -1 1 1 1 3 0 0 0 ")},
      {"term without a path into the target", request("5\n2\n2 1 1 3 1 1 3 0 0 0 ")},
      {"term row outside the pattern", request("5\n2\n2 1 1 9 1 1 3 0 0 0 ")},
      {"moderated edge on a zero entry", request("3\n2\n2 3 0 1 1 0 ")},
      {"node kind 3", request("3\n2\n3 1 0 1 2 0 ")},
      {"text ends before the node count", request("3\n")},
      {"text ends inside a node", request("5\n2\n2 1 1 3 1 1 3")},
      {"moderator value beyond 32 bits", request("5\n2\n2 1 1 2 3000000000 1 3 0 0 0 ")},
  };
  for (const Damage& d : damages) expect_refused(conditional_entry(), base, d);
}

TEST(DamagedInput, ARefusedCallLeavesTheNextCallIntact) {
  EffectCall bad = chain_call("2\n1 2 1 1 ", 1, 1, 10);
  EXPECT_TRUE(run_effect(indirect_entry(), bad).untouched());
  const EffectOutcome good = run_effect(indirect_entry(), chain_call("2\n1 1 1 2 ", 1, 1, 10));
  // Column 3 is the estimate of A -> B: 0.3 + 0.2 * 2 + 0.05 * 1 + 0.01 * 1 = 0.76.
  EXPECT_EQ(good.at(1, 3), estimate_of(2, kBAB, 1));
}

TEST(DamagedInput, LastNumberMayEndAtTheEndOfTheText) {
  // No blank after the last index: the token ends at the zero byte, which
  // sits right before the guard page.
  const EffectOutcome o = run_effect(indirect_entry(), chain_call("2\n1 1 1 2", 1, 1, 10));
  EXPECT_EQ(o.at(1, 3), estimate_of(2, kBAB, 1));
}

} // namespace
} // namespace velmora::effects::testing
