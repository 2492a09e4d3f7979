#include "ProjectFile.h"

#include "RunSnapshot.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace ProjectFile {
namespace {

const QByteArray Magic("VELMORA-PROJECT\n", 16);
constexpr int HeaderSize = 16 + 4 + 8 + 32;
constexpr int MaxDepth = 200;
constexpr quint64 TagMultiDim = 40, TagF32 = 85, TagF64 = 86;

// No extent of a stored array may pass the size of the payload that holds
// it: a file cannot describe more rows than it has bytes, even empty ones.
// Set while a payload is decoded.
thread_local std::int64_t extentLimit = 0;

// ---------- encoding ----------
// Written straight into the stream: a map of a million keys costs one pass,
// where building QCborMap values would search the map for every key.

template <typename T>
void putTyped(QCborStreamWriter& w, const std::vector<std::int64_t>& shape, const std::vector<T>& data, quint64 tag) {
  w.append(QCborTag(TagMultiDim));
  w.startArray(2);
  w.startArray(quint64(shape.size()));
  for (std::int64_t d : shape) w.append(qint64(d));
  w.endArray();
  w.append(QCborTag(tag));
  const qsizetype size = qsizetype(data.size() * sizeof(T));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // The array's memory is already the stored byte order: it goes to the device
  // as it is, without a copy as large as the stored samples.
  w.appendByteString(reinterpret_cast<const char*>(data.data()), size);
#else
  QByteArray bytes(size, Qt::Uninitialized);
  for (std::size_t i = 0; i < data.size(); ++i) qToLittleEndian(data[i], bytes.data() + i * sizeof(T));
  w.appendByteString(bytes.constData(), bytes.size());
#endif
  w.endArray();
}

void put(QCborStreamWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: w.append(nullptr); return;
    case Value::Kind::Int: w.append(qint64(v.toInt64())); return;
    case Value::Kind::Double: w.append(v.toDouble()); return;
    case Value::Kind::Text: w.append(v.toText()); return;
    case Value::Kind::List:
      w.startArray(quint64(v.asList().size()));
      for (const Value& e : v.asList()) put(w, e);
      w.endArray();
      return;
    case Value::Kind::Map:
      w.startMap(quint64(v.asMap().size()));
      for (const auto& e : v.asMap()) {
        put(w, e.first);
        put(w, e.second);
      }
      w.endMap();
      return;
    case Value::Kind::Float32Array: putTyped(w, v.asF32().shape, v.asF32().data, TagF32); return;
    case Value::Kind::Float64Array: putTyped(w, v.asF64().shape, v.asF64().data, TagF64); return;
  }
  w.append(nullptr);
}
void put(QCborStreamWriter& w, int v) { w.append(qint64(v)); }
void put(QCborStreamWriter& w, const QString& v) { w.append(v); }
void put(QCborStreamWriter& w, const QStringList& v) {
  w.startArray(quint64(v.size()));
  for (const QString& s : v) w.append(s);
  w.endArray();
}
void put(QCborStreamWriter& w, const std::vector<double>& v) {
  w.startArray(quint64(v.size()));
  for (double d : v) w.append(d);
  w.endArray();
}
void put(QCborStreamWriter& w, const std::array<int, 2>& v) {
  w.startArray(2);
  w.append(qint64(v[0]));
  w.append(qint64(v[1]));
  w.endArray();
}
void put(QCborStreamWriter& w, const std::vector<CellRef>& v) {
  w.startArray(quint64(v.size()));
  for (const CellRef& c : v) put(w, c);
  w.endArray();
}
void put(QCborStreamWriter& w, const Rows& rows) {
  // Rectangular rows are one float64 array; ragged rows stay nested lists.
  const std::size_t cols = rows.empty() ? 0 : rows.front().size();
  bool rectangular = true;
  for (const auto& r : rows) rectangular = rectangular && r.size() == cols;
  if (!rectangular) {
    w.startArray(quint64(rows.size()));
    for (const auto& r : rows) put(w, r);
    w.endArray();
    return;
  }
  std::vector<double> flat;
  flat.reserve(rows.size() * cols);
  for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
  putTyped<double>(w, {std::int64_t(rows.size()), std::int64_t(cols)}, flat, TagF64);
}
template <typename T>
void put(QCborStreamWriter& w, const KeyMap<T>& m) {
  w.startMap(quint64(m.size()));
  for (const auto& e : m) {
    w.append(qint64(e.first));
    put(w, e.second);
  }
  w.endMap();
}

