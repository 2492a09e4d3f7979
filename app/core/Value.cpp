/*
 * Builds, reads, compares and edits the nested value tree held in one variant. The to...
 * conversions answer a wrong kind with a fallback or an empty list, while the as... accessors and
 * the map calls throw std::logic_error. Map reads and writes meet in findIn, which uses the hash
 * index only when it covers every entry and otherwise scans. item appends new keys and keeps the
 * index in step, insert goes through item, and remove rebuilds the index.
 */
#include "Value.h"

#include <QHash>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {
// One shared null, so that at() can return a reference for a key the map does not hold.
const Value& nullValue() {
  static const Value v;
  return v;
}

[[noreturn]] void wrongKind(const char* what) {
  throw std::logic_error(std::string("Value: not a ") + what);
}

// Maps of fewer entries are searched in order.
constexpr std::size_t IndexFrom = 16;

// Equal keys hash alike: NaN equals NaN, 0.0 equals -0.0.
std::size_t keyHash(const Value& k) {
  switch (k.kind()) {
    case Value::Kind::Int: return std::hash<std::int64_t>()(k.toInt64());
    case Value::Kind::Double: {
      const double d = k.toDouble();
      // NaN never equals itself as a double, but operator== below treats two NaN as equal, so they
      // must all share one hash or a NaN key would be missed once the index is in use.
      return std::isnan(d) ? 0x7ff8 : std::hash<double>()(d == 0 ? 0.0 : d);
    }
    case Value::Kind::Text: return qHash(k.toText());
    // Null, lists, maps and arrays hash by kind alone. Such keys all collide and the equality test
    // in findIn tells them apart, so lookups stay right but take linear time.
    default: return std::size_t(k.kind());
  }
}

// Serves the const and the mutable find. An index whose size differs from the entry count is
// ignored and the entries are scanned in order. A hash match is only a candidate, since different
// keys can share a hash, so the key itself is compared as well.
template <typename Box>
auto findIn(Box& box, const Value& key) -> decltype(&box.entries[0]) {
  if (!box.entries.empty() && box.index.size() == box.entries.size()) {
    const auto range = box.index.equal_range(keyHash(key));
    for (auto it = range.first; it != range.second; ++it)
      if (box.entries[it->second].first == key) return &box.entries[it->second];
    return nullptr;
  }
  for (auto& e : box.entries)
    if (e.first == key) return &e;
  return nullptr;
}

template <typename Box>
void rebuildIndex(Box& box) {
  box.index.clear();
  // Leaving the index empty here makes the sizes differ, which sends findIn to the scan.
  if (box.entries.size() < IndexFrom) return;
  box.index.reserve(box.entries.size());
  for (std::size_t i = 0; i < box.entries.size(); ++i) box.index.emplace(keyHash(box.entries[i].first), i);
}
}  // namespace

const Value::Entry* Value::find(const Value& key) const {
  if (auto p = std::get_if<MapBox>(&v_)) return findIn(*p, key);
  wrongKind("map");
}
Value::Entry* Value::find(const Value& key) {
  if (auto p = std::get_if<MapBox>(&v_)) return findIn(*p, key);
  wrongKind("map");
}

// A key given twice keeps its first place and takes the later value, because insert replaces in
// place.
Value Value::map(std::initializer_list<Entry> entries) {
  Value v = map();
  for (const Entry& e : entries) v.insert(e.first, e.second);
  return v;
}

Value Value::texts(const QStringList& l) {
  List out;
  out.reserve(std::size_t(l.size()));
  for (const QString& s : l) out.emplace_back(s);
  return Value(std::move(out));
}

Value Value::numbers(const std::vector<double>& l) {
  List out;
  out.reserve(l.size());
  for (double d : l) out.emplace_back(d);
  return Value(std::move(out));
}

Value Value::rows(const std::vector<std::vector<double>>& rows) {
  List out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(numbers(r));
  return Value(std::move(out));
}

std::int64_t Value::toInt64(std::int64_t fallback) const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  if (auto p = std::get_if<double>(&v_)) {
    if (!std::isfinite(*p) || std::fabs(*p) > 9.2e18) return fallback;
    return std::int64_t(*p);
  }
  return fallback;
}

// Whole numbers beyond 2^53 may be rounded to the nearest double.
double Value::toDouble(double fallback) const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return double(*p);
  return fallback;
}

QString Value::toText(const QString& fallback) const {
  if (auto p = std::get_if<QString>(&v_)) return *p;
  return fallback;
}

// An element that is no text becomes an empty one, so positions in the result match those of the
// list.
QStringList Value::toTexts() const {
  QStringList out;
  if (auto p = std::get_if<List>(&v_))
    for (const Value& e : *p) out << e.toText();
  return out;
}

// An element that is no number becomes 0.0 and keeps its place.
std::vector<double> Value::toNumbers() const {
  std::vector<double> out;
  if (auto p = std::get_if<List>(&v_)) {
    out.reserve(p->size());
    for (const Value& e : *p) out.push_back(e.toDouble());
  }
  return out;
}

Rows Value::toRows() const {
  Rows out;
  if (auto p = std::get_if<List>(&v_)) {
    out.reserve(p->size());
    for (const Value& e : *p) out.push_back(e.toNumbers());
  }
  return out;
}

