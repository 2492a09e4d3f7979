#include "ProjectFile.h"

#include "CborSource.h"
#include "RunSnapshot.h"
#include "StoreFields.h"
#include "StoredSampleForm.h"
#include "import_limits.h"

#include <QBuffer>
#include <QCborStreamWriter>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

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

// Set while a state digest is made: a typed array of this many bytes or more
// (stored samples, run tables of many rows) enters the digest by its shape
// and a fixed number of its elements, not by all of its bytes, so that the
// digest of a project of gigabytes costs a moment. What the user edits is
// never such an array, and a run that replaces one changes its report too.
thread_local bool fingerprintBulk = false;
constexpr std::size_t BulkBytes = std::size_t(1) << 20;
constexpr std::size_t FingerprintElements = 4096;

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
  if (fingerprintBulk && data.size() * sizeof(T) >= BulkBytes) {
    std::vector<T> some;
    some.reserve(FingerprintElements + 1);
    for (std::size_t k = 0; k < FingerprintElements; ++k) some.push_back(data[k * (data.size() - 1) / (FingerprintElements - 1)]);
    some.push_back(T(data.size()));
    w.appendByteString(reinterpret_cast<const char*>(some.data()), qsizetype(some.size() * sizeof(T)));
    w.endArray();
    return;
  }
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
// Straight from the file, one item at a time: nothing is held twice, and no
// length or count is believed before the bytes left in the payload could
// hold it. Each decoder returns false on a value of the wrong shape, and on
// one whose memory the payload's budget (CborSource::budget) cannot pay.

using Head = CborSource::Head;
enum Major { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

// Whether `bytes` is well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool validUtf8(const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const std::size_t n = std::size_t(bytes.size());
  for (std::size_t i = 0; i < n;) {
    const unsigned c = s[i];
    int more;
    unsigned low = 0x80, high = 0xBF;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else return false;
    if (n - i - 1 < std::size_t(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const unsigned d = s[i + std::size_t(k)];
      if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) return false;
    }
    i += std::size_t(more) + 1;
  }
  return true;
}

// What the values read cost in memory, paid from the budget before they are
// made. A stored array costs its bytes; the long lists of fixed-size items
// the store keeps (missing cells, the data's rows) are bounded by the bytes
// that stand for them and are not paid for.
constexpr quint64 HeapHeader = 16;  // the allocator's own, per block
// An entry of a map: its key and value in a vector that grows by doubling, and its index node.
constexpr quint64 MapEntryBytes = 2 * sizeof(Value::Entry) + 48;
// A text: its UTF-8 bytes on the way, then its characters.
constexpr quint64 textBytes(quint64 utf8) { return 3 * utf8; }
constexpr quint64 TextBytes = sizeof(QString) + HeapHeader;

// Room for the items of a list whose head was read, as many as the bytes left
// could hold at `leastBytes` each, paid for before it is taken.
template <typename V>
bool reserveFor(CborSource& in, const Head& h, V& v, quint64 leastBytes) {
  if (h.open()) return true;
  const std::size_t n = std::size_t(std::min<quint64>(h.arg, in.left() / leastBytes));
  if (!in.budget().take(quint64(n) * sizeof(typename V::value_type))) return false;
  v.reserve(n);
  return true;
}
// Room for one more item: a full vector grows, and its growth is paid for.
template <typename V>
bool roomForOne(CborSource& in, V& v) {
  if (v.size() < v.capacity()) return true;
  const std::size_t grown = std::max<std::size_t>(8, v.capacity() * 2);
  if (!in.budget().take(quint64(grown) * sizeof(typename V::value_type) + HeapHeader)) return false;
  v.reserve(grown);
  return true;
}

// A text string whose head was read.
bool textAfter(CborSource& in, const Head& h, QString& out) {
  if (h.major != Text || !in.budget().take(TextBytes)) return false;
  QByteArray bytes;
  auto take = [&](quint64 n) {
    // A QString holds fewer characters than a QByteArray holds bytes.
    if (n > in.left() || n > quint64(std::numeric_limits<int>::max() / 2) - quint64(bytes.size())) return false;
    if (!in.budget().take(textBytes(n))) return false;
    const int at = bytes.size();
    bytes.resize(at + int(n));
    return in.bytes(bytes.data() + at, n);
  };
  if (!h.open()) {
    if (!take(h.arg)) return false;
  } else {
    for (;;) {  // definite chunks up to the break
      Head c;
      if (!in.head(c)) return false;
      if (c.isBreak()) break;
      if (c.major != Text || c.open() || !take(c.arg)) return false;
    }
  }
  if (!validUtf8(bytes)) return false;
  out = QString::fromUtf8(bytes);
  return true;
}

