// The diagram edits on the model record: names, hit tests, the path-type
// table and its refusals, the spacing rule and the deletions with their
// cascades.

#include "DiagramEdits.h"
#include "RecordChecks.h"

#include <gtest/gtest.h>

namespace {

// Builds short records with the name in slot 0 and zeros as the position.
Value names(std::initializer_list<const char*> l) {
  Value out = Value::list();
  for (const char* n : l) out.append(Value::list({Value(n), 0, 0}));
  return out;
}

// Three components A, B, C; 2nd-order H (members A, B; owns B) and G
// (member B); common factors F0, F1; terms T0 = B x C and T1 = A x C; paths
// of every type through B and C; assignments of four columns.
Model_DataBase cascadeFixture() {
  Model_DataBase R;
  R.model_flag = 1;
  R.model_analysis_flag = 1;
  // Slots are name, x, y, the flag that is 0 for a canonical item, member count, 1, 0, owner
  // index, 1 and the optional member list. A null members value leaves slot 9 off, so F1 has nine
  // slots.
  auto item = [](const char* name, double x, double y, int owner, Value members) {
    Value rec = Value::list({Value(name), x, y, 1, int(members.size()), 1, 0, owner, 1});
    if (!members.isNull()) rec.append(members);
    return rec;
  };
  R.Construct_data = Value::list({item("A", 70, 50, -1, Value::texts({"i1"})), item("B", 90, 50, 0, Value::texts({"i2"})),
                                  item("C", 110, 50, -1, Value::texts({"i3", "i4"}))});
  R.Higher_Construct_data = Value::list({item("H", 80, 70, -1, Value::texts({"A", "B"})), item("G", 100, 70, -1, Value::texts({"B"}))});
  R.Factor_data = Value::list({item("F0", 70, 90, -1, Value::texts({"i4"})), item("F1", 110, 90, -1, Value())});
  R.Interaction_data = Value::list({item("x", 80, 30, -1, Value::list({1, 2})), item("x", 100, 30, -1, Value::list({0, 2}))});
  // A row holds the indicator name, component index, 0, 99.0 and factor index. The indicator i4
  // has two rows, one for C and one for F0, so deleting either item must leave the other row in
  // place.
  R.Indicator_data = Value::map({{"i1", Value::list({Value::list({"i1", 0, 0, 99.0, -1})})},
                                 {"i2", Value::list({Value::list({"i2", 1, 0, 99.0, -1})})},
                                 {"i3", Value::list({Value::list({"i3", 2, 0, 99.0, -1})})},
                                 {"i4", Value::list({Value::list({"i4", 2, 0, 99.0, -1}), Value::list({"i4", -1, 0, 99.0, 0})})}});
  // Sign-fixing entries: components first, then factors.
  R.Additional_Construct_data = Value::list({-1, "i2", "i3", "i4", -1});
  // Both entries name B, so one deletion has to reset both.
  R.Additional_Higher_Construct_data = Value::list({"B", "B"});
  R.Ravod_data = Value::list({0, 0, 1, 0, 1});
  // A row is source index, target index, 99.0 and type. The type decides which list each index
  // refers to: {1, 0, 99.0, 12} runs from component B to 2nd-order H.
  R.Path_data = Value::list({Value::list({0, 1, 99.0, 0}), Value::list({1, 2, 99.0, 0}), Value::list({2, 0, 99.0, 0}),
                             Value::list({1, 0, 99.0, 12}), Value::list({0, 2, 99.0, 21}), Value::list({0, 1, 99.0, 1}),
                             Value::list({2, 0, 99.0, 13}), Value::list({1, 1, 99.0, 31}), Value::list({0, 1, 99.0, 2}),
                             Value::list({2, 1, 99.0, 14}), Value::list({0, 1, 99.0, 41}), Value::list({1, 0, 99.0, 3})});
  // The counters are set by hand and must agree with the lists above, because the record check
  // compares them.
  R.Basic_data[BasicSlot::Components] = 3;
  R.Basic_data[BasicSlot::HigherComponents] = 2;
  R.Basic_data[BasicSlot::Factors] = 2;
  R.Basic_data[BasicSlot::Interactions] = 2;
  R.Basic_data[BasicSlot::Paths] = int(R.Path_data.size());
  return R;
}

}  // namespace

