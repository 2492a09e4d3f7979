// The dialogs' rules on the record and the store, without widgets.

#include "DialogFixture.h"
#include "DiagramEdits.h"
#include "MemberRules.h"
#include "OptionRules.h"
#include "PathRules.h"

#include <gtest/gtest.h>

TEST(MemberRules, AnIndicatorInTwoComponentsHasAnEntryEachAndOneType) {
  Model_DataBase R = smallModel();
  assignMembers(R, MemberKind::Component, 0, {"x2"});
  assignMembers(R, MemberKind::Component, 1, {"x2"});
  assignMembers(R, MemberKind::Factor, 0, {"x2"});
  setConstraint(R, MemberKind::Component, 1, {"x2"}, 0.25);
  setVartype(R, {"x2"}, 1);
  // An entry reads name, component, type, constraint, factor, with -1 in whichever owner slot does
  // not apply. The type is written to all three entries, while the 0.25 reaches component 1's
  // entry alone and the others keep 99.0, the free value.
  EXPECT_EQ(R.Indicator_data.at(Value("x2")),
            Value::list({Value::list({"x2", 0, 1, 99.0, -1}), Value::list({"x2", 1, 1, 0.25, -1}),
                         Value::list({"x2", -1, 1, 99.0, 0})}));
  EXPECT_EQ(constraintOf(R, "x2", MemberKind::Component, 1), 0.25);
  EXPECT_EQ(constraintOf(R, "x2", MemberKind::Factor, 0), 99.0);

  removeMembers(R, MemberKind::Component, 0, {"x2"});
  EXPECT_EQ(R.Indicator_data.at(Value("x2")).size(), 2u);
  // -1 means no entry; the ones for component 1 and the factor must outlive the removal.
  EXPECT_EQ(entryFor(R.Indicator_data.at(Value("x2")), MemberKind::Component, 0), -1);
}

TEST(MemberRules, ConstraintTexts) {
  const Value labels = Value::list({"a", "bcd"});
  EXPECT_EQ(constraintText(99.0, labels), "Free");
  EXPECT_EQ(constraintText(-0.5, labels), "User -0.5");
  // Whole numbers count the labels from 1, so 2.0 picks the second.
  EXPECT_EQ(constraintText(2.0, labels), "bcd");
  EXPECT_EQ(constraintText(7.0, labels), "");  // a number past the list shows nothing
}

// The editor adds and deletes the sign-fixing entries, the dialogs read and write them:
// drawn component, factor, component, each construct keeps its own entry throughout.
TEST(MemberRules, SignFixingEntriesOfComponentsAndFactorsSurviveDialogsAndDeletion) {
  Model_DataBase R;
  addComponentAt(R, {0, 0});
  addFactorAt(R, {100, 0});
  addComponentAt(R, {200, 0});
  EXPECT_EQ(signFixPosition(R, MemberKind::Component, 0), 0);
  EXPECT_EQ(signFixPosition(R, MemberKind::Component, 1), 1);
  // Components come before factors in the list whatever the drawing order, so the factor drawn
  // second sits at 2. The third component has no entry and must give -1: its plain index, 2, would
  // hit the factor's.
  EXPECT_EQ(signFixPosition(R, MemberKind::Factor, 0), 2);
  EXPECT_EQ(signFixPosition(R, MemberKind::Component, 2), -1);
  setSignFix(R, MemberKind::Component, 0, "x1");
  setSignFix(R, MemberKind::Factor, 0, "y1");
  setSignFix(R, MemberKind::Component, 1, "x3");
  setSignFix(R, MemberKind::Component, 2, "x2");  // no entry: nothing written
  EXPECT_EQ(R.Additional_Construct_data, Value::list({"x1", "x3", "y1"}));
  addFactorAt(R, {300, 0});
  addComponentAt(R, {400, 0});  // a later component still goes before every factor
  EXPECT_EQ(signFix(R, MemberKind::Factor, 0), "y1");
  EXPECT_EQ(signFix(R, MemberKind::Component, 1), "x3");

  deleteComponent(R, 0);
  EXPECT_EQ(signFix(R, MemberKind::Component, 0), "x3");
  EXPECT_EQ(signFix(R, MemberKind::Factor, 0), "y1");
  deleteFactor(R, 1);
  // The two additions made the list x1, x3, -1, y1, -1. Deleting component 0 drops x1, and
  // deleting factor 1 drops the last place, found after the two remaining components (2 + 1 = 3).
  EXPECT_EQ(R.Additional_Construct_data, Value::list({"x3", -1, "y1"}));
  deleteComponent(R, 0);
  // An entry still at its -1 placeholder reads as empty text.
  EXPECT_EQ(signFix(R, MemberKind::Component, 0), "");
  EXPECT_EQ(signFix(R, MemberKind::Factor, 0), "y1");
  EXPECT_EQ(R.Additional_Construct_data.size(), R.Construct_data.size() + R.Factor_data.size());
}

