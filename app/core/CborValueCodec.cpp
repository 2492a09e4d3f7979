#include "CborValueCodec.h"

#include "data_matrix_builder.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace CborValueCodec {
namespace {

constexpr int MaxDepth = 200;
constexpr quint64 TagMultiDim = 40, TagU16 = 69, TagI32 = 78, TagF32 = 85, TagF64 = 86;

thread_local std::int64_t extentLimit = 0;

const char* const DrawsGroupRowsKey = "group_rows";
const char* const DrawsSamplesKey = "samples";
const char* const DrawsRowsKey = "rows";

thread_local bool fingerprintBulk = false;
constexpr std::size_t BulkBytes = std::size_t(1) << 20;
constexpr std::size_t FingerprintElements = 4096;

void putTypedHead(QCborStreamWriter& w, const std::vector<std::int64_t>& shape, quint64 tag) {
  w.append(QCborTag(TagMultiDim));
  w.startArray(2);
  w.startArray(quint64(shape.size()));
  for (std::int64_t d : shape) w.append(qint64(d));
  w.endArray();
  w.append(QCborTag(tag));
}

// What a digest takes of a bulk array of `n` elements, `at(k)` the k-th.
template <typename T, typename At>
void putFingerprint(QCborStreamWriter& w, std::size_t n, At at) {
  std::vector<T> some;
  some.reserve(FingerprintElements + 1);
  for (std::size_t k = 0; k < FingerprintElements; ++k) some.push_back(at(k * (n - 1) / (FingerprintElements - 1)));
  some.push_back(T(n));
  w.appendByteString(reinterpret_cast<const char*>(some.data()), qsizetype(some.size() * sizeof(T)));
  w.endArray();
}

template <typename T>
void putTyped(QCborStreamWriter& w, const std::vector<std::int64_t>& shape, const std::vector<T>& data, quint64 tag) {
  putTypedHead(w, shape, tag);
  if (fingerprintBulk && data.size() * sizeof(T) >= BulkBytes) {
    putFingerprint<T>(w, data.size(), [&](std::size_t k) { return data[k]; });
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


}  // namespace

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
void put(QCborStreamWriter& w, const SampleDraws& d) {
  w.startMap(3);
  w.append(QLatin1String(DrawsGroupRowsKey));
  w.startArray(quint64(d.groupRows.size()));
  for (std::int64_t g : d.groupRows) w.append(qint64(g));
  w.endArray();
  w.append(QLatin1String(DrawsSamplesKey));
  w.append(qint64(d.samples));
  w.append(QLatin1String(DrawsRowsKey));
  if (d.narrowPositions()) {
    // Most frames' groups fit two bytes a position: half the file's draws.
    const std::vector<std::uint16_t> narrow(d.rows.begin(), d.rows.end());
    putTyped(w, {d.samples, d.sampleRows()}, narrow, TagU16);
  } else {
    putTyped(w, {d.samples, d.sampleRows()}, d.rows, TagI32);
  }
  w.endMap();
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
void put(QCborStreamWriter& w, const DataMatrix& table) {
  // Row after row, as one float64 array; a table of no rows as [0, 0], the shape empty row lists had.
  const std::int64_t rows = table.rows(), cols = rows == 0 ? 0 : table.cols();
  if (fingerprintBulk && std::size_t(table.count()) * sizeof(double) >= BulkBytes) {
    // The elements the digest takes, read where the row-after-row copy would hold them.
    putTypedHead(w, {rows, cols}, TagF64);
    putFingerprint<double>(w, std::size_t(table.count()), [&](std::size_t k) {
      return table.at(std::int64_t(k) / cols, std::int64_t(k) % cols);
    });
    return;
  }
  putTyped<double>(w, {rows, cols}, rows == 0 ? std::vector<double>() : table.rowMajor(), TagF64);
}

void setFingerprintBulk(bool on) { fingerprintBulk = on; }
void setExtentLimit(std::int64_t bytes) { extentLimit = bytes; }

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// A multi-dimensional array whose tag head was read: its shape and element
// type checked against the bytes left, its bytes read straight into the
// elements that `place(tag, shape, count, into)` makes room for (false refuses).
template <typename Place>
bool typedArrayAfter(CborSource& in, const Head& h, Place&& place) {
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
  Head t;
  if (!in.head(t) || t.major != Tag) return false;
  Head b;
  if (!in.head(b) || b.major != Bytes || b.open()) return false;
  const std::size_t size = t.arg == TagF32 ? sizeof(float) : t.arg == TagF64 ? sizeof(double)
                          : t.arg == TagI32 ? sizeof(std::int32_t) : t.arg == TagU16 ? sizeof(std::uint16_t) : 0;
  if (size == 0 || b.arg > in.left() || b.arg % size != 0) return false;
  const std::size_t n = std::size_t(b.arg / size);
  std::uint64_t product = 1;
  for (std::int64_t d : shape) {
    if (d < 0 || d > std::int64_t(1) << 40 || d > extentLimit) return false;
    if (d != 0 && product > (std::uint64_t(1) << 62) / std::uint64_t(d)) return false;
    product *= std::uint64_t(d);
  }
  if (product != n || !in.budget().take(b.arg)) return false;
  char* into = nullptr;
  if (!place(t.arg, std::move(shape), n, into) || !in.bytes(into, b.arg)) return false;
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
  for (std::size_t k = 0; k < n; ++k) std::reverse(into + k * size, into + (k + 1) * size);
#endif
  return true;
}

// A multi-dimensional array whose tag head was read, as a value.
bool arrayAfter(CborSource& in, const Head& h, Value& out) {
  NumArray<float> f32;
  NumArray<double> f64;
  quint64 tag = 0;
  const bool read = typedArrayAfter(in, h, [&](quint64 t, std::vector<std::int64_t>&& shape, std::size_t n, char*& into) {
    tag = t;
    if (t == TagI32 || t == TagU16) return false;  // no value of the project is a whole-number array but the draws, read apart
    if (t == TagF32) {
      f32.shape = std::move(shape);
      f32.data.resize(n);
      into = reinterpret_cast<char*>(f32.data.data());
    } else {
      f64.shape = std::move(shape);
      f64.data.resize(n);
      into = reinterpret_cast<char*>(f64.data.data());
    }
    return true;
  });
  if (!read) return false;
  out = tag == TagF32 ? Value(std::move(f32)) : Value(std::move(f64));
  return true;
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

}  // namespace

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
namespace {
// Rows written as lists, whose list head was read.
bool rowListsAfter(CborSource& in, const Head& h, Rows& out) {
  out.clear();
  if (!reserveFor(in, h, out, 1)) return false;
  return eachItem(in, h, [&](const Head& e) {
    std::vector<double> r;
    if (!roomForOne(in, out) || !numbersAfter(in, e, r)) return false;
    out.push_back(std::move(r));
    return true;
  });
}
}  // namespace

bool dec(CborSource& in, DataMatrix& out) {
  out = DataMatrix();
  Head h;
  if (!in.head(h)) return false;
  if (h.major == Array) {  // rows written as lists: one table only when they are rectangular
    Rows rows;
    if (!rowListsAfter(in, h, rows)) return false;
    auto table = DataMatrix::fromRows(rows);
    if (!table) return false;
    out = std::move(*table);
    return true;
  }
  // A float64 array of the rows, read straight into the table's block and
  // turned into columns there: the table is never held twice.
  std::optional<DataMatrixBuilder> table;
  const bool read = typedArrayAfter(in, h, [&](quint64 tag, std::vector<std::int64_t>&& shape, std::size_t n, char*& into) {
    if (tag != TagF64 || shape.size() != 2) return false;
    const std::int64_t rows = shape[0], cols = shape[1];
    // Rows of no column would each take a row's memory for none of the file's bytes; import makes none.
    if (rows > 0 && cols == 0) return false;
    if (!in.budget().take(DataMatrixBuilder::turnBytes(std::int64_t(n)))) return false;
    table.emplace(cols);
    double* cells = table->appendRows(rows);
    if (!cells && n > 0) throw std::bad_alloc();
    into = reinterpret_cast<char*>(cells);
    return true;
  });
  if (!read) return false;
  // The models name the table's columns: a large table makes large records.
  in.budget().allowForTable(quint64(table->rows() * table->cols()) * sizeof(double));
  out = table->finish();
  return true;
}

bool dec(CborSource& in, SampleDraws& out) {
  Head h;
  if (!in.head(h) || h.major != Map || h.open() || h.arg != 3) return false;
  out = SampleDraws();
  bool groups = false, samples = false, rows = false;
  const bool read = eachItem(in, h, [&](const Head& kh) {
    QString key;
    if (!textAfter(in, kh, key)) return false;
    Head v;
    if (!in.head(v) || v.isBreak()) return false;
    if (key == QLatin1String(DrawsGroupRowsKey) && !groups) {
      groups = true;
      if (v.major != Array || !reserveFor(in, v, out.groupRows, 1)) return false;
      return eachItem(in, v, [&](const Head& g) {
        if (!isInteger(g) || integerOf(g) <= 0 || integerOf(g) > MaxDrawnGroupRows || !roomForOne(in, out.groupRows))
          return false;
        out.groupRows.push_back(integerOf(g));
        return true;
      });
    }
    if (key == QLatin1String(DrawsSamplesKey) && !samples) {
      samples = true;
      if (!isInteger(v) || integerOf(v) <= 0) return false;
      out.samples = integerOf(v);
      return true;
    }
    if (key == QLatin1String(DrawsRowsKey) && !rows) {
      rows = true;
      if (!groups || !samples) return false;
      const bool narrow = out.narrowPositions();
      std::vector<std::uint16_t> narrowRows;
      const bool read = typedArrayAfter(in, v, [&](quint64 t, std::vector<std::int64_t>&& shape, std::size_t n, char*& into) {
        if (t != (narrow ? TagU16 : TagI32) || shape.size() != 2 || shape[0] != out.samples ||
            shape[1] != out.sampleRows())
          return false;
        if (narrow) {
          narrowRows.resize(n);
          into = reinterpret_cast<char*>(narrowRows.data());
        } else {
          out.rows.resize(n);
          into = reinterpret_cast<char*>(out.rows.data());
        }
        return true;
      });
      if (read && narrow) out.rows.assign(narrowRows.begin(), narrowRows.end());
      return read;
    }
    return false;
  });
  return read && groups && samples && rows && out.consistent();
}

}  // namespace CborValueCodec
