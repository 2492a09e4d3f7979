/*
 * Formats a log block and appends it, as UTF-8 and stamped with the current time, to a file that
 * is opened and closed again on each call.
 */
#include "ActivityLog.h"

#include <QFile>
#include <QLocale>

QString activityBlock(const QString& code, const QDateTime& when) {
  const QString rule(44, '=');
  return rule + '\n' + QLocale::system().toString(when, QLocale::LongFormat) + '\n' + code + '\n' + rule +
         "\n\n";
}

void ReportCode(const QString& path, const QString& code) {
  if (path.isEmpty()) return;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;  // a log that cannot be written is skipped
  f.write(activityBlock(code, QDateTime::currentDateTime()).toUtf8());
}