// ---------- decoding ----------
// Each decoder returns false on a value of the wrong shape.

bool decValue(const QCborValue& c, Value& out, int depth);

template <typename T>
bool decTyped(const QCborValue& inner, quint64 tag, std::vector<std::int64_t> shape, Value& out) {
  if (!inner.isTag() || quint64(inner.tag()) != tag || !inner.taggedValue().isByteArray()) return false;
  const QByteArray bytes = inner.taggedValue().toByteArray();
  if (bytes.size() % int(sizeof(T)) != 0) return false;
  const std::size_t n = std::size_t(bytes.size()) / sizeof(T);
  std::uint64_t product = 1;
  for (std::int64_t d : shape) {
    if (d < 0 || d > std::int64_t(1) << 40 || d > extentLimit) return false;
    if (d != 0 && product > (std::uint64_t(1) << 62) / std::uint64_t(d)) return false;
    product *= std::uint64_t(d);
  }
  if (product != n) return false;
  NumArray<T> a;
  a.shape = std::move(shape);
  a.data.resize(n);
  for (std::size_t i = 0; i < n; ++i) a.data[i] = qFromLittleEndian<T>(bytes.constData() + i * sizeof(T));
  out = Value(std::move(a));
  return true;
}

bool decArray(const QCborValue& c, Value& out) {
  if (!c.isTag() || quint64(c.tag()) != TagMultiDim) return false;
  const QCborValue body = c.taggedValue();
  if (!body.isArray() || body.toArray().size() != 2) return false;
  const QCborArray parts = body.toArray();
  if (!parts[0].isArray()) return false;
  std::vector<std::int64_t> shape;
  for (const QCborValue& d : parts[0].toArray()) {
    if (!d.isInteger()) return false;
    shape.push_back(d.toInteger());
  }
  // Earlier files wrote "no stored samples" without dimensions; it reads as the empty array it meant.
  if (shape.empty()) shape.push_back(0);
  const QCborValue inner = parts[1];
  if (inner.isTag() && quint64(inner.tag()) == TagF32) return decTyped<float>(inner, TagF32, shape, out);
  if (inner.isTag() && quint64(inner.tag()) == TagF64) return decTyped<double>(inner, TagF64, shape, out);
  return false;
}

bool decValue(const QCborValue& c, Value& out, int depth) {
  if (depth > MaxDepth) return false;
  switch (c.type()) {
    case QCborValue::Null: out = Value(); return true;
    case QCborValue::Integer: out = Value(std::int64_t(c.toInteger())); return true;
    case QCborValue::Double: out = Value(c.toDouble()); return true;
    case QCborValue::String: out = Value(c.toString()); return true;
    case QCborValue::Array: {
      Value::List l;
      const QCborArray a = c.toArray();
      l.reserve(std::size_t(a.size()));
      for (const QCborValue& e : a) {
        Value v;
        if (!decValue(e, v, depth + 1)) return false;
        l.push_back(std::move(v));
      }
      out = Value(std::move(l));
      return true;
    }
    case QCborValue::Map: {
      Value m = Value::map();
      const QCborMap src = c.toMap();
      for (auto it = src.constBegin(); it != src.constEnd(); ++it) {
        Value k, v;
        if (!(it.key().isInteger() || it.key().isString())) return false;
        if (!decValue(it.key(), k, depth + 1) || !decValue(it.value(), v, depth + 1)) return false;
        if (m.contains(k)) return false;
        m.insert(k, std::move(v));
      }
      out = std::move(m);
      return true;
    }
    case QCborValue::Tag: return decArray(c, out);
    default: return false;
  }
}

