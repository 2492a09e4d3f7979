/*
 * Interprets the loosely typed records of the model for the diagram code. A path's type gives the
 * kinds of its two ends, the kinds select the item lists, and the path's indices pick the records
 * whose slots 1 and 2 hold the position. Short or damaged path records read as type or index -1,
 * which the later lookups refuse, so drawing code can skip them by a false result.
 */
#include "DiagramModel.h"

#include "NameRules.h"
#include "NumberText.h"

#include <cmath>

namespace {
// A static object, because the callers hand out references that must outlive the call.
const Value& emptyList() {
  static const Value v = Value::list();
  return v;
}
}  // namespace

// The writable version answers an unknown kind with the component list, while the const one gives
// an empty list. Check the kind before writing through this reference.
Value& itemList(Model_DataBase& R, int kind) {
  switch (kind) {
    case ItemKind::Higher: return R.Higher_Construct_data;
    case ItemKind::Factor: return R.Factor_data;
    case ItemKind::Term: return R.Interaction_data;
    default: return R.Construct_data;
  }
}

const Value& itemList(const Model_DataBase& R, int kind) {
  switch (kind) {
    case ItemKind::Component: return R.Construct_data;
    case ItemKind::Higher: return R.Higher_Construct_data;
    case ItemKind::Factor: return R.Factor_data;
    case ItemKind::Term: return R.Interaction_data;
    default: return emptyList();
  }
}

int itemCount(const Model_DataBase& R, int kind) { return int(itemList(R, kind).size()); }

std::pair<int, int> pathEndKinds(int t) {
  using namespace ItemKind;
  switch (t) {
    case 0: return {Component, Component};
    case 1: return {Higher, Higher};
    case 2: return {Factor, Factor};
    case 3: return {Term, Term};
    case 12: return {Component, Higher};
    case 21: return {Higher, Component};
    case 13: return {Component, Factor};
    case 31: return {Factor, Component};
    case 14: return {Component, Term};
    case 41: return {Term, Component};
    default: return {None, None};
  }
}

int reversePathType(int t) {
  switch (t) {
    case 12: return 21;
    case 21: return 12;
    case 13: return 31;
    case 31: return 13;
    case 14: return 41;
    case 41: return 14;
    default: return t;
  }
}

int pathTypeFor(int start, int end) {
  using namespace ItemKind;
  // Rows are start kinds and columns end kinds, both shifted down by one: Higher (2) to Component
  // (1) reads table[1][0] = 21. Mixed types spell out the two kinds as digits, equal kinds use 0
  // to 3.
  static const int table[4][4] = {{0, 12, 13, 14}, {21, 1, -1, -1}, {31, -1, 2, -1}, {41, -1, -1, 3}};
  if (start < Component || start > Term || end < Component || end > Term) return -1;
  return table[start - 1][end - 1];
}

bool kindShown(int kind, int a) {
  switch (kind) {
    case ItemKind::Component: return true;
    case ItemKind::Higher: return a == 1;
    case ItemKind::Factor: return a == 6;
    case ItemKind::Term: return a == 3;
    default: return false;
  }
}

bool pathShown(int t, int a) {
  switch (t) {
    case 0: return true;
    case 1: case 12: case 21: return a == 1;
    case 2: case 13: case 31: return a == 6;
    case 3: case 14: case 41: return a == 3;
    default: return false;
  }
}

double slotNumber(const Value& rec, int slot, double fallback) {
  if (!rec.isList() || std::size_t(slot) >= rec.size()) return fallback;
  return rec[slot].toDouble(fallback);
}
int pathType(const Value& p) { return int(slotNumber(p, 3, -1)); }
int pathSource(const Value& p) { return int(slotNumber(p, 0, -1)); }
int pathTarget(const Value& p) { return int(slotNumber(p, 1, -1)); }
bool itemHasMemberList(const Value& rec) { return rec.isList() && rec.size() >= 10; }

bool itemPosition(const Model_DataBase& R, ItemRef item, Point2& pos) {
  const Value& list = itemList(R, item.kind);
  if (item.idx < 0 || std::size_t(item.idx) >= list.size()) return false;
  const Value& rec = list[item.idx];
  if (!rec.isList() || rec.size() < 3) return false;
  pos = {rec[1].toDouble(), rec[2].toDouble()};
  return true;
}

bool pathEnds(const Model_DataBase& R, const Value& path, Point2& S, Point2& T) {
  const auto [sk, tk] = pathEndKinds(pathType(path));
  if (sk == ItemKind::None) return false;
  // S may already be overwritten when the target turns out to be missing, so neither point should
  // be used after false.
  return itemPosition(R, {sk, pathSource(path)}, S) && itemPosition(R, {tk, pathTarget(path)}, T);
}

// The index i must be valid. For types 0 to 3 the reverse type is the type itself, so a path from
// an item to itself counts as its own opposite; drawPath handles that with its distance test.
bool hasOppositePath(const Model_DataBase& R, int i) {
  const Value& p = R.Path_data[i];
  const int t = pathType(p), s = pathSource(p), e = pathTarget(p), rt = reversePathType(t);
  for (const Value& q : R.Path_data.asList())
    if (pathType(q) == rt && pathSource(q) == e && pathTarget(q) == s) return true;
  return false;
}

bool isCanonicalMemberPath(const Model_DataBase& R, const Value& path) {
  if (pathType(path) != 21) return false;
  const int h = pathSource(path), k = pathTarget(path);
  if (h < 0 || h >= itemCount(R, ItemKind::Higher) || k < 0 || k >= itemCount(R, ItemKind::Component)) return false;
  const Value& high = R.Higher_Construct_data[h];
  // Slot 3 holds 0 for a canonical component, and a missing slot counts as 1, not canonical.
  if (int(slotNumber(high, 3, 1)) != 0 || !itemHasMemberList(high)) return false;
  // Members of a 2nd-order component are stored by name, so the target's index is first turned
  // into its name. Interaction terms store indices instead, as termLabel shows.
  return high[9].toTexts().contains(R.Construct_data[k][0].toText());
}

QString itemLabel(const Value& rec) {
  QString text = cutName(rec[0].toText());
  if (int(slotNumber(rec, 3, 1)) == 0) text += "*";
  return text;
}

QString termLabel(const Model_DataBase& R, const Value& rec) {
  QStringList names;
  if (itemHasMemberList(rec) && rec[9].isList())
    for (const Value& m : rec[9].asList()) {
      const int k = m.toInt(-1);
      // Indices outside the component list are dropped. With three valid members the label still
      // shows just the first two, and with one it ends in an open " x ".
      if (k >= 0 && k < itemCount(R, ItemKind::Component)) names << cutName(R.Construct_data[k][0].toText());
    }
  if (names.isEmpty()) return "x";
  if (names.size() == 1) return names[0] + " x ";
  return names[0] + " x " + names[1];
}

QString constraintLabel(const Model_DataBase& R, double value) {
  if (value >= 1) {
    const Value& labels = R.Basic_data.size() > BasicSlot::Labels ? R.Basic_data[BasicSlot::Labels] : emptyList();
    // Labels are counted from 1: a value of 2.7 is floored to 2 and reads labels[1]. A value
    // beyond the end of the list is shown as a number.
    const double k = std::floor(value);
    if (labels.isList() && k <= double(labels.size())) return labels[std::size_t(k) - 1].toText();
  }
  return NumText(value);
}

