/*
 * Decides whether stored draws and rules would be accepted when a file is opened, by running the
 * reader's decoder and fit checks on them. drawsSound judges a whole map of draws; drawsReadBack
 * and ruleReadBack first decode one entry from its bytes through BytesDevice and CborSource, then
 * check it against the run outputs in the store.
 */
#include "StoredSampleCheck.h"

#include "CborSource.h"
#include "CborValueCodec.h"
#include "ProjectFormat.h"
#include "StoredSampleForm.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace StoredSampleCheck {

bool drawsSound(const Control_DataBase& store, const KeyMap<SampleDraws>& draws, quint32 version, bool present) {
  // A format without draws passes only when the field is absent; the draws themselves are not
  // looked at then.
  if (!ProjectFile::formatHoldsDraws(version)) return !present;
  // The open checks draws against the frame of their run's model.
  for (const auto& [key, d] : draws)
    if (!store.control_run_model.contains(key) || !store.control_run_output2.contains(key) ||
        !store.control_run_output2_size.contains(key) ||
        !StoredSampleForm::drawsFit(d, store.control_run_output2.at(key), store.control_run_output2_size.at(key),
                                    store.control_analysis_flag.value(key, 0)))
      return false;
  return true;
}

namespace {

// Bytes in memory read as a device, past the 2 GiB a byte array holds.
class BytesDevice : public QIODevice {
 public:
  // The bytes are not copied, so they must outlive the device.
  BytesDevice(const char* bytes, std::size_t size) : bytes_(bytes), size_(size) { open(QIODevice::ReadOnly); }
  ~BytesDevice() override { close(); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* into, qint64 most) override {
    // A request for 100 bytes with 30 left copies 30, and one at the end copies none.
    const std::size_t n = std::min(std::size_t(most), size_ - at_);
    std::memcpy(into, bytes_ + at_, n);
    at_ += n;
    return qint64(n);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const char* bytes_;
  std::size_t size_, at_ = 0;
};

// One value off its bytes, as the reader decodes it, and nothing after it.
template <typename T>
bool decoded(const char* bytes, std::size_t size, T& out) {
  BytesDevice device(bytes, size);
  CborSource in(&device, quint64(size));
  CborValueCodec::setExtentLimit(std::int64_t(size));
  try {
    // Bytes left over after the value make the result false.
    return CborValueCodec::dec(in, out) && in.left() == 0;
  } catch (const std::bad_alloc&) {
    // A length too large to allocate counts as a failed decode instead of an exception for the
    // caller.
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// The format of a payload that holds rules or draws.
constexpr quint32 SmallerFormat = quint32(ProjectFile::formatWritten(1));

}  // namespace

bool drawsReadBack(const Control_DataBase& store, int key, const char* bytes, std::size_t size) {
  SampleDraws d;
  // The comparison must come before d is moved from below.
  if (!store.control_run_draws.contains(key) || !decoded(bytes, size, d) || !(d == store.control_run_draws.at(key)))
    return false;
  // A map of one entry lets drawsSound judge this key alone.
  KeyMap<SampleDraws> one;
  one.appendNew(key, std::move(d));
  return drawsSound(store, one, SmallerFormat, true);
}

bool ruleReadBack(const Control_DataBase& store, int key, int place, const char* bytes, std::size_t size) {
  Value rule;
  return ProjectFile::formatHoldsRules(SmallerFormat) && store.control_run_output2.contains(key) &&
         decoded(bytes, size, rule) &&
         StoredSampleForm::ruleFits(rule, place, store.control_run_output2.at(key),
                                    store.control_analysis_flag.value(key, 0));
}

QString unreadableMessage(const Control_DataBase& store, int key) {
  const std::vector<int> keys = store.ReturnAllKey();
  const auto at = std::find(keys.begin(), keys.end(), key);
  // Models are numbered by position from 1: key 7 in keys {3, 7} reads as model 2. A key not in
  // the list is shown as itself.
  const QString model = at == keys.end() ? QString::number(key) : QString::number(at - keys.begin() + 1);
  return QStringLiteral("The stored bootstrap samples of model %1 would not open again from the file; "
                        "the file on disk was left as it was.")
      .arg(model);
}

}  // namespace StoredSampleCheck
