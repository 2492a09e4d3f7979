#pragma once
// Counts of what this process did, read from the system: the bytes it read
// through system calls (all threads), for tests and benchmarks that show a
// step reads no project file.

#include <QByteArray>
#include <QFile>

#include <cstdint>

inline std::uint64_t bytesReadByThisProcess() {
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toULongLong();
  return 0;
}
