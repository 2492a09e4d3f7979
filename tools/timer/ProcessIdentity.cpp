/*
 * Reads a process's start time from /proc and pairs it with the id; own() and seen() share
 * startTime(), so recorded and current values come from the same field.
 */
#include "ProcessIdentity.h"

#include <QFile>
#include <QList>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace process_identity {

long long startTime(long long pid) {
  if (pid <= 0) return -1;
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  // The name in parentheses may hold blanks and parentheses of its own: the
  // fields after it start past the last ')', with the state (field 3).
  const int close = stat.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
  constexpr int StartField = 22, FirstAfterName = 3;
  // fields[0] is field 3, so field 22 sits at index 22 - 3 = 19 and the list needs at least 20
  // entries.
  if (fields.size() <= StartField - FirstAfterName) return -1;
  bool ok = false;
  const long long start = fields[StartField - FirstAfterName].toLongLong(&ok);
  return ok ? start : -1;
}

QByteArray own() {
  const long long pid = ::getpid();
  return QByteArray::number(pid) + ' ' + QByteArray::number(startTime(pid));
}

Seen seen(const QByteArray& recorded) {
  const QList<QByteArray> parts = recorded.simplified().split(' ');
  bool ok = false;
  const long long pid = parts[0].toLongLong(&ok);
  // An empty text still splits into one empty part, so parts[0] exists and its failed conversion
  // ends here.
  if (!ok || pid <= 0 || parts.size() > 2) return Seen::Unreadable;
  // Signal 0 only probes the id; a failure other than ESRCH, such as EPERM, still means a live
  // process.
  if (parts.size() == 1) return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH ? Seen::Gone : Seen::Same;
  const long long start = parts[1].toLongLong(&ok);
  if (!ok || start < 0) return Seen::Unreadable;
  const long long now = startTime(pid);
  if (now < 0) return Seen::Gone;
  return now == start ? Seen::Same : Seen::Other;
}

}  // namespace process_identity
