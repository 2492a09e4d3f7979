#pragma once
// Read-only access to the parts of a zip package (a workbook).

#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QString>

struct zip;
struct zip_file;

namespace data_import {

// One part, inflated as it is read, so that a sheet of any size is parsed
// without holding its text in memory. It stops with an error once more than
// its limit has come out: a few kilobytes may inflate to gigabytes.
class ZipPart : public QIODevice {
 public:
  ZipPart(zip_file* file, qint64 limit);
  ~ZipPart() override;
  bool isSequential() const override { return true; }

  // True once the part passed its limit.
  bool exceeded() const { return exceeded_; }
  // Reads what the parser left to the end, where the archive checks the
  // part's checksum. False with the archive's reason ("CRC error") when the
  // part is damaged or passed its limit.
  bool finish(QString* why);

 protected:
  qint64 readData(char* data, qint64 max) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file* file_;
  qint64 limit_;
  qint64 total_ = 0;
  bool finished_ = false;
  bool failed_ = false;
  bool exceeded_ = false;
};

class ZipArchive {
 public:
  // The most a whole part read into memory may inflate to.
  static constexpr qint64 kSmallPartLimit = qint64(64) << 20;

  // Null on failure, with the reason in *why.
  static std::unique_ptr<ZipArchive> open(const QString& path, QString* why);
  ~ZipArchive();

  bool has(const QString& name) const;
  // A whole small part; false when it is absent, damaged or too large. For a
  // part that is there but cannot be read, *why (when given) says why ("it
  // inflates past 64 MB"); it stays empty for an absent part.
  bool read(const QString& name, QByteArray* out, QString* why = nullptr) const;
  // A part read as a stream (large sheets); null when absent.
  std::unique_ptr<ZipPart> stream(const QString& name, qint64 limit) const;

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

}  // namespace data_import
