#pragma once
// The HTML table templates of the result report and of the windows that show
// results as tables. Every header and cell text is HTML-escaped, so a name
// read from a data file or typed by a user shows as it is written.

#include <QString>
#include <QStringList>

#include <vector>

using TableRows = std::vector<QStringList>;

// One header row of th cells, then one tr per row.
QString table1(const QStringList& headers, const TableRows& rows);
// Body rows only.
QString table_headless(const TableRows& rows);
// A th per header text, then a th of colspan 2 per ads text, then the rows.
QString table2(const QStringList& headers, const QStringList& ads, const TableRows& rows);
// A th of colspan 2 per ads2 text, a th per header text, a th of colspan 2 per ads text, then the rows.
QString table3(const QStringList& ads2, const QStringList& headers, const QStringList& ads, const TableRows& rows);
// table1 plus a last row of one left-aligned cell spanning `cnt` columns holding `tail`.
QString table1_low(const QStringList& headers, const TableRows& rows, int cnt, const QString& tail);
