/*
 * Edits the nested Value lists of a model record in place. Assigning and removing keep two places
 * in step: the name list in the construct and the back reference of each member, which is an entry
 * in Indicator_data for a component or common factor, and the owner number in the component's
 * record for a 2nd-order component. Members are assigned before they are constrained, because
 * setConstraint writes into entries that already exist. The functions hold no state of their own,
 * and the membership functions return without a change when the index is outside the list.
 */
#include "MemberRules.h"

#include "Helpers.h"
#include "NumberText.h"

#include <algorithm>

namespace {
// Field positions in a construct record: 9 holds the member names, 7 in a component holds the
// index of its 2nd-order component or -1.
constexpr int MemberField = 9, OwnerField = 7;
constexpr double Free = 99.0;

// An entry reads {name, component index, vartype, constraint, factor index}, so the construct's
// index sits in field 1 or 4 depending on the kind.
int componentField(MemberKind kind) { return kind == MemberKind::Component ? 1 : 4; }

bool validItem(const Model_DataBase& R, MemberKind kind, int index) {
  const Value& list = constructList(R, kind);
  return list.isList() && index >= 0 && std::size_t(index) < list.size() && list[index].isList();
}

int firstComponentNamed(const Model_DataBase& R, const QString& name) {
  for (std::size_t i = 0; i < R.Construct_data.size(); ++i)
    if (R.Construct_data[i][0].toText() == name) return int(i);
  return -1;
}

// Marks every component that bears the name, while firstComponentNamed settles for the first; with
// repeated names the two can cover different records.
void setOwner(Model_DataBase& R, const QString& component, int owner) {
  for (Value& c : R.Construct_data.asList())
    if (c.isList() && c.size() > std::size_t(OwnerField) && c[0].toText() == component) c[OwnerField] = owner;
}
}  // namespace

Value& constructList(Model_DataBase& R, MemberKind kind) {
  switch (kind) {
    case MemberKind::Component: return R.Construct_data;
    case MemberKind::Factor: return R.Factor_data;
    default: return R.Higher_Construct_data;
  }
}

const Value& constructList(const Model_DataBase& R, MemberKind kind) {
  // The cast is harmless because the other overload just picks a list and writes nothing.
  return constructList(const_cast<Model_DataBase&>(R), kind);
}

QStringList memberNames(const Value& item) {
  if (!item.isList() || item.size() <= std::size_t(MemberField)) return {};
  return item[MemberField].toTexts();
}

void setMemberNames(Value& item, const QStringList& names) {
  Value::List& fields = item.asList();
  if (names.isEmpty()) {
    // The record is cut to fields 0 to 8, so having no members is expressed by an absent field,
    // not an empty list.
    if (fields.size() > std::size_t(MemberField)) fields.resize(MemberField);
    return;
  }
  if (fields.size() <= std::size_t(MemberField)) fields.resize(MemberField + 1);
  fields[MemberField] = Value::texts(names);
}

int entryFor(const Value& entries, MemberKind kind, int index) {
  if (!entries.isList()) return -1;
  const int field = componentField(kind);
  // The fallback of -2 differs from the -1 that an entry holds for the kind it does not belong to.
  // The size check comes first because field 4 may be read.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].isList() && entries[i].size() > 4 && entries[i][field].toInt(-2) == index) return int(i);
  return -1;
}

double constraintOf(const Model_DataBase& R, const QString& indicator, MemberKind kind, int index) {
  const Value& entries = R.Indicator_data.at(Value(indicator));
  const int at = entryFor(entries, kind, index);
  return at < 0 ? Free : entries[at][3].toDouble(Free);
}

int vartypeOf(const Model_DataBase& R, const QString& indicator) {
  const Value& entries = R.Indicator_data.at(Value(indicator));
  // The first entry can speak for the indicator because setVartype writes the same type to all its
  // entries.
  return entries.isList() && !entries.isEmpty() ? entries[0][2].toInt() : 0;
}

QString constraintText(double value, const Value& labels) {
  if (value == Free) return "Free";
  // One number carries three meanings: 99 is free, anything below 1 is a fixed value, and from 1
  // on it is a 1-based label number. With labels {a, b}, 0.5 gives a "User" text, 2 gives "b" and
  // 3 gives an empty text.
  if (value < 1) return "User " + NumText(value);
  const std::size_t k = std::size_t(value);
  return labels.isList() && k >= 1 && k <= labels.size() ? labels[k - 1].toText() : QString();
}

QString vartypeText(int vartype) {
  switch (vartype) {
    case 1: return "Nominal";
    case 2: return "Ordinal";
    default: return "Continuous";
  }
}

QStringList offeredNames(const Model_DataBase& R, MemberKind kind) {
  if (kind != MemberKind::Higher) return R.model_file_upper_data;
  QStringList out;
  for (const Value& c : R.Construct_data.asList()) out << c[0].toText();
  return out;
}

QStringList assignMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& picked) {
  if (!validItem(R, kind, index)) return {};
  Value& item = constructList(R, kind)[index];
  QStringList wanted = memberNames(item);
  for (const QString& p : picked)
    if (!wanted.contains(p)) wanted << p;
  // Members keep the order in which they are offered (data columns or components).
  const QStringList offered = offeredNames(R, kind);
  // Rebuilds the list in offered order. With A, B, C, D offered, D already a member and B picked,
  // the result is B, D.
  QStringList members;
  for (const QString& name : offered)
    if (wanted.contains(name) && !members.contains(name)) members << name;
  for (const QString& name : wanted)  // a member no longer offered stays at the end
    if (!members.contains(name)) members << name;

  // A 2nd-order component has components as members, so the link goes into their owner field and
  // Indicator_data is not touched.
  if (kind == MemberKind::Higher) {
    for (const QString& m : members) setOwner(R, m, index);
  } else {
    for (const QString& m : members) {
      if (!R.Indicator_data.contains(Value(m))) continue;
      Value& entries = R.Indicator_data.item(Value(m));
      if (!entries.isList()) entries = Value::list();
      // An entry that exists is kept as it is, so assigning a member again does not reset its
      // constraint or type.
      if (entryFor(entries, kind, index) >= 0) continue;
      // The index goes into the field of its own kind and -1 into the other, which keeps entryFor
      // from finding a component's entry when asked for a factor.
      if (kind == MemberKind::Component) entries.append(Value::list({m, index, 0, Free, -1}));
      else entries.append(Value::list({m, -1, 0, Free, index}));
    }
  }
  setMemberNames(item, members);
  return members;
}