bool dec(const QCborValue& c, Value& out) { return decValue(c, out, 0); }
bool dec(const QCborValue& c, int& out) {
  if (!c.isInteger()) return false;
  const qint64 v = c.toInteger();
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}
bool dec(const QCborValue& c, QString& out) {
  if (!c.isString()) return false;
  out = c.toString();
  return true;
}
bool dec(const QCborValue& c, QStringList& out) {
  if (!c.isArray()) return false;
  out.clear();
  for (const QCborValue& e : c.toArray()) {
    if (!e.isString()) return false;
    out << e.toString();
  }
  return true;
}
bool dec(const QCborValue& c, std::vector<double>& out) {
  if (!c.isArray()) return false;
  out.clear();
  for (const QCborValue& e : c.toArray()) {
    if (!e.isDouble() && !e.isInteger()) return false;
    out.push_back(e.isDouble() ? e.toDouble() : double(e.toInteger()));
  }
  return true;
}
bool dec(const QCborValue& c, std::array<int, 2>& out) {
  if (!c.isArray() || c.toArray().size() != 2) return false;
  return dec(c.toArray()[0], out[0]) && dec(c.toArray()[1], out[1]);
}
bool dec(const QCborValue& c, std::vector<CellRef>& out) {
  if (!c.isArray()) return false;
  out.clear();
  for (const QCborValue& e : c.toArray()) {
    CellRef r;
    if (!dec(e, r)) return false;
    out.push_back(r);
  }
  return true;
}
bool dec(const QCborValue& c, Rows& out) {
  out.clear();
  if (c.isArray()) {  // ragged rows
    for (const QCborValue& e : c.toArray()) {
      std::vector<double> r;
      if (!dec(e, r)) return false;
      out.push_back(std::move(r));
    }
    return true;
  }
  Value v;
  if (!decArray(c, v) || v.kind() != Value::Kind::Float64Array) return false;
  const Value::F64& a = v.asF64();
  if (a.shape.size() != 2) return false;
  const std::size_t rows = std::size_t(a.shape[0]), cols = std::size_t(a.shape[1]);
  out.assign(rows, std::vector<double>(cols));
  for (std::size_t r = 0; r < rows; ++r)
    std::memcpy(out[r].data(), a.data.data() + r * cols, cols * sizeof(double));
  return true;
}
template <typename T>
bool dec(const QCborValue& c, KeyMap<T>& out) {
  if (!c.isMap()) return false;
  out.clear();
  const QCborMap m = c.toMap();
  for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
    int key;
    if (!dec(it.key(), key) || out.contains(key)) return false;
    T v;
    if (!dec(it.value(), v)) return false;
    out.insert(key, std::move(v));
  }
  return true;
}

