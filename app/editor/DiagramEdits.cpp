/*
 * Finds the item or path at a point of the diagram and adds, moves or deletes it in the model
 * record. Items are known by kind and list index, and paths, data assignments, interaction members
 * and component owners store such indices. A deletion therefore removes the paths that touch the
 * item first, then takes it out of its list and lowers the stored indices above it by 1.
 * Basic_data repeats the list sizes and is rewritten along with them. Additional_Construct_data
 * and Ravod_data each cover components and factors together, but in different orders, so their
 * positions have to be worked out separately.
 */
#include "DiagramEdits.h"

#include "AnalysisType.h"
#include "PathType.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {
// The order is also the priority in nearestHit: a component 1.9 away beats a 2nd-order component
// 0.1 away. pressHit uses the values as array indices, so each must lie between 0 and 4.
constexpr int Kinds[] = {ItemKind::Component, ItemKind::Higher, ItemKind::Factor, ItemKind::Term};

double itemDistance(const Value& rec, Point2 q) {
  return Dist(slotNumber(rec, 1), slotNumber(rec, 2), q[0], q[1]);
}

// The nearest item of a kind, the first among equally near ones; -1 for an empty list.
int nearestOfKind(const Model_DataBase& R, int kind, Point2 q, double& best) {
  best = std::numeric_limits<double>::infinity();
  int found = -1;
  const Value& list = itemList(R, kind);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const double d = itemDistance(list[i], q);
    if (d < best) best = d, found = int(i);
  }
  return found;
}

void syncPathCount(Model_DataBase& R) { R.Basic_data[BasicSlot::Paths] = int(R.Path_data.size()); }

// Each kind numbers its items from 0, so a source or target index says nothing without the path
// type. The test therefore gets all three.
void removePathsIf(Model_DataBase& R, const std::function<bool(int type, int src, int tgt)>& doomed) {
  Value::List& paths = R.Path_data.asList();
  std::erase_if(paths, [&](const Value& p) { return doomed(pathType(p), pathSource(p), pathTarget(p)); });
  syncPathCount(R);
}

// Lowers by 1 the path sources of the given types above `above`, and the targets likewise.
void lowerPathIndices(Model_DataBase& R, std::initializer_list<int> sourceTypes,
                      std::initializer_list<int> targetTypes, int above) {
  // Paths that touch item `above` itself must be gone by now, since their index would stay and
  // point at the item that moves up. With `above` = 2, an index of 5 becomes 4 and an index of 1
  // stays. A type may appear only once per list, or the same index could be lowered twice.
  for (Value& p : R.Path_data.asList()) {
    const int t = pathType(p);
    for (int s : sourceTypes)
      if (t == s && pathSource(p) > above) p[0] = pathSource(p) - 1;
    for (int s : targetTypes)
      if (t == s && pathTarget(p) > above) p[1] = pathTarget(p) - 1;
  }
}

// Runs over every assignment entry of every data column.
void forEachAssignmentList(Model_DataBase& R, const std::function<void(Value::List&)>& f) {
  if (!R.Indicator_data.isMap()) return;
  for (auto& entry : R.Indicator_data.asMap())
    if (entry.second.isList()) f(entry.second.asList());
}

// Removes the first assignment of a column whose slot equals the index.
void removeFirstAssignment(Model_DataBase& R, int slot, int idx) {
  forEachAssignmentList(R, [&](Value::List& list) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (int(slotNumber(*it, slot, -1)) == idx) {
        // The erase invalidates the iterator, so the search of this column ends here; the return
        // leaves only the lambda, and the next column is still searched.
        list.erase(it);
        return;
      }
  });
}

void lowerAssignmentIndex(Model_DataBase& R, int slot, int above) {
  forEachAssignmentList(R, [&](Value::List& list) {
    for (Value& a : list)
      if (a.isList() && a.size() > std::size_t(slot) && a[slot].toInt(-1) > above) a[slot] = a[slot].toInt() - 1;
  });
}

// Position in Ravod_data of the n-th entry of a kind (0 components, 1 factors); -1 when absent.
int ravodPosition(const Model_DataBase& R, int code, int n) {
  // Components and factors are mixed in the order they were added, so the position has to be
  // counted. In 0, 1, 0, 1 the factor with index 1 is at position 3: the 1 at position 1 counts as
  // number 0. `seen` grows only on entries whose code matches.
  int seen = 0;
  for (std::size_t i = 0; i < R.Ravod_data.size(); ++i)
    if (R.Ravod_data[i].toInt(-1) == code && seen++ == n) return int(i);
  return -1;
}

