// Coordinates, distances, arrow heads, the overview clamp and the label texts
// of the path diagram.

#include "DiagramGeometry.h"
#include "DiagramModel.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(DiagramGeometry, CanvasCornersAndRoundTrip) {
  const ViewWindow v;  // centre [90, 60], width 60
  EXPECT_EQ(v.RenewPos(60, 40), (Point2{0, 0}));
  EXPECT_EQ(v.RenewPos(120, 100), (Point2{906, 750}));
  EXPECT_EQ(v.Counter_RenewPos(906, 750), (Point2{120, 100}));
  // Three decimals after the way back.
  EXPECT_EQ(v.Counter_RenewPos(1, 1), (Point2{60.066, 40.08}));
  const ViewWindow far{90, 60, 180};
  EXPECT_EQ(far.RenewPos(0, 0), (Point2{0, 0}));
  EXPECT_EQ(far.RenewPos(180, 120), (Point2{906, 500}));
}

TEST(DiagramGeometry, DistTruncatesTowardZero) {
  EXPECT_EQ(Dist(1.9, 0, 0, 0), 1);
  EXPECT_EQ(Dist(-1.9, 0, 0.9, 0), 1);
  EXPECT_EQ(Dist(3.99, 4.99, 0, 0), 5);
}

TEST(DiagramGeometry, PathDistanceBesideAndBeyondTheSegment) {
  struct Case { double a, b, expected; };
  const Case cases[] = {
      {5, 3, 3},                  // beside the segment: distance to the line
      {-3, 4, 5},                 // beyond the start: to the start
      {13, 4, 5},                 // beyond the end: to the end
      {10, 0, 0},                 // on the end point
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(IsPath(0, 0, 10, 0, c.a, c.b), c.expected) << c.a << "," << c.b;
  // A path of zero length is measured to its one point rather than dividing by zero.
  EXPECT_DOUBLE_EQ(IsPath(2, 2, 2, 2, 5, 6), 5);
}

TEST(DiagramGeometry, ArrowHeadsAtTargetAndMiddle) {
  ArrowHead h;
  ASSERT_TRUE(arrowAtTarget({0, 0}, {10, 0}, h));
  EXPECT_EQ(h.tip, (Point2{8, 0}));
  EXPECT_EQ(h.barb1, (Point2{7.5, 0.5}));
  EXPECT_EQ(h.barb2, (Point2{7.5, -0.5}));
  ASSERT_TRUE(arrowAtMiddle({0, 0}, {10, 0}, h));
  EXPECT_EQ(h.tip, (Point2{5.5, 0}));
  EXPECT_EQ(h.barb1, (Point2{4.5, 1}));
  EXPECT_EQ(h.barb2, (Point2{4.5, -1}));
  // Items on one truncated spot give no direction, so no head.
  EXPECT_FALSE(arrowAtTarget({3.2, 4}, {3.7, 4.5}, h));
  EXPECT_FALSE(arrowAtMiddle({3, 4}, {3, 4}, h));
}

TEST(DiagramGeometry, OverviewClampTestsTheLowerBoundFirst) {
  struct Case { double x, y, L; Point2 expected; };
  const Case cases[] = {
      {10, 10, 60, {30, 20}},   {170, 110, 60, {147, 96}}, {100, 50, 60, {100, 50}},
      // At width 180 the bounds cross: left/above of the centre gives 90/60, else 87/56.
      {10, 10, 180, {90, 60}},  {150, 100, 180, {87, 56}}, {89, 59, 180, {90, 60}},
  };
  for (const Case& c : cases) EXPECT_EQ(clampCentre(c.x, c.y, c.L), c.expected) << c.x << "," << c.y << " L " << c.L;
}

TEST(DiagramLabels, NamesCutAfterSevenCharacters) {
  auto rec = [](const char* name, int loadtype) { return Value::list({Value(name), 0, 0, loadtype}); };
  EXPECT_EQ(itemLabel(rec("abcdefg", 1)), "abcdefg");
  EXPECT_EQ(itemLabel(rec("abcdefgh", 1)), "abcdefg..");
  EXPECT_EQ(itemLabel(rec("abcdefgh", 0)), "abcdefg..*");
  EXPECT_EQ(itemLabel(rec("A", 0)), "A*");
}

TEST(DiagramLabels, TermsAreNamedByTheirMembers) {
  Model_DataBase R;
  R.Construct_data = Value::list({Value::list({"Satisfaction", 0, 0, 1}), Value::list({"B", 0, 0, 0})});
  auto term = [](Value members) { return Value::list({"own name", 0, 0, 0, 0, 1, 0, -1, 0, members}); };
  EXPECT_EQ(termLabel(R, term(Value::list())), "x");
  EXPECT_EQ(termLabel(R, term(Value::list({1}))), "B x ");
  EXPECT_EQ(termLabel(R, term(Value::list({0, 1}))), "Satisfa.. x B");
}

TEST(DiagramLabels, ConstraintTexts) {
  Model_DataBase R;
  R.Basic_data[BasicSlot::Labels] = Value::list({"a", "b"});
  EXPECT_EQ(constraintLabel(R, 2), "b");
  EXPECT_EQ(constraintLabel(R, 1.7), "a");
  EXPECT_EQ(constraintLabel(R, -0.5), "-0.5");
  // A label number the list does not hold shows as the number.
  EXPECT_EQ(constraintLabel(R, 5), "5.0");
}