bool isNumberHead(const Head& h) { return h.major == Unsigned || h.major == Negative || (h.major == Simple && h.minor >= 25 && h.minor <= 27); }

// A number: integers past 64 bits read as doubles, floats of every width as doubles.
bool numberAfter(const Head& h, Value& out) {
  if (h.major == Unsigned) {
    out = h.arg <= quint64(std::numeric_limits<qint64>::max()) ? Value(std::int64_t(h.arg)) : Value(double(h.arg));
    return true;
  }
  if (h.major == Negative) {
    out = h.arg <= quint64(std::numeric_limits<qint64>::max()) ? Value(std::int64_t(-1) - std::int64_t(h.arg))
                                                               : Value(-1.0 - double(h.arg));
    return true;
  }
  if (h.major != Simple) return false;
  if (h.minor == 25) {
    const int exponent = int(h.arg >> 10) & 0x1f, fraction = int(h.arg & 0x3ff);
    const double magnitude = exponent == 0    ? std::ldexp(fraction, -24)
                             : exponent != 31 ? std::ldexp(fraction + 1024, exponent - 25)
                             : fraction == 0  ? std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::quiet_NaN();
    out = Value(h.arg & 0x8000 ? -magnitude : magnitude);
    return true;
  }
  if (h.minor == 26) {
    const quint32 bits = quint32(h.arg);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out = Value(double(f));
    return true;
  }
  if (h.minor == 27) {
    double d;
    std::memcpy(&d, &h.arg, sizeof d);
    out = Value(d);
    return true;
  }
  return false;
}

bool isInteger(const Head& h) {
  return (h.major == Unsigned || h.major == Negative) && h.arg <= quint64(std::numeric_limits<qint64>::max());
}
qint64 integerOf(const Head& h) { return h.major == Unsigned ? qint64(h.arg) : qint64(-1) - qint64(h.arg); }

// The items of an array or map whose head was read, each head read here and
// handed to `one` (a map's key head: `one` reads its value too). A count is
// believed only as far as the bytes left could hold it.
template <typename One>
bool eachItem(CborSource& in, const Head& h, One one) {
  if (h.open()) {
    for (;;) {
      Head next;
      if (!in.head(next)) return false;
      if (next.isBreak()) return true;
      if (!one(next)) return false;
    }
  }
  if (h.arg > in.left()) return false;
  for (quint64 i = 0; i < h.arg; ++i) {
    Head next;
    if (!in.head(next) || next.isBreak() || !one(next)) return false;
  }
  return true;
}

// One well-formed item of any kind, passed over.
bool skipAfter(CborSource& in, const Head& h, int depth) {
  if (depth > MaxDepth) return false;
  switch (h.major) {
    case Unsigned:
    case Negative: return true;
    case Bytes:
    case Text:
      if (!h.open()) return in.skip(h.arg);
      for (;;) {
        Head c;
        if (!in.head(c)) return false;
        if (c.isBreak()) return true;
        if (c.major != h.major || c.open() || !in.skip(c.arg)) return false;
      }
    case Array: return eachItem(in, h, [&](const Head& e) { return skipAfter(in, e, depth + 1); });
    case Map:
      return eachItem(in, h, [&](const Head& k) {
        Head v;
        return skipAfter(in, k, depth + 1) && in.head(v) && !v.isBreak() && skipAfter(in, v, depth + 1);
      });
    case Tag: {
      Head inner;
      return in.head(inner) && !inner.isBreak() && skipAfter(in, inner, depth + 1);
    }
    default: return h.minor <= 27;  // a simple value or a float; the break only ends an open item
  }
}