// One list of every field by name and member, used by both directions.
template <typename Visitor>
void eachField(Visitor&& f) {
#define VELMORA_FIELD(name) f(#name, &Control_DataBase::name)
  VELMORA_FIELD(control_version);
  VELMORA_FIELD(control_name);
  VELMORA_FIELD(control_sub_name);
  VELMORA_FIELD(control_number);
  VELMORA_FIELD(control_analysis_flag);
  VELMORA_FIELD(control_group_idx);
  VELMORA_FIELD(control_run_state);
  VELMORA_FIELD(control_init_name);
  VELMORA_FIELD(control_post_ana_flag);
  VELMORA_FIELD(control_mdl_result);
  VELMORA_FIELD(control_mdl_result_add);
  VELMORA_FIELD(control_pnc);
  VELMORA_FIELD(control_raw_data);
  VELMORA_FIELD(control_raw_missing);
  VELMORA_FIELD(control_mdl_all_result);
  VELMORA_FIELD(control_Basic_data);
  VELMORA_FIELD(control_Construct_data);
  VELMORA_FIELD(control_Additional_Construct_data);
  VELMORA_FIELD(control_Additional_Higher_Construct_data);
  VELMORA_FIELD(control_Indicator_data);
  VELMORA_FIELD(control_Path_data);
  VELMORA_FIELD(control_Estimation_data);
  VELMORA_FIELD(control_Higher_Construct_data);
  VELMORA_FIELD(control_Factor_data);
  VELMORA_FIELD(control_Interaction_data);
  VELMORA_FIELD(control_Ravod_data);
  VELMORA_FIELD(control_W_data);
  VELMORA_FIELD(control_status_data);
  VELMORA_FIELD(control_run_output0);
  VELMORA_FIELD(control_run_output1);
  VELMORA_FIELD(control_run_output2);
  VELMORA_FIELD(control_run_output0_size);
  VELMORA_FIELD(control_run_output1_size);
  VELMORA_FIELD(control_run_output2_size);
  VELMORA_FIELD(control_run_model);
  VELMORA_FIELD(control_run_output_var);
  VELMORA_FIELD(control_run_input_add1);
  VELMORA_FIELD(control_run_input_add2);
  VELMORA_FIELD(control_result_model_comparison);
  VELMORA_FIELD(control_result_model_comparison_row);
  VELMORA_FIELD(control_result_id_effect);
  VELMORA_FIELD(control_result_id_effect_row);
  VELMORA_FIELD(control_result_id_effect_div);
  VELMORA_FIELD(control_result_md_effect);
  VELMORA_FIELD(control_result_md_effect_row);
  VELMORA_FIELD(control_result_md_effect_div);
  VELMORA_FIELD(control_result_post_add);
  VELMORA_FIELD(control_flag_add);
  VELMORA_FIELD(control_dict_add);
  VELMORA_FIELD(control_list_add);
  VELMORA_FIELD(control_result_add);
#undef VELMORA_FIELD
}

QByteArray sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace

namespace {

// The payload on its way to the file: counted and hashed as it passes, in
// pieces of a fixed size, so that the header can be written after it without
// the payload ever being whole in memory.
class PayloadSink : public QIODevice {
 public:
  explicit PayloadSink(QIODevice* target) : target_(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  ~PayloadSink() override { close(); }

  // False when the target refused a write; the hash then means nothing.
  bool finish() {
    pass();
    return ok_;
  }
  quint64 length() const { return length_; }
  QByteArray hash() const { return hash_.result(); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (!ok_) return -1;
    if (size >= PieceBytes) {  // a stored array: straight through, without a copy
      pass();
      forward(data, size);
    } else {
      piece_.append(data, int(size));
      if (piece_.size() >= PieceBytes) pass();
    }
    return ok_ ? size : -1;
  }

 private:
  static constexpr int PieceBytes = 1 << 16;
  void pass() {
    if (piece_.isEmpty()) return;
    forward(piece_.constData(), piece_.size());
    piece_.clear();
  }
  void forward(const char* data, qint64 size) {
    // The hash takes int-sized pieces.
    for (qint64 done = 0; done < size;) {
      const int n = int(std::min<qint64>(size - done, 1 << 30));
      hash_.addData(data + done, n);
      done += n;
    }
    length_ += quint64(size);
    if (ok_ && target_ && target_->write(data, size) != size) ok_ = false;
  }

  QIODevice* target_;
  QByteArray piece_;
  QCryptographicHash hash_{QCryptographicHash::Sha256};
  quint64 length_ = 0;
  bool ok_ = true;
};

// The run outputs: the bulk of a large store.
template <typename Member>
bool isRunOutput(Member m) {
  if constexpr (std::is_same_v<Member, KeyMap<Value> Control_DataBase::*>)
    return m == &Control_DataBase::control_run_output0 || m == &Control_DataBase::control_run_output1 ||
           m == &Control_DataBase::control_run_output2;
  return false;
}

// The CBOR payload of the store, written into the device as it is made; the
// run outputs are taken from `outputs`.
void writePayload(const Control_DataBase& store, const Control_DataBase& outputs, QIODevice* device) {
  int fields = 0;
  eachField([&](const char*, auto) { ++fields; });
  QCborStreamWriter w(device);
  w.startMap(quint64(fields));
  eachField([&](const char* name, auto member) {
    w.append(QLatin1String(name));
    put(w, (isRunOutput(member) ? outputs : store).*member);
  });
  w.endMap();
}
void writePayload(const Control_DataBase& store, QIODevice* device) { writePayload(store, store, device); }

QByteArray header(quint64 length, const QByteArray& hash) {
  QByteArray out = Magic;
  char word[8];
  qToBigEndian(quint32(FormatVersion), word);
  out.append(word, 4);
  qToBigEndian(length, word);
  out.append(word, 8);
  out.append(hash.isEmpty() ? QByteArray(32, '\0') : hash);
  return out;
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
  const QByteArray payload = encodePayload(store);
  return header(quint64(payload.size()), sha256(payload)) + payload;
}

QByteArray digest(const Control_DataBase& store) {
  PayloadSink sink(nullptr);
  writePayload(store, &sink);
  sink.finish();
  return sink.hash();
}

QByteArray digestChanged(const Control_DataBase& store, const std::function<void(Control_DataBase&)>& change) {
  Control_DataBase copy;
  eachField([&](const char*, auto member) {
    if (!isRunOutput(member)) copy.*member = store.*member;
  });
  change(copy);
  PayloadSink sink(nullptr);
  writePayload(copy, store, &sink);
  sink.finish();
  return sink.hash();
}

namespace {

ReadResult decodeChecked(const QByteArray& bytes) {
  ReadResult r;
  if (bytes.size() < HeaderSize || !bytes.startsWith(Magic)) return r;
  const quint32 version = qFromBigEndian<quint32>(bytes.constData() + 16);
  const quint64 length = qFromBigEndian<quint64>(bytes.constData() + 20);
  r.formatVersion = int(std::min<quint32>(version, quint32(std::numeric_limits<int>::max())));
  const QByteArray payload = bytes.mid(HeaderSize);
  if (length != quint64(payload.size()) || bytes.mid(28, 32) != sha256(payload)) return r;

  extentLimit = payload.size();
  QCborParserError error;
  const QCborValue top = QCborValue::fromCbor(payload, &error);
  if (error.error != QCborError::NoError || !top.isMap()) return r;
  const QCborMap fields = top.toMap();

  const QCborValue versionField = fields.value(QStringLiteral("control_version"));
  if (versionField.isString()) r.versionText = versionField.toString();
  if (version != quint32(FormatVersion)) {
    r.status = ReadStatus::OtherVersion;
    return r;
  }

  bool ok = true;
  eachField([&](const char* name, auto member) {
    const QString key = QString::fromLatin1(name);
    if (!ok || !fields.contains(key)) return;
    r.presentFields.insert(key);
    ok = dec(fields.value(key), r.store.*member);
  });
  if (!ok) {
    r.store = Control_DataBase();
    r.presentFields.clear();
    return r;
  }
  // Files written before runs kept their model.
  if (!r.presentFields.contains(QStringLiteral("control_run_model"))) deriveRunModels(r.store);
  r.status = ReadStatus::Ok;
  return r;
}

}  // namespace

ReadResult decodeFile(const QByteArray& bytes) {
  // A shape that passed every check may still ask for more memory than this
  // machine has: that file is damaged too, never a crash.
  try {
    return decodeChecked(bytes);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return {};
}

ReadResult readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  try {
    return decodeFile(f.readAll());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

namespace {
const QString NotEnoughMemoryToSave =
    QStringLiteral("There is not enough memory to save the project; the file on disk was left as it was.");
}  // namespace

bool writeFile(const QString& path, const Control_DataBase& store, QString* error) {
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
  const QByteArray placeholder = header(0, {});
  try {
    if (f.write(placeholder) != placeholder.size()) return fail(reason());
    PayloadSink sink(&f);
    writePayload(store, &sink);
    if (!sink.finish()) return fail(reason());
    const QByteArray head = header(sink.length(), sink.hash());
    if (!f.seek(0) || f.write(head) != head.size() || !f.flush()) return fail(reason());
  } catch (const std::bad_alloc&) {
    return fail(NotEnoughMemoryToSave);
  }
  if (!f.commit()) {
    if (error) *error = reason();
    return false;
  }
  return true;
}

}  // namespace ProjectFile
