#pragma once
// The activity log "report.txt" of a project folder.

#include <QDateTime>
#include <QString>

// The block appended for one code: a line of 44 "=", the local date and time,
// the code, another line of 44 "=", an empty line.
QString activityBlock(const QString& code, const QDateTime& when);

// Appends the block of the code to the log at the path, creating the file.
// Nothing is written for an empty path (no project loaded).
void ReportCode(const QString& path, const QString& code);