// A multi-dimensional array whose tag head was read.
bool arrayAfter(CborSource& in, const Head& h, Value& out) {
  if (h.major != Tag || h.arg != TagMultiDim) return false;
  Head body, dims;
  if (!in.head(body) || body.major != Array || body.open() || body.arg != 2) return false;
  if (!in.head(dims) || dims.major != Array) return false;
  std::vector<std::int64_t> shape;
  if (!reserveFor(in, dims, shape, 1)) return false;
  if (!eachItem(in, dims, [&](const Head& d) {
        if (!isInteger(d) || !roomForOne(in, shape)) return false;
        shape.push_back(integerOf(d));
        return true;
      }))
    return false;
  // Earlier files wrote "no stored samples" without dimensions; it reads as the empty array it meant.
  if (shape.empty()) shape.push_back(0);
  // The typed array: its element type, then its bytes straight into the elements.
  Head t;
  if (!in.head(t) || t.major != Tag) return false;
  Head b;
  if (!in.head(b) || b.major != Bytes || b.open()) return false;
  auto finish = [&](auto tag) -> bool {
    using T = decltype(tag);
    if (b.arg > in.left() || b.arg % sizeof(T) != 0) return false;
    const std::size_t n = std::size_t(b.arg / sizeof(T));
    std::uint64_t product = 1;
    for (std::int64_t d : shape) {
      if (d < 0 || d > std::int64_t(1) << 40 || d > extentLimit) return false;
      if (d != 0 && product > (std::uint64_t(1) << 62) / std::uint64_t(d)) return false;
      product *= std::uint64_t(d);
    }
    if (product != n || !in.budget().take(b.arg)) return false;
    NumArray<T> a;
    a.shape = std::move(shape);
    a.data.resize(n);
    if (!in.bytes(reinterpret_cast<char*>(a.data.data()), b.arg)) return false;
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    for (T& x : a.data) x = qFromLittleEndian(x);
#endif
    out = Value(std::move(a));
    return true;
  };
  if (t.arg == TagF32) return finish(float());
  if (t.arg == TagF64) return finish(double());
  return false;
}

bool valueAfter(CborSource& in, const Head& h, Value& out, int depth) {
  if (depth > MaxDepth) return false;
  switch (h.major) {
    case Unsigned:
    case Negative: return numberAfter(h, out);
    case Text: {
      QString s;
      if (!textAfter(in, h, s)) return false;
      out = Value(s);
      return true;
    }
    case Array: {
      Value::List l;
      if (!reserveFor(in, h, l, 1)) return false;
      if (!eachItem(in, h, [&](const Head& e) {
            Value v;
            if (!roomForOne(in, l) || !valueAfter(in, e, v, depth + 1)) return false;
            l.push_back(std::move(v));
            return true;
          }))
        return false;
      out = Value(std::move(l));
      return true;
    }
    case Map: {
      Value m = Value::map();
      if (!eachItem(in, h, [&](const Head& kh) {
            Value k, v;
            Head vh;
            if (!(isInteger(kh) || kh.major == Text) || !in.budget().take(MapEntryBytes)) return false;
            if (!valueAfter(in, kh, k, depth + 1) || !in.head(vh) || vh.isBreak() || !valueAfter(in, vh, v, depth + 1))
              return false;
            if (m.contains(k)) return false;
            m.insert(k, std::move(v));
            return true;
          }))
        return false;
      out = std::move(m);
      return true;
    }
    case Tag: return arrayAfter(in, h, out);
    case Simple:
      if (h.minor == 22) {  // null
        out = Value();
        return true;
      }
      return numberAfter(h, out);
    default: return false;
  }
}

// The typed fields: each reads one item, its head included.
bool dec(CborSource& in, Value& out) {
  Head h;
  return in.head(h) && !h.isBreak() && valueAfter(in, h, out, 0);
}
bool intAfter(const Head& h, int& out) {
  if (!isInteger(h)) return false;
  const qint64 v = integerOf(h);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}
