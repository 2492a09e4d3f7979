#include "zip_archive.h"

#include <zip.h>

#include <QFile>

namespace data_import {
namespace {

// A sequential device over one compressed part, so that a sheet of any size
// is parsed without holding its text in memory.
class ZipEntryDevice : public QIODevice {
 public:
  explicit ZipEntryDevice(zip_file_t* file) : file_(file) { QIODevice::open(QIODevice::ReadOnly); }
  ~ZipEntryDevice() override { zip_fclose(file_); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (failed_) return -1;
    if (finished_ || max <= 0) return 0;
    const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(max));
    if (n < 0) {
      failed_ = true;
      setErrorString(QString::fromUtf8(zip_error_strerror(zip_file_get_error(file_))));
      return -1;
    }
    if (n == 0) finished_ = true;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file_t* file_;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace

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

ZipArchive::~ZipArchive() { zip_discard(archive_); }

bool ZipArchive::has(const QString& name) const {
  return zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
}

bool ZipArchive::read(const QString& name, QByteArray* out) const {
  auto device = stream(name);
  if (!device) return false;
  out->clear();
  char buffer[65536];
  for (;;) {
    const qint64 n = device->read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    out->append(buffer, int(n));
  }
  return true;
}

std::unique_ptr<QIODevice> ZipArchive::stream(const QString& name) const {
  zip_file_t* file = zip_fopen(archive_, name.toUtf8().constData(), 0);
  if (!file) return nullptr;
  return std::make_unique<ZipEntryDevice>(file);
}

}  // namespace data_import
