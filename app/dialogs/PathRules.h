#pragma once
// What the path and interaction-term dialogs do to a model record.

#include "Model_DataBase.h"

#include <QString>
#include <QStringList>

// "from  →  to" of a path record, by its PathType.
QString pathTitle(const Model_DataBase& R, const Value& path);
// Position in Path_data of the path with this source, target and type; -1 when gone.
int findPath(const Model_DataBase& R, int source, int target, int type);

// The name of an interaction term from its member names: "x", "a x " or "a x b".
QString interactionName(const QStringList& members);
// Member component names of a term (field 9 holds indices into Construct_data).
QStringList interactionMembers(const Model_DataBase& R, int term);
// Adds a component to the term (at most two, no repeats) and renames it; false when refused.
bool addInteractionMember(Model_DataBase& R, int term, int component);
// Removes the members at the given slots (0 and/or 1) and renames the term.
void removeInteractionMembers(Model_DataBase& R, int term, bool first, bool second);
