/*
 * Counts the items of each kind, compares the counters with those numbers, then walks the paths,
 * assignments, members and companion lists and checks that each index or name in them fits.
 * Failures go to the running gtest test. The two ASSERT lines leave only this helper, so the
 * calling test goes on.
 */
#pragma once
// Checks shared by the editor tests: every reference of a model record points
// at something that exists, and the counters match the lists.

#include "DiagramModel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const Value& v, std::ostream* os) { *os << v.debugText().toStdString(); }

inline void expectNoDanglingReference(const Model_DataBase& R) {
  const int nc = itemCount(R, ItemKind::Component), nh = itemCount(R, ItemKind::Higher);
  const int nf = itemCount(R, ItemKind::Factor), nt = itemCount(R, ItemKind::Term);
  EXPECT_EQ(R.Basic_data[BasicSlot::Components].toInt(), nc);
  EXPECT_EQ(R.Basic_data[BasicSlot::HigherComponents].toInt(), nh);
  EXPECT_EQ(R.Basic_data[BasicSlot::Factors].toInt(), nf);
  EXPECT_EQ(R.Basic_data[BasicSlot::Interactions].toInt(), nt);
  EXPECT_EQ(R.Basic_data[BasicSlot::Paths].toInt(), int(R.Path_data.size()));

  for (const Value& p : R.Path_data.asList()) {
    const auto [sk, tk] = pathEndKinds(pathType(p));
    // A type without end kinds has no list to count against, so the range checks below need this
    // first.
    ASSERT_NE(sk, ItemKind::None) << p.debugText().toStdString();
    EXPECT_TRUE(pathSource(p) >= 0 && pathSource(p) < itemCount(R, sk)) << p.debugText().toStdString();
    EXPECT_TRUE(pathTarget(p) >= 0 && pathTarget(p) < itemCount(R, tk)) << p.debugText().toStdString();
  }
  for (const auto& [column, list] : R.Indicator_data.asMap())
    for (const Value& a : list.asList()) {
      // Slot 1 is a component index and slot 4 a factor index; -1 means none, but one of them must
      // be set.
      EXPECT_LT(a[1].toInt(), nc) << a.debugText().toStdString();
      EXPECT_LT(a[4].toInt(), nf) << a.debugText().toStdString();
      EXPECT_TRUE(a[1].toInt() >= 0 || a[4].toInt() >= 0) << a.debugText().toStdString();
    }
  QStringList names;
  for (const Value& c : R.Construct_data.asList()) {
    names << c[0].toText();
    EXPECT_LT(c[7].toInt(), nh);
  }
  for (const Value& h : R.Higher_Construct_data.asList()) {
    // Slot 9 is optional here and holds component names, while a term's slot 9 holds component
    // indices.
    if (!itemHasMemberList(h)) continue;
    EXPECT_FALSE(h[9].isEmpty()) << "an empty member list must go with its last member";
    for (const QString& m : h[9].toTexts()) EXPECT_TRUE(names.contains(m)) << m.toStdString();
  }
  for (const Value& t : R.Interaction_data.asList())
    for (const Value& m : t[9].asList()) EXPECT_TRUE(m.toInt() >= 0 && m.toInt() < nc);
  EXPECT_EQ(int(R.Additional_Construct_data.size()), nc + nf);
  EXPECT_EQ(int(R.Ravod_data.size()), nc + nf);
  int zeros = 0;
  // A 0 stands for a component, so {0, 1, 0} means two components and one factor.
  for (const Value& k : R.Ravod_data.asList()) zeros += k.toInt() == 0;
  EXPECT_EQ(zeros, nc);
  ASSERT_EQ(int(R.Additional_Higher_Construct_data.size()), nh);
  for (const Value& e : R.Additional_Higher_Construct_data.asList())
    if (e.isText()) EXPECT_TRUE(names.contains(e.toText())) << e.toText().toStdString();
}
