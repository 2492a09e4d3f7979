#pragma once
// The CBOR value codec: every type a store field holds, written straight into
// a stream and read back one item at a time from a CborSource. Numeric arrays
// are CBOR multi-dimensional arrays (tag 40) over little-endian typed arrays
// (tag 85 float32, tag 86 float64). It knows values, not the project file:
// the file's header and field order are the format's (ProjectFormat.h).

#include "CborSource.h"
#include "Control_DataBase.h"
#include "SampleDraws.h"

#include <QCborStreamWriter>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace CborValueCodec {

using Head = CborSource::Head;
enum Major { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

// ---------- encoding ----------
// Written straight into the stream: a map of a million keys costs one pass,
// where building QCborMap values would search the map for every key.
void put(QCborStreamWriter& w, const Value& v);
void put(QCborStreamWriter& w, int v);
void put(QCborStreamWriter& w, const QString& v);
void put(QCborStreamWriter& w, const QStringList& v);
void put(QCborStreamWriter& w, const std::vector<double>& v);
void put(QCborStreamWriter& w, const std::array<int, 2>& v);
void put(QCborStreamWriter& w, const std::vector<CellRef>& v);
void put(QCborStreamWriter& w, const DataMatrix& table);
// The draws: their group rows, sample count and the positions as one 32-bit array.
void put(QCborStreamWriter& w, const SampleDraws& d);
// A per-model map: each model key, then its value.
template <typename T>
void put(QCborStreamWriter& w, const KeyMap<T>& m) {
  w.startMap(quint64(m.size()));
  for (const auto& e : m) {
    w.append(qint64(e.first));
    put(w, e.second);
  }
  w.endMap();
}

// While on (on this thread), a typed array of 1 MiB or more (stored samples,
// run tables of many rows) is written as its shape and a fixed number of its
// elements, not by all of its bytes: what a state digest takes of it, so that
// the digest of a project of gigabytes costs a moment. What the user edits is
// never such an array, and a run that replaces one changes its report too.
void setFingerprintBulk(bool on);

// ---------- decoding ----------
// Straight from the file, one item at a time: nothing is held twice, and no
// length or count is believed before the bytes left in the payload could
// hold it. Each decoder reads one item, its head included, and returns false
// on a value of the wrong shape, and on one whose memory the payload's budget
// (CborSource::budget) cannot pay.
bool dec(CborSource& in, Value& out);
bool dec(CborSource& in, int& out);
bool dec(CborSource& in, QString& out);
bool dec(CborSource& in, QStringList& out);
bool dec(CborSource& in, std::vector<double>& out);
bool dec(CborSource& in, std::array<int, 2>& out);
bool dec(CborSource& in, std::vector<CellRef>& out);
// The data table: a float64 array of its rows, or rows written as lists that are rectangular.
bool dec(CborSource& in, DataMatrix& out);
// Groups and samples before the positions, each once; every position among
// its group's rows.
bool dec(CborSource& in, SampleDraws& out);

// No extent of a stored array may pass the size of the payload that holds
// it: a file cannot describe more rows than it has bytes, even empty ones.
// Set (on this thread) before a payload is decoded.
void setExtentLimit(std::int64_t bytes);

// A text string whose head was read.
bool textAfter(CborSource& in, const Head& h, QString& out);
// A whole number of 32 bits whose head was read.
bool intAfter(const Head& h, int& out);
// One well-formed item of any kind whose head was read, passed over.
bool skipAfter(CborSource& in, const Head& h, int depth);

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

// An entry of a map: its key and value in a vector that grows by doubling, and its index node.
inline constexpr quint64 MapEntryBytes = 2 * sizeof(Value::Entry) + 48;

// A per-model map; a key twice is damage.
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

}  // namespace CborValueCodec
