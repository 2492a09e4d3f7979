#pragma once
// The few rules that the import, the dialogs, the run and the exports must
// apply alike: which names are safe in a file name and how a long name is cut
// for a box (the penalty grids have PenaltyGrids.h).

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