TEST(PathRules, FindsPathsAndNamesTerms) {
  Model_DataBase R = smallModel();
  // Both paths join 0 to 1 and differ only in the last field, so a search needs all three numbers.
  // That field also decides which lists the indices point into: with 21, index 0 is H1.
  R.Path_data = Value::list({Value::list({0, 1, 99.0, 0}), Value::list({0, 1, 99.0, 21})});
  EXPECT_EQ(findPath(R, 0, 1, 21), 1);
  EXPECT_EQ(findPath(R, 1, 0, 0), -1);
  EXPECT_EQ(pathTitle(R, R.Path_data[1]), "H1 → C2");
  EXPECT_EQ(interactionName({}), "x");
  EXPECT_EQ(interactionName({"a"}), "a x ");
  EXPECT_EQ(interactionName({"a", "b"}), "a x b");
}

TEST(OptionRules, EstimationFieldChecks) {
  // The edited text need only be a number, so -9999.5 passes, but iterations must be a whole
  // number from 0 up that fits an int.
  struct Case {
    const char *changed, *iterations, *bootstrap;
    bool ok;
  } cases[] = {
      {"0", "0", "100", true},         {"1.5", "1.5", "100", false},   {"-3", "-3", "100", false},
      {"1e-9", "100", "100", true},    {"-9999.5", "100", "100", true}, {"abc", "100", "100", false},
      {"100", "100", "5", false},      {"1", "99999999999", "100", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(estimationFieldsAdmissible(c.changed, c.iterations, c.bootstrap), c.ok) << c.changed << " " << c.iterations;
  // Parsing as a number is not enough: inf, nan, and values too small or too large must fail too.
  for (const char* t : {"-1", "0", "inf", "nan", "1e400", "abc", "", "1e-300", "101"})
    EXPECT_FALSE(toleranceAdmissible(t)) << t;
  for (const char* t : {"0.0001", "1e-12", "1e-15", "100.0001"}) EXPECT_TRUE(toleranceAdmissible(t)) << t;
  EXPECT_EQ(missingDataItems(2).size(), 2);
  EXPECT_EQ(missingDataItems(6).size(), 3);
  EXPECT_EQ(missingDataItems(4).size(), 4);
}

TEST(OptionRules, ApplySkipsModelsDeletedMeanwhile) {
  Model_DataBase R = smallModel();
  Control_DataBase S;
  for (int key = 0; key < 2; ++key) {
    S.AddMdlDB(R, key);
    S.control_name.insert(key, "m");
  }
  // Taken while both models exist, so the copy still holds key 1 after the deletion; applying it
  // must not bring that key back into the store.
  WorkingOptions working = workingOptions(S);
  working[1][0] = 5;
  S.DelMDLDB(1);
  applyOptions(R, S, working, 0);
  EXPECT_FALSE(S.control_Estimation_data.contains(1));
}
