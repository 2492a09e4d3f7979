/*
 * Rules that read and change the paths and interaction terms of a model record, without any
 * window. Paths and terms refer to components by index, so names are looked up on demand through
 * nameAt, which gives an empty string for an index outside its list. A term's name is derived
 * data: both functions that change its members rebuild the name afterwards from the stored
 * indices.
 */
#include "PathRules.h"

#include <utility>

namespace {

// The lists a path's two ends index, by PathType.
std::pair<const Value*, const Value*> endsOf(const Model_DataBase& R, int type) {
  const Value *c = &R.Construct_data, *h = &R.Higher_Construct_data, *f = &R.Factor_data,
              *t = &R.Interaction_data;
  // In the two-digit codes the first digit names the source's list and the second the target's: 1
  // Construct_data, 2 Higher_Construct_data, 3 Factor_data, 4 Interaction_data, so 14 runs from a
  // component to an interaction term. The codes 1, 2 and 3 do not follow this; they join two
  // entries of one list.
  switch (type) {
    case 1: return {h, h};
    case 21: return {h, c};
    case 12: return {c, h};
    case 2: return {f, f};
    case 13: return {c, f};
    case 31: return {f, c};
    case 3: return {t, t};
    case 14: return {c, t};
    case 41: return {t, c};
    default: return {c, c};
  }
}

QString nameAt(const Value* list, int i) {
  return i >= 0 && std::size_t(i) < list->size() ? (*list)[i][0].toText() : QString();
}
}  // namespace

QString pathTitle(const Model_DataBase& R, const Value& path) {
  const int type = path[3].toInt();
  const auto [from, to] = endsOf(R, type);
  const QString arrow = type == 0 ? QStringLiteral("  →  ") : QStringLiteral(" → ");
  return nameAt(from, path[0].toInt()) + arrow + nameAt(to, path[1].toInt());
}

// Slot 2, the constraint, is left out of the comparison, so a path is still found after its
// constraint was edited. The first match wins.
int findPath(const Model_DataBase& R, int source, int target, int type) {
  for (std::size_t i = 0; i < R.Path_data.size(); ++i) {
    const Value& p = R.Path_data[i];
    if (p[0].toInt() == source && p[1].toInt() == target && p[3].toInt() == type) return int(i);
  }
  return -1;
}

QString interactionName(const QStringList& members) {
  if (members.isEmpty()) return "x";
  if (members.size() == 1) return members[0] + " x ";
  return members[0] + " x " + members[1];
}

QStringList interactionMembers(const Model_DataBase& R, int term) {
  QStringList out;
  if (term < 0 || std::size_t(term) >= R.Interaction_data.size()) return out;
  const Value& t = R.Interaction_data[term];
  if (t.size() <= 9) return out;
  // An index that no longer fits yields an empty name but keeps its place, so the size still
  // equals the number of stored members.
  for (const Value& i : t[9].asList()) out << nameAt(&R.Construct_data, i.toInt());
  return out;
}

namespace {
// The term must exist; callers check that first. A shorter record is extended to ten fields and
// field 9 made a list, so the returned reference can be changed in place.
Value& memberIndices(Model_DataBase& R, int term) {
  Value::List& fields = R.Interaction_data[term].asList();
  if (fields.size() <= 9) fields.resize(10);
  if (!fields[9].isList()) fields[9] = Value::list();
  return fields[9];
}
}  // namespace

bool addInteractionMember(Model_DataBase& R, int term, int component) {
  if (term < 0 || std::size_t(term) >= R.Interaction_data.size()) return false;
  if (component < 0 || std::size_t(component) >= R.Construct_data.size()) return false;
  Value& members = memberIndices(R, term);
  if (members.size() >= 2) return false;
  for (const Value& m : members.asList())
    if (m.toInt() == component) return false;
  members.append(component);
  // The name is read back from the record, so this has to follow the append.
  R.Interaction_data[term][0] = interactionName(interactionMembers(R, term));
  return true;
}

void removeInteractionMembers(Model_DataBase& R, int term, bool first, bool second) {
  if (term < 0 || std::size_t(term) >= R.Interaction_data.size()) return;
  Value& members = memberIndices(R, term);
  // The second slot goes first: from [4, 7], removing 4 first would leave [7] with 7 in slot 0,
  // and the size test would then keep it.
  if (second && members.size() > 1) members.removeAt(1);
  if (first && !members.isEmpty()) members.removeAt(0);
  R.Interaction_data[term][0] = interactionName(interactionMembers(R, term));
}
