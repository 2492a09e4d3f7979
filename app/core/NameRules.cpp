/*
 * Applies one character test in both the checks and the replacement, so whatever fileSafeName
 * returns passes isSafeModelName.
 */
#include "NameRules.h"

bool unsafeNameChar(QChar c) { return c == '/' || c == '\\' || c.category() == QChar::Other_Control; }

bool isSafeModelName(const QString& name) {
  for (const QChar c : name)
    if (unsafeNameChar(c)) return false;
  return true;
}

bool isSafeName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && isSafeModelName(name);
}

// Empty, "." and ".." come back unchanged and still fail isSafeName.
QString fileSafeName(const QString& name) {
  QString safe;
  safe.reserve(name.size());
  for (const QChar c : name) safe += unsafeNameChar(c) ? QChar('_') : c;
  return safe;
}

QString cutName(const QString& name) { return name.size() > 7 ? name.left(7) + ".." : name; }