bool dec(CborSource& in, int& out) {
  Head h;
  return in.head(h) && intAfter(h, out);
}
bool dec(CborSource& in, QString& out) {
  Head h;
  return in.head(h) && textAfter(in, h, out);
}
bool dec(CborSource& in, QStringList& out) {
  Head h;
  if (!in.head(h) || h.major != Array) return false;
  out.clear();
  return eachItem(in, h, [&](const Head& e) {
    QString s;
    if (!in.budget().take(2 * sizeof(QString)) || !textAfter(in, e, s)) return false;
    out << s;
    return true;
  });
}
bool numbersAfter(CborSource& in, const Head& h, std::vector<double>& out) {
  if (h.major != Array) return false;
  out.clear();
  if (!reserveFor(in, h, out, 1)) return false;
  return eachItem(in, h, [&](const Head& e) {
    Value v;
    if (!isNumberHead(e) || !numberAfter(e, v) || !roomForOne(in, out)) return false;
    out.push_back(v.toDouble());
    return true;
  });
}
bool dec(CborSource& in, std::vector<double>& out) {
  Head h;
  return in.head(h) && numbersAfter(in, h, out);
}
bool pairAfter(CborSource& in, const Head& h, std::array<int, 2>& out) {
  if (h.major != Array || h.open() || h.arg != 2) return false;
  Head a, b;
  return in.head(a) && intAfter(a, out[0]) && in.head(b) && intAfter(b, out[1]);
}
bool dec(CborSource& in, std::array<int, 2>& out) {
  Head h;
  return in.head(h) && pairAfter(in, h, out);
}
bool dec(CborSource& in, std::vector<CellRef>& out) {
  Head h;
  if (!in.head(h) || h.major != Array) return false;
  out.clear();
  // Not paid for: a cell's 8 bytes stand on at least 3 of the file's.
  if (!h.open()) out.reserve(std::size_t(std::min<quint64>(h.arg, in.left() / 3)));
  return eachItem(in, h, [&](const Head& e) {
    CellRef r;
    if (!pairAfter(in, e, r)) return false;
    out.push_back(r);
    return true;
  });
}
bool dec(CborSource& in, Rows& out) {
  out.clear();
  Head h;
  if (!in.head(h)) return false;
  if (h.major == Array) {  // ragged rows
    if (!reserveFor(in, h, out, 1)) return false;
    return eachItem(in, h, [&](const Head& e) {
      std::vector<double> r;
      if (!roomForOne(in, out) || !numbersAfter(in, e, r)) return false;
      out.push_back(std::move(r));
      return true;
    });
  }
  Value v;
  if (!arrayAfter(in, h, v) || v.kind() != Value::Kind::Float64Array) return false;
  const Value::F64& a = v.asF64();
  if (a.shape.size() != 2) return false;
  const std::size_t rows = std::size_t(a.shape[0]), cols = std::size_t(a.shape[1]);
  // Rows of no column would each take a row's memory for none of the file's bytes; import makes none.
  if (rows > 0 && cols == 0) return false;
  // The models name the table's columns: a large table makes large records.
  in.budget().allowForTable(quint64(a.data.size()) * sizeof(double));
  out.assign(rows, std::vector<double>(cols));
  for (std::size_t r = 0; r < rows; ++r)
    std::memcpy(out[r].data(), a.data.data() + r * cols, cols * sizeof(double));
  return true;
}
template <typename T>
bool dec(CborSource& in, KeyMap<T>& out) {
  Head h;
  if (!in.head(h) || h.major != Map) return false;
  out.clear();
  std::unordered_set<int> keys;
  return eachItem(in, h, [&](const Head& kh) {
    int key;
    if (!intAfter(kh, key) || !in.budget().take(MapEntryBytes + sizeof(T)) || !keys.insert(key).second) return false;
    T v;
    if (!dec(in, v)) return false;
    out.appendNew(key, std::move(v));
    return true;
  });
}

// Every field by name and member, in file order, for both directions.
template <typename Visitor>
void eachField(Visitor&& f) {
  eachStoreField([&](const char* name, auto member, auto, unsigned) { f(name, member); });
}


}  // namespace

namespace {

// The payload on its way to the file: counted and hashed as it passes, in
// pieces of a fixed size, so that the header can be written after it without
// the payload ever being whole in memory.
class PayloadSink : public QIODevice {
 public:
  explicit PayloadSink(QIODevice* target, bool hashed = true, std::atomic<quint64>* progress = nullptr)
      : target_(target), hashed_(hashed), progress_(progress) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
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
    for (qint64 done = 0; hashed_ && done < size;) {
      const int n = int(std::min<qint64>(size - done, 1 << 30));
      hash_.addData(data + done, n);
      done += n;
    }
    // The target takes a stored array in pieces, so that the count of the
    // bytes written moves while it passes.
    for (qint64 done = 0; target_ && ok_ && done < size;) {
      const qint64 n = std::min<qint64>(size - done, qint64(64) << 20);
      if (target_->write(data + done, n) != n) ok_ = false;
      done += n;
      if (progress_) progress_->fetch_add(quint64(n), std::memory_order_relaxed);
    }
    length_ += quint64(size);
  }

