#pragma once
// The few rules that the import, the dialogs, the run and the exports must
// apply alike: which names are safe in a file name, how a long name is cut
// for a box, and which penalty grids can be walked.

#include <QString>

// A slash, a backslash or a control character: never part of a file name.
bool unsafeNameChar(QChar c);
// A project or export name: not empty, not "." or "..", no unsafe character.
bool isSafeName(const QString& name);
// A model name may be empty (the engines then use "M01"), else as above.
bool isSafeModelName(const QString& name);
// The name with every unsafe character replaced by "_".
QString fileSafeName(const QString& name);

// The first seven characters and "..", for a name longer than seven.
QString cutName(const QString& name);

// A grid from start by step up to end: a negative step never ends, and a step of 0
// from below the end walks nowhere. A start above the end is an empty grid.
bool walkablePenaltyGrid(double start, double step, double end);
