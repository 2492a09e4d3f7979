#pragma once
// A folder laid out as /sys/fs/cgroup with a membership file beside it, for
// tests of the memory a program in a cgroup may take: a test cannot make a
// cgroup, but it can point the program at one written out.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "program_memory.h"

class CgroupFixture {
 public:
  // `membership` is what /proc/self/cgroup would hold; `files` pairs a path
  // under the mount with its content.
  CgroupFixture(const QByteArray& membership, const std::vector<std::pair<QString, QByteArray>>& files) {
    write(dir_.filePath("self-cgroup"), membership);
    for (const auto& [path, content] : files) write(dir_.filePath("root/" + path), content);
  }
  data_import::CgroupPaths paths() const { return {dir_.filePath("self-cgroup"), dir_.filePath("root")}; }

 private:
  static void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
  }
  QTemporaryDir dir_;
};

// The process reads its memory from `fixture` while this lives.
class ProgramInCgroup {
 public:
  explicit ProgramInCgroup(const CgroupFixture& fixture) : before_(data_import::cgroup_paths()) {
    data_import::set_cgroup_paths(fixture.paths());
  }
  ~ProgramInCgroup() { data_import::set_cgroup_paths(before_); }

 private:
  data_import::CgroupPaths before_;
};
