#include "program_memory.h"

#include <algorithm>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>

namespace data_import {

namespace {

std::mutex pathsMutex;
CgroupPaths& currentPaths() {
  static CgroupPaths paths;
  return paths;
}

// The files read here are a few lines; a fixture or a damaged mount that
// holds more is read no further than this.
constexpr qint64 MostFileBytes = 64 << 10;
// A v1 limit at or past this is the kernel's word for none (its largest page count).
constexpr double NoV1Limit = double(quint64(1) << 62);

QByteArray readSmallFile(const QString& path, bool* found = nullptr) {
  QFile f(path);
  const bool open = f.open(QIODevice::ReadOnly);
  if (found) *found = open;
  return open ? f.read(MostFileBytes) : QByteArray();
}

// A byte count a cgroup file holds; below 0 for "max", for none and for text that is no count.
double countIn(const QByteArray& text) {
  const QByteArray digits = text.trimmed();
  bool ok = false;
  const qulonglong n = digits.toULongLong(&ok);
  return ok && !digits.startsWith('-') ? double(n) : -1;
}

// The value of `key` in a cgroup's memory.stat; 0 when it is not there.
double statValue(const QByteArray& stat, const QByteArray& key) {
  for (const QByteArray& line : stat.split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() == 2 && parts[0] == key) return std::max(0.0, countIn(parts[1]));
  }
  return 0;
}

struct Hierarchy {
  QString folder;     // where the cgroup's path starts
  QString path;       // the process's cgroup within it, from its root
  const char* limitFile;
  const char* usageFile;
  QByteArray droppableKey;  // memory.stat's file pages the kernel takes back before it ends a process
  bool v1;
};

// The memory hierarchy of the process: a v1 memory controller when one is
// mounted for it, the unified (v2) hierarchy otherwise.
bool memoryHierarchy(const CgroupPaths& paths, Hierarchy* out) {
  bool unified = false;
  QString unifiedPath;
  for (const QByteArray& line : readSmallFile(paths.membership).split('\n')) {
    const int first = line.indexOf(':'), second = first < 0 ? -1 : line.indexOf(':', first + 1);
    if (second < 0) continue;
    const QList<QByteArray> controllers = line.mid(first + 1, second - first - 1).split(',');
    const QString path = QString::fromUtf8(line.mid(second + 1));
    if (controllers.contains("memory")) {
      *out = {paths.root + QStringLiteral("/memory"), path, "memory.limit_in_bytes", "memory.usage_in_bytes",
              "total_inactive_file", true};
      return true;
    }
    if (line.left(first) == "0" && second == first + 1) unified = true, unifiedPath = path;
  }
  if (!unified) return false;
  // A mount of both kinds keeps the unified hierarchy in a folder of its own.
  const bool besideV1 = !QFile::exists(paths.root + QStringLiteral("/cgroup.controllers")) &&
                        QFile::exists(paths.root + QStringLiteral("/unified/cgroup.controllers"));
  *out = {besideV1 ? paths.root + QStringLiteral("/unified") : paths.root, unifiedPath, "memory.max",
          "memory.current", "inactive_file", false};
  return true;
}

double pageBytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? double(page) : 4096;
}

// Field `field` of /proc/self/statm in bytes: 0 the address space mapped, 1 the resident pages.
double ownBytes(int field) {
  return std::max(0.0, countIn(readSmallFile(QStringLiteral("/proc/self/statm")).split(' ').value(field))) *
         pageBytes();
}

}  // namespace

void set_cgroup_paths(const CgroupPaths& paths) {
  std::lock_guard<std::mutex> lock(pathsMutex);
  currentPaths() = paths;
}

CgroupPaths cgroup_paths() {
  std::lock_guard<std::mutex> lock(pathsMutex);
  return currentPaths();
}

CgroupMemory cgroup_memory(const CgroupPaths& paths) {
  CgroupMemory m;
  Hierarchy h;
  if (!memoryHierarchy(paths, &h)) return m;
  // The cgroup and each of its ancestors: any of them may hold the limit. A
  // container sees its own cgroup as the mount's root, whatever path the
  // membership file names, so the walk ends at the root in every case.
  QString path = h.path.startsWith('/') ? h.path : QLatin1Char('/') + h.path;
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  for (;;) {
    const QString folder = h.folder + (path == QLatin1String("/") ? QString() : path) + QLatin1Char('/');
    const double limit = countIn(readSmallFile(folder + QLatin1String(h.limitFile)));
    if (limit >= 0 && !(h.v1 && limit >= NoV1Limit)) {
      bool found = false;
      const double usage = countIn(readSmallFile(folder + QLatin1String(h.usageFile), &found));
      const double held =
          usage < 0 ? 0 : std::max(0.0, usage - statValue(readSmallFile(folder + "memory.stat"), h.droppableKey));
      const double left = std::max(0.0, limit - held);
      if (m.limit < 0 || limit < m.limit) m.limit = limit;
      if (m.left < 0 || left < m.left) m.left = left;
    }
    if (path == QLatin1String("/")) break;
    const int cut = path.lastIndexOf('/');
    path = cut <= 0 ? QStringLiteral("/") : path.left(cut);
  }
  return m;
}

double machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? double(pages) * pageBytes() : 4e9;
}

ProgramMemory program_memory(double reserve, bool left) {
  ProgramMemory m;
  m.bytes = std::max(0.0, machine_memory_bytes() - reserve - (left ? ownBytes(1) : 0.0));
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double room = std::max(0.0, double(limit.rlim_cur) - ownBytes(0));
    if (room < m.bytes) m = {room, MemoryBound::AddressSpace, double(limit.rlim_cur)};
  }
  const CgroupMemory group = cgroup_memory(cgroup_paths());
  if (group.limit >= 0) {
    const double room = left ? group.left : group.limit;
    if (room < m.bytes) m = {room, MemoryBound::Cgroup, group.limit};
  }
  return m;
}

}  // namespace data_import