void removeListEntry(Value& list, int i) {
  // An index outside the list is ignored, which lets callers pass on the -1 of ravodPosition
  // unchecked.
  if (list.isList() && i >= 0 && std::size_t(i) < list.size()) list.removeAt(std::size_t(i));
}

bool anyComponentNamed(const Model_DataBase& R, const QString& name) {
  for (const Value& c : R.Construct_data.asList())
    if (c[0].toText() == name) return true;
  return false;
}

// Drops a member name from a 2nd-order component; an emptied list goes, as it
// does when the last member is removed in the indicator dialog.
void removeHigherMember(Value& high, const QString& name, bool everyOccurrence) {
  if (!itemHasMemberList(high) || !high[9].isList()) return;
  Value::List& members = high[9].asList();
  for (auto it = members.begin(); it != members.end();) {
    if (it->toText() == name) {
      it = members.erase(it);
      if (!everyOccurrence) break;
    } else {
      ++it;
    }
  }
  // Slot 4 repeats the length of the name list in slot 9. When the last name goes, the record is
  // cut back to slots 0 to 8, the shape newItemRecord gives it. The count is stored first because
  // the resize destroys the list that `members` refers to.
  high[4] = int(members.size());
  if (members.empty()) high.asList().resize(9);
}

Value newItemRecord(const QString& name, Point2 q, int serial) {
  // Slots 0 to 2 are the name and the position, slot 4 the member count, slot 7 the index of the
  // owning 2nd-order component (-1 for none) and slot 8 the serial. Truncation goes towards zero:
  // 12.9 becomes 12 and -3.7 becomes -3.
  return Value::list({Value(name), int(std::trunc(q[0])), int(std::trunc(q[1])), 1, 0, 1, 0, -1, serial});
}

int lastSerialPlusOne(const Value& list) {
  // Counting on from the last record, not from the list length, avoids a repeat after an earlier
  // item is deleted: if 1, 2, 3 lose the 1, the next serial is 4.
  return list.isEmpty() ? 1 : int(slotNumber(list[list.size() - 1], 8, 0)) + 1;
}
}  // namespace

ItemRef pressHit(const Model_DataBase& R, Point2 q) {
  int found[5] = {-1, -1, -1, -1, -1};
  // All kinds are searched, but the analysis type decides below which of them may be returned.
  // Later matches overwrite earlier ones, so the result need not be the closest item.
  for (int kind : Kinds) {
    const Value& list = itemList(R, kind);
    const double limit = kind == ItemKind::Higher ? 5 : 2;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (itemDistance(list[i], q) < limit) found[kind] = int(i);
  }
  const int a = R.model_analysis_flag;
  if (found[ItemKind::Component] >= 0) return {ItemKind::Component, found[ItemKind::Component]};
  if (found[ItemKind::Higher] >= 0 && a == AnalysisType::SecondOrder)
    return {ItemKind::Higher, found[ItemKind::Higher]};
  if (found[ItemKind::Factor] >= 0 && a == AnalysisType::Ravod) return {ItemKind::Factor, found[ItemKind::Factor]};
  if (found[ItemKind::Term] >= 0 && a == AnalysisType::Interaction) return {ItemKind::Term, found[ItemKind::Term]};
  return {};
}

ItemRef nearestHit(const Model_DataBase& R, Point2 q, bool inclusive) {
  for (int kind : Kinds) {
    double d = 0;
    const int i = nearestOfKind(R, kind, q, d);
    if (i >= 0 && (inclusive ? d <= 2 : d < 2)) return {kind, i};
  }
  return {};
}

bool hoverHit(const Model_DataBase& R, Point2 q) {
  for (int kind : Kinds)
    for (const Value& rec : itemList(R, kind).asList())
      if (itemDistance(rec, q) < 2) return true;
  return false;
}

int pathNear(const Model_DataBase& R, Point2 q, double limit) {
  for (std::size_t i = 0; i < R.Path_data.size(); ++i) {
    Point2 S, T;
    if (!pathEnds(R, R.Path_data[i], S, T)) continue;
    if (IsPath(S[0], S[1], T[0], T[1], q[0], q[1]) < limit) return int(i);
  }
  return -1;
}

