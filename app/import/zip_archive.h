#pragma once
// Read-only access to the parts of a zip package (a workbook).

#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QString>

struct zip;

namespace data_import {

class ZipArchive {
 public:
  // Null on failure, with the reason in *why.
  static std::unique_ptr<ZipArchive> open(const QString& path, QString* why);
  ~ZipArchive();

  bool has(const QString& name) const;
  // A whole small part; false when it is absent or damaged.
  bool read(const QString& name, QByteArray* out) const;
  // A part read as a stream (large sheets); null when absent.
  std::unique_ptr<QIODevice> stream(const QString& name) const;

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

}  // namespace data_import
