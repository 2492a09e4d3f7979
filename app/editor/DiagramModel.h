#pragma once
// How the path diagram reads the model record: item kinds and their lists,
// path types and the kinds they join, what an analysis type shows, item
// positions and the texts of labels.

#include "DiagramGeometry.h"
#include "Model_DataBase.h"

#include <QString>

#include <utility>

// What a hit test found.
namespace ItemKind {
enum : int { None = 0, Component = 1, Higher = 2, Factor = 3, Term = 4 };
}

struct ItemRef {
  int kind = ItemKind::None;
  int idx = -1;
  bool operator==(const ItemRef&) const = default;
};

// The list of item records of a kind (Construct_data, Higher_Construct_data, Factor_data, Interaction_data).
Value& itemList(Model_DataBase& R, int kind);
const Value& itemList(const Model_DataBase& R, int kind);
int itemCount(const Model_DataBase& R, int kind);

// Kinds joined by a path type, [source, target]; {None, None} for an unknown type.
std::pair<int, int> pathEndKinds(int pathType);
// The path type that runs the other way.
int reversePathType(int pathType);
// The path type from a start kind to an end kind; -1 for a refused pair.
int pathTypeFor(int startKind, int endKind);

bool kindShown(int kind, int analysisType);
bool pathShown(int pathType, int analysisType);

// A record slot as number or text, with a fallback when the slot is missing.
double slotNumber(const Value& rec, int slot, double fallback = 0);
int pathType(const Value& path);
int pathSource(const Value& path);
int pathTarget(const Value& path);
// Whether an item record holds its member list (slot 9).
bool itemHasMemberList(const Value& rec);

// World position of an item; false when the item does not exist.
bool itemPosition(const Model_DataBase& R, ItemRef item, Point2& pos);
// World positions of a path's source and target; false when one does not exist.
bool pathEnds(const Model_DataBase& R, const Value& path, Point2& S, Point2& T);
// Whether the reverse of path i is in the list.
bool hasOppositePath(const Model_DataBase& R, int i);
// A type-21 path from a canonical 2nd-order component to one of its own members.
bool isCanonicalMemberPath(const Model_DataBase& R, const Value& path);

// Label of a component, 2nd-order component or factor: the name cut at 7
// characters with "..", and "*" when canonical.
QString itemLabel(const Value& rec);
// Label of an interaction term, from its member components' names.
QString termLabel(const Model_DataBase& R, const Value& rec);
// Text of a path constraint: an equality label for 1 or more, else the number.
QString constraintLabel(const Model_DataBase& R, double value);