std::vector<int> dialogPathsNear(const Model_DataBase& R, Point2 q) {
  std::vector<int> out;
  for (std::size_t i = 0; i < R.Path_data.size(); ++i) {
    const Value& p = R.Path_data[i];
    Point2 S, T;
    // The negated comparison also skips a path whose distance is NaN.
    if (!pathEnds(R, p, S, T) || !(IsPath(S[0], S[1], T[0], T[1], q[0], q[1]) < 0.7)) continue;
    const int t = pathType(p);
    bool opens = t == PathType::ComponentToComponent || t == PathType::HigherToHigher ||
                 t == PathType::FactorToFactor || t == PathType::InteractionToInteraction ||
                 t == PathType::ComponentToFactor || t == PathType::FactorToComponent ||
                 t == PathType::InteractionToComponent;
    // Paths between a component and a 2nd-order component open the dialog only if slot 3 of the
    // latter is 1. Paths from a component to an interaction never open it.
    if (t == PathType::HigherToComponent)
      opens = int(slotNumber(R.Higher_Construct_data[pathSource(p)], 3, 1)) == 1;
    if (t == PathType::ComponentToHigher)
      opens = int(slotNumber(R.Higher_Construct_data[pathTarget(p)], 3, 1)) == 1;
    if (opens) out.push_back(int(i));
  }
  return out;
}

bool tooCloseForNewItem(const Model_DataBase& R, const ViewWindow& view, Point2 v) {
  for (int kind : Kinds)
    for (const Value& rec : itemList(R, kind).asList()) {
      // The spacing is measured on screen, so the same 60 pixels can mean different world
      // distances in different views. Items of every kind count, whatever the analysis type; a
      // distance of exactly 60 is allowed.
      const Point2 c = view.RenewPos(slotNumber(rec, 1), slotNumber(rec, 2));
      if (Dist(c[0], c[1], v[0], v[1]) < 60) return true;
    }
  return false;
}