TEST(DiagramNames, NextNumberAfterTheLargest) {
  struct Case { Value list; const char* prefix; int expected; };
  // Gaps are not filled: new1 and new3 give 4. The prefix is case-sensitive and the rest must read
  // as a whole number, so New2, new1.5 and newx count for nothing, while blanks and a plus sign
  // are accepted.
  const Case cases[] = {
      {names({"new1", "new3"}), "new", 4},
      {names({"new7", "Satisfaction"}), "new", 8},
      {names({"New2", "new1.5", "newx"}), "new", 1},
      {names({"new 5 ", "new+2"}), "new", 6},
      {names({}), "fac", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(nextNameNumber(c.list, c.prefix), c.expected) << c.list.debugText().toStdString();
}

TEST(DiagramAdd, NewRecordsAndTheirCompanionLists) {
  Model_DataBase R;
  // New positions are cut toward zero: 70.9 becomes 70, and -3.7 below becomes -3.
  addComponentAt(R, {70.9, 50.2});
  addFactorAt(R, {100, 80});
  addComponentAt(R, {90, 50});
  addHigherAt(R, {80, 70});
  addTermAt(R, {-3.7, 90});
  // The last slot is a serial that starts at 1 for components and factors but at 0 for 2nd-order
  // components and terms.
  EXPECT_EQ(R.Construct_data, Value::list({Value::list({"new1", 70, 50, 1, 0, 1, 0, -1, 1}),
                                           Value::list({"new2", 90, 50, 1, 0, 1, 0, -1, 2})}));
  EXPECT_EQ(R.Factor_data, Value::list({Value::list({"fac1", 100, 80, 1, 0, 1, 0, -1, 1})}));
  EXPECT_EQ(R.Higher_Construct_data, Value::list({Value::list({"high1", 80, 70, 1, 0, 1, 0, -1, 0})}));
  EXPECT_EQ(R.Interaction_data, Value::list({Value::list({"x", -3, 90, 1, 0, 1, 0, -1, 0, Value::list()})}));
  // Entries follow the order of creation: component, factor, component. The 2nd-order component
  // and the term add none.
  EXPECT_EQ(R.Ravod_data, Value::list({0, 1, 0}));
  // The factor's sign-fixing entry stays behind every component's.
  R.Additional_Construct_data = Value::list({"c0", "c1", "f0"});
  addComponentAt(R, {110, 50});
  EXPECT_EQ(R.Additional_Construct_data, Value::list({"c0", "c1", -1, "f0"}));
  expectNoDanglingReference(R);
}

TEST(DiagramAdd, SpacingRuleIsSixtyViewPixels) {
  Model_DataBase R;
  addComponentAt(R, {90, 60});
  const ViewWindow v;
  const Point2 c = v.RenewPos(90, 60);
  EXPECT_TRUE(tooCloseForNewItem(R, v, {c[0] + 59, c[1]}));
  // The limit itself is allowed; only a distance below 60 is too close.
  EXPECT_FALSE(tooCloseForNewItem(R, v, {c[0] + 60, c[1]}));
  EXPECT_TRUE(tooCloseForNewItem(R, v, {c[0] + 36, c[1] + 47.9}));  // truncated: 36, 47 -> 59.0
  // 36 and 48 give exactly 60, since 1296 + 2304 = 3600.
  EXPECT_FALSE(tooCloseForNewItem(R, v, {c[0] + 36, c[1] + 48}));
}

TEST(DiagramPaths, TypeTableAndRefusals) {
  using namespace ItemKind;
  // Rows are the start kind and columns the end kind, both in the order component, 2nd-order,
  // factor, term; -1 marks a refused pair. The lookup by s - 1 and e - 1 relies on the kinds being
  // numbered 1 to 4.
  const int expected[4][4] = {{0, 12, 13, 14}, {21, 1, -1, -1}, {31, -1, 2, -1}, {41, -1, -1, 3}};
  for (int s = Component; s <= Term; ++s)
    for (int e = Component; e <= Term; ++e) EXPECT_EQ(pathTypeFor(s, e), expected[s - 1][e - 1]) << s << "," << e;
  EXPECT_EQ(pathTypeFor(None, Component), -1);

  Model_DataBase R = cascadeFixture();
  R.Path_data = Value::list();
  // An item joined to itself is reported as Nothing, not as Refused.
  EXPECT_EQ(addPathBetween(R, {Component, 0}, {Component, 0}), PathResult::Nothing);
  EXPECT_EQ(addPathBetween(R, {None, -1}, {Component, 0}), PathResult::Refused);
  EXPECT_EQ(addPathBetween(R, {Higher, 0}, {Factor, 0}), PathResult::Refused);
  EXPECT_EQ(addPathBetween(R, {Term, 0}, {Higher, 1}), PathResult::Refused);
  R.Higher_Construct_data[1][3] = 0;  // canonical
  EXPECT_EQ(addPathBetween(R, {Component, 0}, {Higher, 1}), PathResult::Refused);
  // Canonical blocks only incoming paths; the same item may still start one.
  EXPECT_EQ(addPathBetween(R, {Higher, 1}, {Component, 0}), PathResult::Added);
  EXPECT_EQ(addPathBetween(R, {Component, 0}, {Component, 1}), PathResult::Added);
  EXPECT_EQ(addPathBetween(R, {Component, 0}, {Component, 1}), PathResult::Duplicate);
  // A duplicate needs the same direction, so the opposite path is accepted.
  EXPECT_EQ(addPathBetween(R, {Component, 1}, {Component, 0}), PathResult::Added);
  EXPECT_EQ(R.Path_data, Value::list({Value::list({1, 0, 99.0, 21}), Value::list({0, 1, 99.0, 0}),
                                      Value::list({1, 0, 99.0, 0})}));
  EXPECT_EQ(R.Basic_data[BasicSlot::Paths].toInt(), 3);
}

TEST(DiagramHits, PressReleaseAndDoubleClickTests) {
  Model_DataBase R = cascadeFixture();
  // 4 units from H with no component near: a path start in a type-1 model only.
  EXPECT_EQ(pressHit(R, {84, 70}), (ItemRef{ItemKind::Higher, 0}));
  R.model_analysis_flag = 0;
  EXPECT_EQ(pressHit(R, {84, 70}), ItemRef{});
  EXPECT_EQ(nearestHit(R, {84, 70}), ItemRef{});
  // One unit away is a hit in type 0 as well, whereas 4 units was too far for this test.
  EXPECT_EQ(nearestHit(R, {81, 70}), (ItemRef{ItemKind::Higher, 0}));  // the release ignores the type
  // Overlapping components: the press takes the later one, the release the nearest.
  R.Construct_data[1][1] = 71;
  // A is at distance 0 and B at 1, yet the press picks B because it comes later in the list.
  EXPECT_EQ(pressHit(R, {70, 50}), (ItemRef{ItemKind::Component, 1}));
  EXPECT_EQ(nearestHit(R, {70, 50}), (ItemRef{ItemKind::Component, 0}));
  // Exactly 2 away counts for a double click only.
  EXPECT_EQ(nearestHit(R, {112, 50}), ItemRef{});
  EXPECT_EQ(nearestHit(R, {112, 50}, true), (ItemRef{ItemKind::Component, 2}));
}

TEST(DiagramDelete, ComponentLeavesNoDanglingReference) {
  Model_DataBase R = cascadeFixture();
  deleteComponent(R, 1);  // B: owned by H, member of G, in T0, in paths of every kind
  expectNoDanglingReference(R);
  EXPECT_EQ(R.Construct_data.size(), 2u);
  EXPECT_EQ(R.Higher_Construct_data[0][9], Value::texts({"A"}));
  EXPECT_EQ(R.Higher_Construct_data[0][4].toInt(), 1);
  // Nine slots mean the member list itself is gone, not merely empty.
  EXPECT_EQ(R.Higher_Construct_data[1].size(), 9u);  // G lost its only member
  // T0 was B x C and loses its whole list rather than keeping C, but the list stays as an empty
  // one. T1 was {0, 2} and becomes {0, 1}, as C moves from index 2 to 1.
  EXPECT_EQ(R.Interaction_data[0][9], Value::list());
  EXPECT_EQ(R.Interaction_data[1][9], Value::list({0, 1}));
  EXPECT_EQ(R.Additional_Construct_data, Value::list({-1, "i3", "i4", -1}));
  EXPECT_EQ(R.Additional_Higher_Construct_data, Value::list({-1, -1}));
  EXPECT_EQ(R.Ravod_data, Value::list({0, 1, 0, 1}));
  // Five of the twelve paths touched B and are gone. In the other seven, component index 2 becomes
  // 1, so {2, 0, 99.0, 13} turns into {1, 0, 99.0, 13}; factor, term and 2nd-order indices stay as
  // they were.
  EXPECT_EQ(R.Path_data, Value::list({Value::list({1, 0, 99.0, 0}), Value::list({0, 1, 99.0, 21}),
                                      Value::list({0, 1, 99.0, 1}), Value::list({1, 0, 99.0, 13}),
                                      Value::list({0, 1, 99.0, 2}), Value::list({1, 1, 99.0, 14}),
                                      Value::list({1, 0, 99.0, 3})}));
  // The column keeps its key with an empty list, so the indicator is merely unassigned.
  EXPECT_EQ(R.Indicator_data["i2"], Value::list());
  EXPECT_EQ(R.Indicator_data["i3"], Value::list({Value::list({"i3", 1, 0, 99.0, -1})}));
}

TEST(DiagramDelete, EveryKindCascades) {
  struct Case { int kind, idx; std::size_t paths; };
  // The last number is how many of the twelve paths remain. C, for example, is an end of five of
  // them, which leaves 7.
  const Case cases[] = {{ItemKind::Component, 0, 10}, {ItemKind::Component, 2, 7}, {ItemKind::Higher, 0, 9},
                        {ItemKind::Higher, 1, 11},    {ItemKind::Factor, 0, 10},   {ItemKind::Factor, 1, 10},
                        {ItemKind::Term, 0, 10},      {ItemKind::Term, 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.idx);
    // Each case starts from a fresh record, so the cascades do not add up.
    Model_DataBase R = cascadeFixture();
    const Value survivor = itemList(R, c.kind)[c.idx == 0 ? 1 : 0];
    Point2 at;
    // Deleting by position runs the hit test too, instead of calling the delete function of the
    // kind directly.
    ASSERT_TRUE(itemPosition(R, {c.kind, c.idx}, at));
    ASSERT_TRUE(deleteAt(R, at));
    expectNoDanglingReference(R);
    EXPECT_EQ(R.Path_data.size(), c.paths);
    if (c.kind != ItemKind::Component) EXPECT_EQ(itemList(R, c.kind)[0][0], survivor[0]);
  }
  // Deleting F0 keeps F1's sign-fixing entry and the components' entries.
  Model_DataBase R = cascadeFixture();
  // Three component entries come first, so index 3 belongs to F0 and index 4 to F1.
  R.Additional_Construct_data[4] = "i9";
  deleteFactor(R, 0);
  EXPECT_EQ(R.Additional_Construct_data, Value::list({-1, "i2", "i3", "i9"}));
  EXPECT_EQ(R.Indicator_data["i4"], Value::list({Value::list({"i4", 2, 0, 99.0, -1})}));
  // Deleting H frees B and renumbers G's owners.
  R = cascadeFixture();
  // C now belongs to G at index 1. Once H is gone G sits at index 0, so C's owner must follow,
  // while B, owned by H, falls back to -1.
  R.Construct_data[2][7] = 1;
  deleteHigher(R, 0);
  EXPECT_EQ(R.Construct_data[1][7].toInt(), -1);
  EXPECT_EQ(R.Construct_data[2][7].toInt(), 0);
}

TEST(DiagramDelete, PathNearTheLineElseNothing) {
  Model_DataBase R = cascadeFixture();
  R.model_analysis_flag = 0;
  // Between A (70,50) and B (90,50), away from every item: the first path there.
  ASSERT_TRUE(deleteAt(R, {80, 50.4}));
  // The path from C to A crosses this point as well, but only the first match in list order is
  // removed.
  EXPECT_EQ(R.Path_data.size(), 11u);
  EXPECT_EQ(R.Path_data[0], Value::list({1, 2, 99.0, 0}));
  expectNoDanglingReference(R);
  const Model_DataBase before = R;
  // Six units off the line is too far, and the whole record must stay equal, counters included.
  EXPECT_FALSE(deleteAt(R, {80, 56}));
  EXPECT_EQ(R, before);
}
