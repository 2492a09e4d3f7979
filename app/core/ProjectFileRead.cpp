#include "ProjectFile.h"

#include "CborSource.h"
#include "CborValueCodec.h"
#include "ProjectFormat.h"
#include "RunSnapshot.h"
#include "StoredSampleCheck.h"
#include "StoredSampleForm.h"
#include "import_limits.h"

#include <QBuffer>
#include <QFile>

#include <atomic>
#include <new>
#include <stdexcept>

namespace ProjectFile {

using CborValueCodec::dec;
using CborValueCodec::eachItem;
using CborValueCodec::Head;
using CborValueCodec::skipAfter;
using CborValueCodec::textAfter;

namespace {

// Every stored-sample copy a file of the smaller form holds as a rule, made
// again; a file of the first format holds none, and one there is damage.
bool rebuildStoredSamples(Control_DataBase& store, quint32 version) {
  for (auto& entry : store.control_run_output2) {
    if (!formatHoldsRules(version)) {
      if (StoredSampleForm::holdsRule(entry.second)) return false;
      continue;
    }
    if (!StoredSampleForm::rebuild(entry.second, store.control_analysis_flag.value(entry.first, 0))) return false;
  }
  return true;
}

// The payload's top map, field by field into the store. A file of another
// format is only walked through, for its version text.
bool readPayload(CborSource& in, bool currentFormat, ReadResult& r) {
  Head top;
  if (!in.head(top) || top.major != CborValueCodec::Map) return false;
  auto skipValue = [&] {
    Head v;
    return in.head(v) && !v.isBreak() && skipAfter(in, v, 1);
  };
  const bool ok = eachItem(in, top, [&](const Head& kh) {
    if (kh.major != CborValueCodec::Text) return skipAfter(in, kh, 1) && skipValue();
    QString key;
    if (!textAfter(in, kh, key)) return false;
    if (!currentFormat) {
      Head v;
      if (!in.head(v) || v.isBreak()) return false;
      if (key != QLatin1String("control_version") || v.major != CborValueCodec::Text) return skipAfter(in, v, 1);
      return textAfter(in, v, r.versionText);
    }
    bool known = false, fine = true;
    eachField([&](const char* name, auto member) {
      if (known || key != QLatin1String(name)) return;
      known = true;
      fine = !r.presentFields.contains(key) && dec(in, r.store.*member);
      r.presentFields.insert(key);
    });
    return known ? fine : skipValue();
  });
  if (!ok) return false;
  if (!currentFormat) {
    r.status = ReadStatus::OtherVersion;
    return true;
  }
  if (r.presentFields.contains(QStringLiteral("control_version"))) r.versionText = r.store.control_version;
  // Files written before runs kept their model.
  if (!r.presentFields.contains(QStringLiteral("control_run_model"))) deriveRunModels(r.store);
  r.status = ReadStatus::Ok;
  return true;
}

ReadResult& damaged(ReadResult& r) {
  r.store = Control_DataBase();
  r.presentFields.clear();
  r.versionText.clear();
  r.status = ReadStatus::Damaged;
  return r;
}

ReadResult readDevice(QIODevice& device, qint64 size, double memoryBytes, std::atomic<quint64>* progress = nullptr) {
  ReadResult r;
  r.fileBytes = size;
  char head[HeaderSize];
  Header parsed;
  if (size < HeaderSize || device.read(head, HeaderSize) != HeaderSize || !readHeader(head, parsed)) return r;
  const quint32 version = parsed.format;
  const quint64 length = parsed.payloadLength;
  const QByteArray& storedHash = parsed.payloadHash;
  r.formatVersion = qint64(version);
  if (length != quint64(size - HeaderSize)) return r;

  if (progress) progress->fetch_add(HeaderSize, std::memory_order_relaxed);
  CborSource in(&device, length);
  in.countInto(progress);
  // Whether the payload is the one its header vouches for, read to its end.
  auto sound = [&] { return in.drain() && in.hash() == storedHash; };
  // The payload is read into the project's arrays as it is: a payload past
  // the memory left would not fit, and its bytes are only hashed.
  if (memoryBytes >= 0 && double(length) > memoryBytes) {
    if (sound()) r.status = ReadStatus::NoMemory;
    return r;
  }
  CborValueCodec::setExtentLimit(std::int64_t(length));
  if (memoryBytes >= 0) in.budget().limitMemory(quint64(memoryBytes));
  bool noMemory = false;
  try {
    const bool read = readPayload(in, readableFormat(version), r);
    r.memoryCounted = in.budget().taken();
    if (read && in.left() == 0 && in.hash() == storedHash &&
        (r.status != ReadStatus::Ok ||
         (rebuildStoredSamples(r.store, version) &&
          StoredSampleCheck::drawsSound(r.store, r.store.control_run_draws, version,
                                        r.presentFields.contains(QStringLiteral("control_run_draws"))))))
      return r;
    // Values past the bound are damage whatever the checksum says: no project the program writes makes them.
    if (in.budget().pastBound()) return damaged(r);
    noMemory = in.budget().pastMemory();
  } catch (const std::bad_alloc&) {
    noMemory = true;
  } catch (const std::length_error&) {
    noMemory = true;
  }
  // A shape that passed every check may still ask for more memory than this
  // machine has: a sound file then says so, never a crash.
  const bool shortOfMemory = noMemory && sound();
  damaged(r);
  if (shortOfMemory) r.status = ReadStatus::NoMemory;
  return r;
}

}  // namespace

ReadResult decodeFile(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  return readDevice(buffer, bytes.size(), -1);
}

ReadResult readFile(const QString& path, double memoryBytes, std::atomic<quint64>* progress) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return readDevice(f, f.size(), memoryBytes < 0 ? data_import::memory_left_bytes() : memoryBytes, progress);
}


}  // namespace ProjectFile
