#pragma once
// Small helpers of Main shared by its windows and dialogs.

#include "Value.h"

#include <QString>
#include <QStringList>

#include <random>

// Numeric test of the import, the missing-value windows and the option dialogs:
// a number (not a truth value), or a text that reads as a decimal number once
// blanks around it are removed.
bool IsNum(const Value& v);
bool IsNum(const QString& text);

// The tolerance field's text: 12 decimals without trailing zeros, and without
// the leading "0" between 0 and 1 (0.0001 gives ".0001", 100 gives "100.").
QString TrNum(double x);

// Every element of every value list of a map, in key order.
Value AllValueInDic(const Value& map);
// Transpose of a list of rows; an empty list or one whose first element is no list is returned as it is.
Value TP(const Value& rows);
Rows TP(const Rows& rows);
// Every entry different from 0 becomes 1, in place; the column count is that of the first row.
Rows& NormalArr(Rows& m);
// Removes the key from a map when present.
void DeleteDic(Value& map, const Value& key);

QString TimePrinter(double seconds, int flag);
QString ReturnDigit(double x, int d);
Value ArrSize(const Value& v);  // list of lengths down to four levels, or -1
void DataRandomNan(Value& data, int dimensions, double percent, std::mt19937& random);
bool CSVSaver(const Rows& rows, const QString& fileName);
Value ParseData(const QString& path);  // text after the last separator, or 0
int IsAlphabetInList(const QStringList& items);
int DivData(double a, double b);

// The part after the last "/" or "\\" (flag 1) or before it (flag -1); 0 when
// the path has no separator after its first character.
Value ParsingPath(const QString& path, int flag);
// Relocates a text project index of an earlier layout to the folder it is in:
// the data-file line and every model line are rewritten to point inside it.
bool ChangeDir(const QString& indexPath);
