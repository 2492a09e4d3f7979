#pragma once
// What a file is on disk without reading it: its size, its modification and
// status-change times and its identity (device and inode). Another program
// that writes the file, or replaces it by another, changes at least one of
// them, so comparing stamps tells a changed project file apart in a single
// stat call, however large the file. The status-change time is the one no
// program can set: the system sets it at every write, also when the file is
// rewritten in place to the same size with its modification time put back.

#include <QString>

#include <cstdint>

struct FileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since the epoch
  std::int64_t changedNs = 0;   // status change, nanoseconds since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs &&
           device == o.device && inode == o.inode;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of the file at `path`; `exists` false when there is none.
FileStamp fileStamp(const QString& path);
