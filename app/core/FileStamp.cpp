/*
 * Condenses one stat call into a FileStamp that can be compared with an earlier one.
 */
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp fileStamp(const QString& path) {
  FileStamp s;
  struct stat st {};
  // For an empty path or a failing stat the default stamp goes back, so two such stamps compare
  // equal.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.size = std::int64_t(st.st_size);
  s.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + std::int64_t(st.st_mtim.tv_nsec);
  s.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + std::int64_t(st.st_ctim.tv_nsec);
  s.device = std::uint64_t(st.st_dev);
  s.inode = std::uint64_t(st.st_ino);
  return s;
}
