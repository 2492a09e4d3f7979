/*
 * Inflates the parts of a zip package through libzip, whole into memory or as a device that a
 * parser reads piece by piece. Reading a whole part opens the same kind of stream under a fixed
 * limit, so both ways meet in readData, which counts what has come out and fails for good past the
 * limit. A part reads from its archive, so the archive has to stay open until the part is done.
 */
#include "zip_archive.h"

#include <zip.h>

#include <QFile>

namespace data_import {

ZipPart::ZipPart(zip_file* file, qint64 limit) : file_(file), limit_(limit) {
  QIODevice::open(QIODevice::ReadOnly);
}

ZipPart::~ZipPart() { zip_fclose(file_); }

qint64 ZipPart::readData(char* data, qint64 max) {
  // The failure is repeated on each later call, so finish() still reports one that the parser met
  // and passed over.
  if (failed_) return -1;
  if (finished_ || max <= 0) return 0;
  const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(max));
  if (n < 0) {
    failed_ = true;
    setErrorString(QString::fromUtf8(zip_error_strerror(zip_file_get_error(file_))));
    return -1;
  }
  if (n == 0) finished_ = true;
  total_ += n;
  // The count is checked after the read: a part of exactly limit_ bytes passes, and the block that
  // crosses the limit is withheld.
  if (total_ > limit_) {
    failed_ = exceeded_ = true;
    setErrorString(QStringLiteral("it inflates past %1 MB").arg(limit_ >> 20));
    return -1;
  }
  return n;
}

bool ZipPart::finish(QString* why) {
  char buffer[65536];
  qint64 n = 0;
  while ((n = read(buffer, sizeof buffer)) > 0) {
  }
  if (n == 0 && !failed_) return true;
  if (why) *why = errorString();
  return false;
}

std::unique_ptr<ZipArchive> ZipArchive::open(const QString& path, QString* why) {
  int code = 0;
  const QByteArray native = QFile::encodeName(path);
  zip* archive = zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    if (why) *why = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

// zip_discard closes the archive without writing anything back.
ZipArchive::~ZipArchive() { zip_discard(archive_); }

bool ZipArchive::has(const QString& name) const {
  return zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
}

bool ZipArchive::read(const QString& name, QByteArray* out, QString* why) const {
  auto device = stream(name, kSmallPartLimit);
  if (!device) return false;
  out->clear();
  char buffer[65536];
  for (;;) {
    const qint64 n = device->read(buffer, sizeof buffer);
    if (n < 0) {
      if (why) *why = device->errorString();
      out->clear();
      return false;
    }
    if (n == 0) break;
    out->append(buffer, int(n));
  }
  return true;
}

std::unique_ptr<ZipPart> ZipArchive::stream(const QString& name, qint64 limit) const {
  zip_file_t* file = zip_fopen(archive_, name.toUtf8().constData(), 0);
  if (!file) return nullptr;
  return std::make_unique<ZipPart>(file, limit);
}

}  // namespace data_import