QStringList removeMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& picked) {
  if (!validItem(R, kind, index)) return {};
  Value& item = constructList(R, kind)[index];
  QStringList members = memberNames(item);
  for (const QString& p : picked) {
    // removeAll returns how many it took out; at 0 the name was no member, and its owner or
    // entries must stay as they are.
    if (!members.removeAll(p)) continue;
    if (kind == MemberKind::Higher) {
      setOwner(R, p, -1);
      continue;
    }
    if (!R.Indicator_data.contains(Value(p))) continue;
    Value& entries = R.Indicator_data.item(Value(p));
    const int at = entryFor(entries, kind, index);
    if (at >= 0) entries.removeAt(std::size_t(at));
  }
  setMemberNames(item, members);
  return members;
}

// The range keeps fixed values apart from label numbers, which start at 1: "0.5" is accepted, "1"
// and "0" are not.
bool isFixedValue(const QString& text) {
  if (!IsNum(text)) return false;
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok && v > -1 && v < 1 && v != 0;
}

// The number returned is what setConstraint stores and constraintText reads back. With labels {a,
// b}, "b" gives 2 and "c" is appended and gives 3. Labels must keep their positions, since
// constraints refer to them by number.
int labelNumber(Model_DataBase& R, const QString& text) {
  Value& labels = R.Basic_data[BasicSlot::Labels];
  if (!labels.isList()) labels = Value::list();
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i].toText() == text) return int(i) + 1;
  labels.append(text);
  return int(labels.size());
}

void setConstraint(Model_DataBase& R, MemberKind kind, int index, const QStringList& members, double value) {
  for (const QString& m : members) {
    if (!R.Indicator_data.contains(Value(m))) continue;
    Value& entries = R.Indicator_data.item(Value(m));
    const int at = entryFor(entries, kind, index);
    // Members without an entry for this construct are passed over; none is created here.
    if (at >= 0) entries[at][3] = value;
  }
}

void setVartype(Model_DataBase& R, const QStringList& indicators, int vartype) {
  for (const QString& m : indicators) {
    if (!R.Indicator_data.contains(Value(m))) continue;
    Value& entries = R.Indicator_data.item(Value(m));
    if (!entries.isList()) continue;
    // The type belongs to the indicator, not to one assignment, so its entries for other
    // constructs change as well.
    for (Value& e : entries.asList())
      if (e.isList() && e.size() > 2) e[2] = vartype;
  }
}

int signFixPosition(const Model_DataBase& R, MemberKind kind, int index) {
  if (index < 0) return -1;
  // The 2nd-order list runs parallel to the constructs, so the index is the position once it is in
  // range; the other kinds share one list and need signFixEntry to find theirs.
  if (kind == MemberKind::Higher)
    return std::size_t(index) < R.Additional_Higher_Construct_data.size() ? index : -1;
  return signFixEntry(R, kind == MemberKind::Factor, index);
}

QString signFix(const Model_DataBase& R, MemberKind kind, int index) {
  const int at = signFixPosition(R, kind, index);
  if (at < 0) return {};
  const Value& v = kind == MemberKind::Higher ? R.Additional_Higher_Construct_data[at] : R.Additional_Construct_data[at];
  // An unset entry holds the number -1, which is not text and so comes back as an empty string.
  return v.isText() ? v.toText() : QString();
}

void setSignFix(Model_DataBase& R, MemberKind kind, int index, const QString& name) {
  const int at = signFixPosition(R, kind, index);
  if (at < 0) return;
  Value& list = kind == MemberKind::Higher ? R.Additional_Higher_Construct_data : R.Additional_Construct_data;
  list[at] = name.isEmpty() ? Value(-1) : Value(name);
}

void commitMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& members,
                   const QString& newName) {
  if (!validItem(R, kind, index)) return;
  Value& item = constructList(R, kind)[index];
  setMemberNames(item, members);
  // An empty new name leaves the old one in place.
  if (!newName.isEmpty() && newName != item[0].toText()) item[0] = newName;
}

void commitHigher(Model_DataBase& R, int index, const QStringList& members, const QString& newName) {
  if (!validItem(R, MemberKind::Higher, index)) return;
  // Must run before commitMembers overwrites field 9, which is the record of the former members.
  // Those dropped stay at -1; those kept get the index back in the loop below.
  for (const QString& m : memberNames(R.Higher_Construct_data[index])) setOwner(R, m, -1);
  commitMembers(R, MemberKind::Higher, index, members, newName);
  for (const QString& m : members) {
    setOwner(R, m, index);
    const int b = firstComponentNamed(R, m);
    if (b < 0) continue;
    bool present = false;
    // Looks for a path with the same source, target and code 21, so committing again adds no
    // second path and an existing path keeps its constraint.
    for (const Value& p : R.Path_data.asList())
      present = present || (p[0].toInt() == index && p[1].toInt() == b && p[3].toInt() == 21);
    if (!present) R.Path_data.append(Value::list({index, b, Free, 21}));
  }
}