int nextNameNumber(const Value& list, const QString& prefix) {
  bool any = false;
  qint64 best = 0;
  for (const Value& rec : list.asList()) {
    const QString name = rec[0].toText();
    if (!name.startsWith(prefix)) continue;
    // Spaces around the number and one sign are accepted: for the prefix "new", "new 7" gives 7
    // and "new-2" gives -2, while "new" and "new3a" are passed over. With "new3" and "new10" in
    // the list the result is 11.
    const QString rest = name.mid(prefix.size()).trimmed();
    int start = !rest.isEmpty() && (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
    if (rest.size() <= start) continue;
    bool digits = true;
    for (int i = start; i < rest.size(); ++i) digits = digits && rest[i] >= '0' && rest[i] <= '9';
    bool ok = false;
    const qint64 k = digits ? rest.toLongLong(&ok) : 0;
    if (!ok) continue;
    // `any` lets the first number replace the initial 0 even when it is negative: "new-5" alone
    // leads to -4. A number too large for 64 bits has failed the `ok` test and does not count.
    if (!any || k > best) best = k;
    any = true;
  }
  return any ? int(best + 1) : 1;
}

int addComponentAt(Model_DataBase& R, Point2 q) {
  const int k = itemCount(R, ItemKind::Component);
  const QString name = QString("new%1").arg(nextNameNumber(R.Construct_data, "new"));
  R.Construct_data.append(newItemRecord(name, q, lastSerialPlusOne(R.Construct_data)));
  // The components' sign-fixing entries come before the factors'.
  Value::List& fix = R.Additional_Construct_data.asList();
  // k is the component count before the addition, so the entry lands behind the last component and
  // ahead of the factors: with two components and one factor it goes in at position 2, and the
  // factor's entry moves to 3. The minimum keeps the position inside a shorter list.
  fix.emplace(fix.begin() + std::min<std::size_t>(std::size_t(k), fix.size()), -1);
  R.Ravod_data.append(0);
  R.Basic_data[BasicSlot::Components] = itemCount(R, ItemKind::Component);
  return k;
}

int addHigherAt(Model_DataBase& R, Point2 q) {
  const int h = itemCount(R, ItemKind::Higher);
  const QString name = QString("high%1").arg(nextNameNumber(R.Higher_Construct_data, "high"));
  R.Higher_Construct_data.append(newItemRecord(name, q, h));
  R.Additional_Higher_Construct_data.append(-1);
  R.Basic_data[BasicSlot::HigherComponents] = h + 1;
  return h;
}

int addFactorAt(Model_DataBase& R, Point2 q) {
  const int f = itemCount(R, ItemKind::Factor);
  const QString name = QString("fac%1").arg(nextNameNumber(R.Factor_data, "fac"));
  R.Factor_data.append(newItemRecord(name, q, lastSerialPlusOne(R.Factor_data)));
  R.Additional_Construct_data.append(-1);
  R.Ravod_data.append(1);
  R.Basic_data[BasicSlot::Factors] = f + 1;
  return f;
}

int addTermAt(Model_DataBase& R, Point2 q) {
  const int t = itemCount(R, ItemKind::Term);
  Value rec = newItemRecord("x", q, t);
  // The member list takes slot 9 and is there from the start, though empty; a new 2nd-order
  // component has no slot 9.
  rec.append(Value::list());
  R.Interaction_data.append(rec);
  R.Basic_data[BasicSlot::Interactions] = t + 1;
  return t;
}

PathResult addPathBetween(Model_DataBase& R, ItemRef start, ItemRef end) {
  if (start == end) return PathResult::Nothing;
  // A negative type means that no path may join these two kinds in this direction.
  const int type = pathTypeFor(start.kind, end.kind);
  if (type < 0 || start.idx < 0 || end.idx < 0 || start.idx >= itemCount(R, start.kind) ||
      end.idx >= itemCount(R, end.kind))
    return PathResult::Refused;
  if (type == PathType::ComponentToHigher && int(slotNumber(R.Higher_Construct_data[end.idx], 3, 1)) == 0)
    return PathResult::Refused;
  // The type must match too, because equal indices can mean different items: component 1 to
  // component 2 and component 1 to factor 2 both store 1 and 2. The reverse path, 2 to 1, is no
  // duplicate.
  for (const Value& p : R.Path_data.asList())
    if (pathSource(p) == start.idx && pathTarget(p) == end.idx && pathType(p) == type)
      return PathResult::Duplicate;
  R.Path_data.append(Value::list({start.idx, end.idx, 99.0, type}));
  syncPathCount(R);
  return PathResult::Added;
}

void moveItem(Model_DataBase& R, ItemRef item, Point2 q) {
  Value& list = itemList(R, item.kind);
  if (item.kind == ItemKind::None || item.idx < 0 || std::size_t(item.idx) >= list.size()) return;
  list[item.idx][1] = roundTo(q[0], 3);
  list[item.idx][2] = roundTo(q[1], 3);
}

void deleteComponent(Model_DataBase& R, int k) {
  if (k < 0 || k >= itemCount(R, ItemKind::Component)) return;
  removePathsIf(R, [k](int t, int s, int e) {
    return (t == PathType::ComponentToComponent && (s == k || e == k)) ||
           ((t == PathType::HigherToComponent || t == PathType::FactorToComponent ||
             t == PathType::InteractionToComponent) &&
            e == k) ||
           ((t == PathType::ComponentToHigher || t == PathType::ComponentToFactor ||
             t == PathType::ComponentToInteraction) &&
            s == k);
  });
  removeFirstAssignment(R, 1, k);

  // Name and owner are read before the record leaves the list; the name is needed again at the
  // end.
  const Value rec = R.Construct_data[k];
  const QString name = rec[0].toText();
  // The owner loses one occurrence only, as another component with the same name may still belong
  // to it.
  const int owner = int(slotNumber(rec, 7, -1));
  if (owner >= 0 && owner < itemCount(R, ItemKind::Higher))
    removeHigherMember(R.Higher_Construct_data[owner], name, false);

  for (Value& term : R.Interaction_data.asList()) {
    if (!itemHasMemberList(term) || !term[9].isList()) continue;
    Value::List& members = term[9].asList();
    // An interaction that uses the component loses its whole member list, while the others are
    // renumbered. Deleting component 2 empties 0, 2, 3 and turns 0, 3 into 0, 2.
    if (std::any_of(members.begin(), members.end(), [k](const Value& m) { return m.toInt(-1) == k; }))
      members.clear();
    for (Value& m : members)
      if (m.toInt(-1) > k) m = m.toInt() - 1;
  }

  // The entry is looked up while the component is still in Construct_data, so both lists are in
  // step at that moment.
  removeListEntry(R.Additional_Construct_data, signFixEntry(R, false, k));
  R.Construct_data.removeAt(std::size_t(k));
  R.Basic_data[BasicSlot::Components] = itemCount(R, ItemKind::Component);
  lowerPathIndices(R,
                   {PathType::ComponentToComponent, PathType::ComponentToHigher, PathType::ComponentToFactor,
                    PathType::ComponentToInteraction},
                   {PathType::ComponentToComponent, PathType::HigherToComponent, PathType::FactorToComponent,
                    PathType::InteractionToComponent},
                   k);
  lowerAssignmentIndex(R, 1, k);
  // Ravod_data has not been touched yet, so k still counts to the deleted component's own entry.
  removeListEntry(R.Ravod_data, ravodPosition(R, 0, k));

  // Names no component holds any more leave the other 2nd-order member lists
  // and the 2nd-order sign-fixing entries, which the run resolves by name.
  if (!anyComponentNamed(R, name)) {
    for (Value& high : R.Higher_Construct_data.asList()) removeHigherMember(high, name, true);
    for (Value& e : R.Additional_Higher_Construct_data.asList())
      if (e.isText() && e.toText() == name) e = -1;
  }
  syncPathCount(R);
}

void deleteHigher(Model_DataBase& R, int h) {
  if (h < 0 || h >= itemCount(R, ItemKind::Higher)) return;
  removePathsIf(R, [h](int t, int s, int e) {
    return (t == PathType::HigherToHigher && (s == h || e == h)) || (t == PathType::HigherToComponent && s == h) ||
           (t == PathType::ComponentToHigher && e == h);
  });
  for (Value& c : R.Construct_data.asList()) {
    if (!c.isList() || c.size() < 8) continue;
    // The components stay and only lose their owner. Deleting 2nd-order component 1 turns the
    // owners 0, 1, 2 into 0, -1, 1.
    const int owner = c[7].toInt(-1);
    if (owner == h) c[7] = -1;
    else if (owner > h) c[7] = owner - 1;
  }
  R.Higher_Construct_data.removeAt(std::size_t(h));
  removeListEntry(R.Additional_Higher_Construct_data, h);
  R.Basic_data[BasicSlot::HigherComponents] = itemCount(R, ItemKind::Higher);
  lowerPathIndices(R, {PathType::HigherToHigher, PathType::HigherToComponent},
                   {PathType::HigherToHigher, PathType::ComponentToHigher}, h);
}

void deleteFactor(Model_DataBase& R, int f) {
  if (f < 0 || f >= itemCount(R, ItemKind::Factor)) return;
  removePathsIf(R, [f](int t, int s, int e) {
    return (t == PathType::FactorToFactor && (s == f || e == f)) || (t == PathType::ComponentToFactor && e == f) ||
           (t == PathType::FactorToComponent && s == f);
  });
  removeFirstAssignment(R, 4, f);
  // As for components, the entry is looked up before the factor leaves its list.
  removeListEntry(R.Additional_Construct_data, signFixEntry(R, true, f));
  R.Factor_data.removeAt(std::size_t(f));
  R.Basic_data[BasicSlot::Factors] = itemCount(R, ItemKind::Factor);
  lowerPathIndices(R, {PathType::FactorToFactor, PathType::FactorToComponent},
                   {PathType::FactorToFactor, PathType::ComponentToFactor}, f);
  removeListEntry(R.Ravod_data, ravodPosition(R, 1, f));
  lowerAssignmentIndex(R, 4, f);
}

// addTermAt makes no sign-fixing or Ravod_data entry, so only paths and the count need care here.
// The member components themselves stay.
void deleteTerm(Model_DataBase& R, int t) {
  if (t < 0 || t >= itemCount(R, ItemKind::Term)) return;
  removePathsIf(R, [t](int type, int s, int e) {
    return (type == PathType::InteractionToInteraction && (s == t || e == t)) ||
           (type == PathType::InteractionToComponent && s == t) ||
           (type == PathType::ComponentToInteraction && e == t);
  });
  R.Interaction_data.removeAt(std::size_t(t));
  R.Basic_data[BasicSlot::Interactions] = itemCount(R, ItemKind::Term);
  lowerPathIndices(R, {PathType::InteractionToInteraction, PathType::InteractionToComponent},
                   {PathType::InteractionToInteraction, PathType::ComponentToInteraction}, t);
}

void deletePath(Model_DataBase& R, int i) {
  removeListEntry(R.Path_data, i);
  syncPathCount(R);
}

bool deleteAt(Model_DataBase& R, Point2 q) {
  const ItemRef hit = nearestHit(R, q);
  switch (hit.kind) {
    case ItemKind::Component: deleteComponent(R, hit.idx); return true;
    case ItemKind::Higher: deleteHigher(R, hit.idx); return true;
    case ItemKind::Factor: deleteFactor(R, hit.idx); return true;
    case ItemKind::Term: deleteTerm(R, hit.idx); return true;
    default: break;
  }
  // Paths are tried only when no item is within reach. The first one in list order below 0.5 goes,
  // even if a later one is closer: with distances 0.4 and 0.1 in that order, the path at 0.4 is
  // deleted.
  const int p = pathNear(R, q, 0.5);
  if (p < 0) return false;
  deletePath(R, p);
  return true;
}
