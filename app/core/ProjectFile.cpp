#include "ProjectFile.h"

#include "CborValueCodec.h"
#include "PayloadSink.h"
#include "ProjectFormat.h"
#include "StoredSampleCheck.h"
#include "StoredSampleForm.h"

#include <QBuffer>
#include <QCborStreamWriter>
#include <QCryptographicHash>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <atomic>
#include <new>
#include <string>
#include <type_traits>

namespace ProjectFile {

using CborValueCodec::put;

namespace {

// The run outputs: the bulk of a large store.
template <typename Member>
bool isRunOutput(Member m) {
  if constexpr (std::is_same_v<Member, KeyMap<Value> Control_DataBase::*>)
    return m == &Control_DataBase::control_run_output0 || m == &Control_DataBase::control_run_output1 ||
           m == &Control_DataBase::control_run_output2;
  return std::is_same_v<Member, KeyMap<SampleDraws> Control_DataBase::*>;
}

// The device a payload passes through on its way, copying the bytes that
// pass while `into` is set: the stored-sample entries a save reads back.
class Capture : public QIODevice {
 public:
  explicit Capture(QIODevice* target) : target_(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  ~Capture() override { close(); }
  std::string* into = nullptr;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (into) into->append(data, std::size_t(size));
    return target_->write(data, size);
  }

 private:
  QIODevice* target_;
};

// A save's read-back of its stored-sample entries, each as soon as it is
// written (one model's at a time): the first model whose entries the reader
// would refuse.
struct ReadBack {
  const Control_DataBase& store;
  int refusedKey = -1;
  bool refused = false;
  void take(bool readsBack, int key) {
    if (!refused && !readsBack) {
      refused = true;
      refusedKey = key;
    }
  }
};

// The etc lists with every stored-sample copy that can be rebuilt written as
// its rule; `rules` counts the rules written. The bytes a rule leaves out
// count into `progress` as if written: a save's progress is measured against
// the whole arrays, and so reaches its end. With `back` each rule is read
// back off the bytes that passed `capture`.
void putEtcLists(QCborStreamWriter& w, const Control_DataBase& store, const KeyMap<Value>& lists, int& rules,
                 std::atomic<quint64>* progress, Capture& capture, ReadBack* back) {
  w.startMap(quint64(lists.size()));
  for (const auto& entry : lists) {
    w.append(qint64(entry.first));
    const Value& list = entry.second;
    const auto found = StoredSampleForm::rebuildRules(list, store.control_analysis_flag.value(entry.first, 0));
    if (found.empty()) {
      put(w, list);
      continue;
    }
    rules += int(found.size());
    w.startArray(quint64(list.size()));
    for (std::size_t e = 0; e < list.size(); ++e) {
      const Value* rule = nullptr;
      for (const auto& [place, r] : found)
        if (std::size_t(place) == e) rule = &r;
      std::string bytes;
      if (rule && back) capture.into = &bytes;
      put(w, rule ? *rule : list[e]);
      capture.into = nullptr;
      if (rule && back)
        back->take(StoredSampleCheck::ruleReadBack(store, entry.first, int(e), bytes.data(), bytes.size()), entry.first);
      if (rule && progress) progress->fetch_add(encodedBytes(list[e]) - encodedBytes(*rule), std::memory_order_relaxed);
    }
    w.endArray();
  }
  w.endMap();
}

// The CBOR payload of the store, written into the device as it is made; the
// run outputs are taken from `outputs`. With `smaller` the stored samples take
// their smaller form where they can, and `smaller` counts its rules and the
// draws written; `back` then reads back each rule and each model's draws.
void writePayload(const Control_DataBase& store, const Control_DataBase& outputs, QIODevice* device,
                  int* smaller = nullptr, std::atomic<quint64>* progress = nullptr, ReadBack* back = nullptr) {
  const auto sourceOf = [&](auto member) -> const Control_DataBase& { return isRunOutput(member) ? outputs : store; };
  int fields = 0;
  eachWrittenField(sourceOf, [&](const char*, auto) { ++fields; });
  Capture capture(device);
  QCborStreamWriter w(back ? static_cast<QIODevice*>(&capture) : device);
  w.startMap(quint64(fields));
  eachWrittenField(sourceOf, [&](const char* name, auto member) {
    w.append(QLatin1String(name));
    if constexpr (std::is_same_v<decltype(member), KeyMap<Value> Control_DataBase::*>)
      if (smaller && member == &Control_DataBase::control_run_output2) {
        putEtcLists(w, store, outputs.control_run_output2, *smaller, progress, capture, back);
        return;
      }
    // The draws as put(KeyMap) writes them, each model's read back in turn.
    if constexpr (std::is_same_v<decltype(member), KeyMap<SampleDraws> Control_DataBase::*>)
      if (back) {
        const KeyMap<SampleDraws>& all = sourceOf(member).*member;
        w.startMap(quint64(all.size()));
        for (const auto& [key, draws] : all) {
          w.append(qint64(key));
          std::string bytes;
          capture.into = &bytes;
          put(w, draws);
          capture.into = nullptr;
          back->take(StoredSampleCheck::drawsReadBack(back->store, key, bytes.data(), bytes.size()), key);
        }
        w.endMap();
        return;
      }
    put(w, sourceOf(member).*member);
  });
  w.endMap();
  if (smaller) *smaller += int(outputs.control_run_draws.size());
}
void writePayload(const Control_DataBase& store, QIODevice* device, int* smaller = nullptr,
                  std::atomic<quint64>* progress = nullptr, ReadBack* back = nullptr) {
  writePayload(store, store, device, smaller, progress, back);
}

}  // namespace

QByteArray encodePayload(const Control_DataBase& store) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  writePayload(store, &buffer);
  return out;
}