  QIODevice* target_;
  bool hashed_;
  std::atomic<quint64>* progress_;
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

// The etc lists with every stored-sample copy that can be rebuilt written as
// its rule; `rules` counts the rules written. The bytes a rule leaves out
// count into `progress` as if written: a save's progress is measured against
// the whole arrays, and so reaches its end.
void putEtcLists(QCborStreamWriter& w, const Control_DataBase& store, const KeyMap<Value>& lists, int& rules,
                 std::atomic<quint64>* progress) {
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
      put(w, rule ? *rule : list[e]);
      if (rule && progress) progress->fetch_add(encodedBytes(list[e]) - encodedBytes(*rule), std::memory_order_relaxed);
    }
    w.endArray();
  }
  w.endMap();
}

// The CBOR payload of the store, written into the device as it is made; the
// run outputs are taken from `outputs`. With `rules` the stored samples take
// their smaller form where they can, and `rules` counts its rules.
void writePayload(const Control_DataBase& store, const Control_DataBase& outputs, QIODevice* device,
                  int* rules = nullptr, std::atomic<quint64>* progress = nullptr) {
  int fields = 0;
  eachField([&](const char*, auto) { ++fields; });
  QCborStreamWriter w(device);
  w.startMap(quint64(fields));
  eachField([&](const char* name, auto member) {
    w.append(QLatin1String(name));
    if constexpr (std::is_same_v<decltype(member), KeyMap<Value> Control_DataBase::*>)
      if (rules && member == &Control_DataBase::control_run_output2) {
        putEtcLists(w, store, outputs.control_run_output2, *rules, progress);
        return;
      }
    put(w, (isRunOutput(member) ? outputs : store).*member);
  });
  w.endMap();
}
void writePayload(const Control_DataBase& store, QIODevice* device, int* rules = nullptr,
                  std::atomic<quint64>* progress = nullptr) {
  writePayload(store, store, device, rules, progress);
}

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

QByteArray header(quint64 length, const QByteArray& hash, int version = FormatVersion) {
  QByteArray out = Magic;
  char word[8];
  qToBigEndian(quint32(version), word);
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
  QByteArray payload;
  QBuffer buffer(&payload);
  buffer.open(QIODevice::WriteOnly);
  int rules = 0;
  writePayload(store, &buffer, &rules);
  return header(quint64(payload.size()), QCryptographicHash::hash(payload, QCryptographicHash::Sha256),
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
  fingerprintBulk = true;
  writePayload(copy, store, &sink);
  fingerprintBulk = false;
  sink.finish();
  return sink.hash();
}

namespace {

// The payload's top map, field by field into the store. A file of another
// format is only walked through, for its version text.
bool readPayload(CborSource& in, bool currentFormat, ReadResult& r) {
  Head top;
  if (!in.head(top) || top.major != Map) return false;
  auto skipValue = [&] {
    Head v;
    return in.head(v) && !v.isBreak() && skipAfter(in, v, 1);
  };
  const bool ok = eachItem(in, top, [&](const Head& kh) {
    if (kh.major != Text) return skipAfter(in, kh, 1) && skipValue();
    QString key;
    if (!textAfter(in, kh, key)) return false;
    if (!currentFormat) {
      Head v;
      if (!in.head(v) || v.isBreak()) return false;
      if (key != QLatin1String("control_version") || v.major != Text) return skipAfter(in, v, 1);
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
  if (size < HeaderSize || device.read(head, HeaderSize) != HeaderSize || QByteArray(head, 16) != Magic) return r;
  const quint32 version = qFromBigEndian<quint32>(head + 16);
  const quint64 length = qFromBigEndian<quint64>(head + 20);
  const QByteArray storedHash(head + 28, 32);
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
  extentLimit = std::int64_t(length);
  if (memoryBytes >= 0) in.budget().limitMemory(quint64(memoryBytes));
  bool noMemory = false;
  try {
    const bool read = readPayload(in, readableFormat(version), r);
    r.memoryCounted = in.budget().taken();
    if (read && in.left() == 0 && in.hash() == storedHash &&
        (r.status != ReadStatus::Ok || rebuildStoredSamples(r.store, version)))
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
  const QByteArray placeholder = header(0, {});
  const auto started = std::chrono::steady_clock::now();
  quint64 written = 0;
  try {
    if (f.write(placeholder) != placeholder.size()) return fail(reason());
    PayloadSink sink(&f, true, progress);
    int rules = 0;
    writePayload(store, &sink, &rules, progress);
    if (!sink.finish()) return fail(reason());
    const QByteArray head = header(sink.length(), sink.hash(), formatWritten(rules));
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
