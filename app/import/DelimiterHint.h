#pragma once
// A file read with a delimiter its first line does not hold becomes one
// column of missing cells. When that line holds exactly one other of the
// usual delimiters, the hint names it before anything is read.

#include <QString>

// The hint for the first line of a file read with `chosen`; empty when the line
// holds `chosen`, or none or several of the others (",", ";", tab).
QString delimiterHint(const QString& firstLine, char chosen);
// The first line of the file, at most `limit` bytes of it; empty when it cannot be read.
QString firstLineOf(const QString& path, qint64 limit = 1 << 16);
