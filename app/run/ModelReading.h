#pragma once
// Reads of the model record that the engine inputs, the validation and the
// shared bootstrap chains have in common. Every read tolerates records that
// are shorter than expected: a missing slot reads as null.

#include "Model_DataBase.h"
#include "Value.h"

#include <QString>
#include <QStringList>

#include <vector>

// Kept in a namespace of their own: the editor has helpers of the same kind.
namespace runmodel {

using ::slotOf;
// A record's member list (its last slot once members were linked), or null.
const Value& memberList(const Value& record);
bool hasMemberList(const Value& record);

// All column names in data order (the keys of Indicator_data).
QStringList dataColumns(const Model_DataBase& record);
// 0-based positions, among all columns, of the columns with an assignment.
std::vector<int> usedColumns(const Model_DataBase& record);
// The names of the used columns, in data order.
QStringList usedColumnNames(const Model_DataBase& record);

int componentCount(const Model_DataBase& record);  // P1
int factorCount(const Model_DataBase& record);     // F
int higherCount(const Model_DataBase& record);     // H
int interactionCount(const Model_DataBase& record);  // I

// A name as the engines receive it in a name list: every blank becomes "_".
QString engineName(const QString& name);

}  // namespace runmodel