const Value::List& Value::asList() const {
  if (auto p = std::get_if<List>(&v_)) return *p;
  wrongKind("list");
}
Value::List& Value::asList() {
  if (auto p = std::get_if<List>(&v_)) return *p;
  wrongKind("list");
}
const Value::Map& Value::asMap() const {
  if (auto p = std::get_if<MapBox>(&v_)) return p->entries;
  wrongKind("map");
}
Value::Map& Value::asMap() {
  if (auto p = std::get_if<MapBox>(&v_)) return p->entries;
  wrongKind("map");
}
const Value::F32& Value::asF32() const {
  if (auto p = std::get_if<F32>(&v_)) return *p;
  wrongKind("float32 array");
}
const Value::F64& Value::asF64() const {
  if (auto p = std::get_if<F64>(&v_)) return *p;
  wrongKind("float64 array");
}

// A text counts as 0 here, so isEmpty() is true even for a text with characters in it.
std::size_t Value::size() const {
  switch (kind()) {
    case Kind::List: return asList().size();
    case Kind::Map: return asMap().size();
    case Kind::Float32Array: return asF32().data.size();
    case Kind::Float64Array: return asF64().data.size();
    default: return 0;
  }
}

Value& Value::operator[](std::size_t i) {
  List& l = asList();
  if (i >= l.size()) throw std::out_of_range("Value: list index out of range");
  return l[i];
}
const Value& Value::operator[](std::size_t i) const {
  const List& l = asList();
  if (i >= l.size()) throw std::out_of_range("Value: list index out of range");
  return l[i];
}
// On a map the number is a key, not a position: v[3] finds the entry whose key is the Int 3 and
// appends a null one when there is none. The const form adds nothing.
Value& Value::operator[](int i) {
  if (isMap()) return item(Value(i));
  if (i < 0) throw std::out_of_range("Value: negative list index");
  return (*this)[std::size_t(i)];
}
const Value& Value::operator[](int i) const {
  if (isMap()) return at(Value(i));
  if (i < 0) throw std::out_of_range("Value: negative list index");
  return (*this)[std::size_t(i)];
}

// The reference returned points into the entry vector, so a later append or removal can invalidate
// it.
Value& Value::item(const Value& key) {
  MapBox* box = std::get_if<MapBox>(&v_);
  if (!box) wrongKind("map");
  // Brings an index that fell out of step with a large map back into line before the search relies
  // on it.
  if (box->index.size() != box->entries.size() && box->entries.size() >= IndexFrom) rebuildIndex(*box);
  if (Entry* e = findIn(*box, key)) return e->second;
  box->entries.emplace_back(key, Value());
  if (box->entries.size() >= IndexFrom) {
    // With 15 entries there is no index. The 16th finds 0 + 1 against 16 and builds it whole; the
    // 17th finds 16 + 1 equal to 17 and adds just its own position.
    if (box->index.size() + 1 == box->entries.size()) box->index.emplace(keyHash(key), box->entries.size() - 1);
    else rebuildIndex(*box);
  }
  return box->entries.back().second;
}

const Value& Value::at(const Value& key) const {
  const Entry* e = find(key);
  return e ? e->second : nullValue();
}

void Value::append(Value v) { asList().push_back(std::move(v)); }

void Value::removeAt(std::size_t i) {
  List& l = asList();
  if (i >= l.size()) throw std::out_of_range("Value: list index out of range");
  l.erase(l.begin() + std::ptrdiff_t(i));
}

void Value::clear() {
  if (auto p = std::get_if<MapBox>(&v_)) {
    p->entries.clear();
    p->index.clear();
  } else {
    asList().clear();
  }
}

bool Value::contains(const Value& key) const { return find(key) != nullptr; }

void Value::insert(const Value& key, Value v) { item(key) = std::move(v); }

// Returns false for an absent key. Each removal costs linear time, and going from 16 entries to 15
// leaves the index empty, so lookups scan again.
bool Value::remove(const Value& key) {
  MapBox* box = std::get_if<MapBox>(&v_);
  if (!box) wrongKind("map");
  Entry* e = findIn(*box, key);
  if (!e) return false;
  box->entries.erase(box->entries.begin() + (e - box->entries.data()));
  // Positions behind it moved: the index is rebuilt.
  rebuildIndex(*box);
  return true;
}

Value::List Value::keys() const {
  List out;
  for (const Entry& e : asMap()) out.push_back(e.first);
  return out;
}

// Int 1 and Double 1.0 differ because their kinds do, also as map keys. Doubles are compared by
// hand for the sake of NaN; lists and maps come back here for each element. Maps compare entry by
// entry in order, so the same pairs inserted in another order are unequal.
bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  if (isDouble()) {
    const double a = std::get<double>(v_), b = std::get<double>(o.v_);
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  return v_ == o.v_;
}

QString Value::debugText() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Int: return QString::number(std::get<std::int64_t>(v_));
    // Seventeen significant digits are enough to tell any two doubles apart.
    case Kind::Double: return QString::number(std::get<double>(v_), 'g', 17);
    case Kind::Text: return '"' + std::get<QString>(v_) + '"';
    case Kind::List: {
      QStringList parts;
      for (const Value& e : asList()) parts << e.debugText();
      return '[' + parts.join(", ") + ']';
    }
    case Kind::Map: {
      QStringList parts;
      for (const Entry& e : asMap()) parts << e.first.debugText() + ": " + e.second.debugText();
      return '{' + parts.join(", ") + '}';
    }
    case Kind::Float32Array: return QString("float32[%1]").arg(asF32().data.size());
    case Kind::Float64Array: return QString("float64[%1]").arg(asF64().data.size());
  }
  return {};
}

// The result refers either into the list or to a static null, so it must not outlive the list.
const Value& slotOf(const Value& list, int slot) {
  static const Value none;
  if (!list.isList() || slot < 0 || std::size_t(slot) >= list.size()) return none;
  return list[std::size_t(slot)];
}
