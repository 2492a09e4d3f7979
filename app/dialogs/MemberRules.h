#pragma once
// What the membership dialogs do to a model record, apart from their widgets:
// the members of a component, common factor or 2nd-order component, the
// assignment entries of Indicator_data, constraints, indicator types and the
// sign-fixing entries.

#include "Model_DataBase.h"

#include <QString>
#include <QStringList>

enum class MemberKind { Component, Factor, Higher };

// Construct_data, Factor_data or Higher_Construct_data.
Value& constructList(Model_DataBase& R, MemberKind kind);
const Value& constructList(const Model_DataBase& R, MemberKind kind);

// The member list of an item record (field 9), empty when the record has none.
QStringList memberNames(const Value& item);
// Field 9 becomes the names; with none the field is dropped (back to 9 fields).
void setMemberNames(Value& item, const QStringList& names);

// Position in an indicator's entry list of its first entry for the construct, -1 when none.
int entryFor(const Value& entries, MemberKind kind, int index);
// The ConstraintValue and Vartype of a member's entry for the construct (99 and 0 without one).
double constraintOf(const Model_DataBase& R, const QString& indicator, MemberKind kind, int index);
int vartypeOf(const Model_DataBase& R, const QString& indicator);

// Texts of the constraint and type columns.
QString constraintText(double value, const Value& labels);
QString vartypeText(int vartype);

// The names offered for assignment: data columns, or component names for a 2nd-order component.
QStringList offeredNames(const Model_DataBase& R, MemberKind kind);

// Adds the picked names to the construct's members (no repeats, in offered order),
// creates the missing entries and writes field 9; returns the new member list.
QStringList assignMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& picked);
// Removes the picked members and their first entry for the construct; returns the rest.
QStringList removeMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& picked);

// A fixed value is a number strictly between -1 and 1 other than 0.
bool isFixedValue(const QString& text);
// 1-based number of the label text in slot 16 (exact, first match); appended when absent.
int labelNumber(Model_DataBase& R, const QString& text);

// Sets the ConstraintValue of the construct's entries of the named members.
void setConstraint(Model_DataBase& R, MemberKind kind, int index, const QStringList& members, double value);
// Sets the Vartype of every entry of each named indicator.
void setVartype(Model_DataBase& R, const QStringList& indicators, int vartype);

// The sign-fixing entry of the construct: its position in Additional_Construct_data
// (signFixEntry) or in Additional_Higher_Construct_data; -1 when the list has no entry for it.
int signFixPosition(const Model_DataBase& R, MemberKind kind, int index);
// The named indicator or member, empty for -1 or a missing entry.
QString signFix(const Model_DataBase& R, MemberKind kind, int index);
// Writes the name (empty for -1); nothing when the list has no entry for the construct.
void setSignFix(Model_DataBase& R, MemberKind kind, int index, const QString& name);

// Commit of a 2nd-order component: field 9 from the members shown, field 7 of its
// members set to it, and a free path to each member that has no path from it.
void commitHigher(Model_DataBase& R, int index, const QStringList& members, const QString& newName);
// Commit of a component or common factor: field 9 from the members shown, then the new name.
void commitMembers(Model_DataBase& R, MemberKind kind, int index, const QStringList& members,
                   const QString& newName);
