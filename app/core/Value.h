#pragma once
// A nested value of the model specification and the stored run outputs:
// whole numbers, floating-point numbers, texts, lists, maps that keep their
// insertion order, and numeric arrays with an element type and a shape.
// It is a value type: copying a Value copies the whole tree.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class Value;

// A numeric array with its shape (row-major when used as nested rows).
template <typename T>
struct NumArray {
  std::vector<std::int64_t> shape;
  std::vector<T> data;
  bool operator==(const NumArray& o) const;
};

class Value {
 public:
  enum class Kind { Null, Int, Double, Text, List, Map, Float32Array, Float64Array };
  using List = std::vector<Value>;
  using Entry = std::pair<Value, Value>;
  using Map = std::vector<Entry>;
  using F32 = NumArray<float>;
  using F64 = NumArray<double>;

  Value() = default;
  Value(int v) : v_(std::int64_t(v)) {}
  Value(std::int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const char* s) : v_(QString::fromUtf8(s)) {}
  Value(const QString& s) : v_(s) {}
  Value(List l) : v_(std::move(l)) {}
  Value(F32 a) : v_(std::move(a)) {}
  Value(F64 a) : v_(std::move(a)) {}

  static Value list(std::initializer_list<Value> items = {}) { return Value(List(items)); }
  static Value map() { Value v; v.v_ = MapBox{}; return v; }
  static Value map(std::initializer_list<Entry> entries);
  static Value texts(const QStringList& l);
  static Value numbers(const std::vector<double>& l);
  static Value rows(const std::vector<std::vector<double>>& rows);

  Kind kind() const { return Kind(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isNumber() const { return isInt() || isDouble(); }
  bool isText() const { return kind() == Kind::Text; }
  bool isList() const { return kind() == Kind::List; }
  bool isMap() const { return kind() == Kind::Map; }
  bool isArray() const { return kind() == Kind::Float32Array || kind() == Kind::Float64Array; }

  // Numbers convert between the two numeric kinds; any other kind gives the fallback.
  std::int64_t toInt64(std::int64_t fallback = 0) const;
  int toInt(int fallback = 0) const { return int(toInt64(fallback)); }
  double toDouble(double fallback = 0.0) const;
  QString toText(const QString& fallback = QString()) const;
  QStringList toTexts() const;                  // a list of texts
  std::vector<double> toNumbers() const;        // a list of numbers
  std::vector<std::vector<double>> toRows() const;  // a list of lists of numbers

  const List& asList() const;
  List& asList();
  const Map& asMap() const;
  Map& asMap();
  const F32& asF32() const;
  const F64& asF64() const;

  // Lists: element count; maps: entry count; arrays: element count; others 0.
  std::size_t size() const;
  bool isEmpty() const { return size() == 0; }

  // A list is indexed by position (checked); a map by key, where the mutable
  // form appends a null entry for a new key so that order stays insertion order.
  Value& operator[](std::size_t i);
  const Value& operator[](std::size_t i) const;
  Value& operator[](int i);
  const Value& operator[](int i) const;
  Value& operator[](const char* key) { return item(Value(key)); }
  const Value& operator[](const char* key) const { return at(Value(key)); }
  Value& operator[](const QString& key) { return item(Value(key)); }
  const Value& operator[](const QString& key) const { return at(Value(key)); }
  Value& item(const Value& key);
  const Value& at(const Value& key) const;  // null when absent

  void append(Value v);
  void removeAt(std::size_t i);
  void clear();
  bool contains(const Value& key) const;
  void insert(const Value& key, Value v);  // replaces in place or appends
  bool remove(const Value& key);
  List keys() const;

  // Structural equality: kinds must match; NaN equals NaN.
  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

  QString debugText() const;

 private:
  // A map keeps its entries in insertion order; past a few entries a hash
  // index from key to position finds them, so that a map of a million
  // columns is built and read in linear time. Keys change only through
  // item, insert, remove and clear: the mutable asMap() is for values.
  struct MapBox {
    Map entries;
    std::unordered_multimap<std::size_t, std::size_t> index;  // key hash -> position
    bool operator==(const MapBox& o) const { return entries == o.entries; }
  };
  const Entry* find(const Value& key) const;
  Entry* find(const Value& key);
  std::variant<std::monostate, std::int64_t, double, QString, List, MapBox, F32, F64> v_;
};

using Rows = std::vector<std::vector<double>>;

template <typename T>
bool NumArray<T>::operator==(const NumArray& o) const {
  if (shape != o.shape || data.size() != o.data.size()) return false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const T a = data[i], b = o.data[i];
    if (!(a == b) && !(a != a && b != b)) return false;
  }
  return true;
}

// The slot of a list, or a null value when the list is shorter or no list.
const Value& slotOf(const Value& list, int slot);