QByteArray encodeFile(const Control_DataBase& store) {
  QByteArray payload;
  QBuffer buffer(&payload);
  buffer.open(QIODevice::WriteOnly);
  int rules = 0;
  writePayload(store, &buffer, &rules);
  return headerBytes(quint64(payload.size()), QCryptographicHash::hash(payload, QCryptographicHash::Sha256),
                formatWritten(rules)) +
         payload;
}

QByteArray digest(const Control_DataBase& store) {
  PayloadSink sink(nullptr);
  writePayload(store, &sink);
  sink.finish();
  return sink.hash();
}

quint64 payloadBytes(const Control_DataBase& store) {
  PayloadSink sink(nullptr, false);
  writePayload(store, &sink);
  sink.finish();
  return sink.length();
}

quint64 encodedBytes(const Value& value) {
  PayloadSink sink(nullptr, false);
  {
    QCborStreamWriter w(&sink);
    put(w, value);
  }
  sink.finish();
  return sink.length();
}

QByteArray stateDigestChanged(const Control_DataBase& store, const std::function<void(Control_DataBase&)>& change) {
  Control_DataBase copy;
  eachField([&](const char*, auto member) {
    if (!isRunOutput(member)) copy.*member = store.*member;
  });
  change(copy);
  PayloadSink sink(nullptr);
  CborValueCodec::setFingerprintBulk(true);
  writePayload(copy, store, &sink);
  CborValueCodec::setFingerprintBulk(false);
  sink.finish();
  return sink.hash();
}

namespace {
// What a save is taken to write per second before one large enough to tell
// has been timed: a modest disk's rate.
constexpr double AssumedWriteBytesPerSecond = 150e6;
constexpr quint64 TimedSaveBytes = quint64(64) << 20;
std::atomic<double> measuredWriteRate{0};

const QString NotEnoughMemoryToSave =
    QStringLiteral("There is not enough memory to save the project; the file on disk was left as it was.");
}  // namespace

bool writeFile(const QString& path, const Control_DataBase& store, QString* error, std::atomic<quint64>* progress) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  // The system's own reason ("No space left on device"), taken before any
  // later call can change it: the device's text is often only "Unknown error".
  auto reason = [&] {
    const int code = errno;
    const QString text = f.errorString();
    return code != 0 && (text.isEmpty() || text == QLatin1String("Unknown error"))
               ? QString::fromLocal8Bit(std::strerror(code))
               : text;
  };
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    f.cancelWriting();
    f.commit();
    return false;
  };
  errno = 0;
  // The header's length and hash are known once the payload has passed:
  // a placeholder first, the header itself at the end.
  const QByteArray placeholder = headerBytes(0, {});
  const auto started = std::chrono::steady_clock::now();
  quint64 written = 0;
  try {
    if (f.write(placeholder) != placeholder.size()) return fail(reason());
    PayloadSink sink(&f, true, progress);
    int rules = 0;
    // The stored samples' smaller forms are read back by the reader's rules
    // as they are written, before the file takes the old one's place.
    ReadBack back{store};
    writePayload(store, &sink, &rules, progress, &back);
    if (!sink.finish()) return fail(reason());
    if (back.refused) return fail(StoredSampleCheck::unreadableMessage(store, back.refusedKey));
    const QByteArray head = headerBytes(sink.length(), sink.hash(), formatWritten(rules));
    if (!f.seek(0) || f.write(head) != head.size() || !f.flush()) return fail(reason());
    written = sink.length();
  } catch (const std::bad_alloc&) {
    return fail(NotEnoughMemoryToSave);
  }
  if (!f.commit()) {
    if (error) *error = reason();
    return false;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (written >= TimedSaveBytes && seconds > 0) measuredWriteRate.store(double(written) / seconds);
  return true;
}

double writeBytesPerSecond() {
  const double measured = measuredWriteRate.load();
  return measured > 0 ? measured : AssumedWriteBytesPerSecond;
}

}  // namespace ProjectFile
