#pragma once
// Project files made to take a reader's memory: one field whose many small
// items (a byte or two each) would each become a value many times their
// size, under a valid header and checksum, so that only the reader's bound
// stands between such a file and the machine's memory.

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace crafted {

struct Kind {
  std::string name;
  const char* field;  // the store field that holds the items
  char listHead;      // 0x80 a list, 0xa0 a map (of integer keys), 0 the rows of no column
  QByteArray item;    // one item, repeated
  bool open = false;  // an open-length list, ended by a break
};

inline const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"small integers in a value", "control_status_data", '\x80', QByteArray(1, '\x01')},
      {"small integers in an open list", "control_status_data", '\x80', QByteArray(1, '\x01'), true},
      {"small integers as numbers", "control_run_output_var", '\x80', QByteArray(1, '\x01')},
      {"empty strings in a value", "control_status_data", '\x80', QByteArray(1, '\x60')},
      {"empty strings as report lines", "control_mdl_all_result", '\x80', QByteArray(1, '\x60')},
      {"empty maps in a value", "control_status_data", '\x80', QByteArray(1, '\xa0')},
      {"empty lists as ragged rows", "control_raw_data", '\x80', QByteArray(1, '\x80')},
      {"a map of many keys", "control_dict_add", '\xa0', QByteArray(1, '\x00')},
      {"a model per key", "control_name", '\xa0', QByteArray(1, '\x60')},
      {"rows of no column", "control_raw_data", 0, {}},
  };
  return all;
}

// The head of a CBOR item of major type `major` (0..7 in its top bits) and argument `n`.
inline QByteArray head(unsigned char major, std::uint64_t n) {
  char word[8];
  if (n < 24) return QByteArray(1, char(major | n));
  if (n <= 0xffffffffu) {
    qToBigEndian(quint32(n), word);
    return QByteArray(1, char(major | 26)) + QByteArray(word, 4);
  }
  qToBigEndian(quint64(n), word);
  return QByteArray(1, char(major | 27)) + QByteArray(word, 8);
}

inline QByteArray text(const char* s) { return head(0x60, std::strlen(s)) + QByteArray(s); }

// A whole file of the payload under a header of the format, checksum and all.
inline QByteArray image(const QByteArray& payload, quint32 format) {
  QByteArray out("VELMORA-PROJECT\n", 16);
  char word[8];
  qToBigEndian(format, word);
  out.append(word, 4);
  qToBigEndian(quint64(payload.size()), word);
  out.append(word, 8);
  out.append(QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
  return out + payload;
}

// A whole file of about `bytes`, checksum and all.
inline QByteArray file(const Kind& k, std::int64_t bytes) {
  QByteArray payload = QByteArray(1, '\xa1') + text(k.field);
  if (k.listHead == 0) {
    // A table of as many rows as the payload has bytes and no column, the bytes made up by a field no reader knows.
    payload = QByteArray(1, '\xa2') + text(k.field) + QByteArray::fromHex("d82882") + head(0x80, 2) +
              head(0, std::uint64_t(bytes - 200)) + head(0, 0) + QByteArray::fromHex("d856") + head(0x40, 0) +
              text("padding") + head(0x40, std::uint64_t(bytes - 200));
    payload.append(QByteArray(int(bytes - 200), '\0'));
  } else {
    const std::int64_t count = (bytes - 64) / (k.item.size() + (k.listHead == '\xa0' ? 5 : 0));
    QByteArray items;
    if (k.listHead == '\xa0') {
      items.reserve(int(bytes));
      for (std::int64_t i = 0; i < count; ++i) items += head(0, std::uint64_t(i)) + k.item;
    } else {
      items = QByteArray(int(count), k.item[0]);
    }
    payload += k.open ? QByteArray(1, char(k.listHead | 31)) + items + QByteArray(1, '\xff')
                      : head((unsigned char)k.listHead, std::uint64_t(count)) + items;
  }
  return image(payload, 1);
}

}  // namespace crafted

#include "Value.h"

#include <cmath>
#include <limits>
#include <random>

namespace crafted {

// The same file under another format number: the checksum covers only the
// payload, so the file stays sound in every other way.
inline QByteArray reformatted(QByteArray file, quint32 format) {
  char word[4];
  qToBigEndian(format, word);
  file.replace(16, 4, QByteArray(word, 4));
  return file;
}

// A stored-sample rule of the smaller form as the writer makes it: the place
// it is rebuilt from, whether it multiplies, one factor per source column.
inline Value rule(const Value& from, const Value& multiply, const Value& by) {
  return Value::map({{"rebuilt_from", from}, {"multiply", multiply}, {"by", by}});
}

inline Value factors(std::int64_t columns, double each) {
  Value::F64 by;
  by.shape = {columns};
  by.data.assign(std::size_t(columns), each);
  return Value(std::move(by));
}

// One column's factor replaced: a rule whose every other factor is sound.
inline Value factorsWith(std::int64_t columns, double each, std::int64_t column, double odd) {
  Value::F64 by = factors(columns, each).asF64();
  by.data[std::size_t(column)] = odd;
  return Value(std::move(by));
}

struct RuleCase {
  std::string name;
  int place;   // where the rule stands in the etc list
  Value rule;
};

// Rules a damaged (or hostile) format-2 file may hold at a stored-sample
// place: each wrong in one way, every other part sound. `first` is the
// type's first sample place; the rule stands at first + 2 (out-of-bag rows,
// rebuilt from first + 6) unless the case moves it; `columns` the source's
// columns times samples, `factor` a factor the writer could have found.
inline std::vector<RuleCase> brokenRules(int first, std::int64_t columns, double factor) {
  const int place = first + 2, source = first + 6;
  const Value sound = factors(columns, factor);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<RuleCase> all = {
      {"without its factors", place, Value::map({{"rebuilt_from", source}, {"multiply", 0}})},
      {"without its multiply key", place, Value::map({{"rebuilt_from", source}, {"by", sound}})},
      {"without its source", place, Value::map({{"multiply", 0}, {"by", sound}})},
      {"with a fourth key", place,
       Value::map({{"rebuilt_from", source}, {"multiply", 0}, {"by", sound}, {"and", 1}})},
      {"three keys, one of another name", place,
       Value::map({{"rebuilt_from", source}, {"multiply", 0}, {"bz", sound}})},
      {"an empty map", place, Value::map()},
      {"rebuilt from the other pair's z-scores", place, rule(first + 5, 0, sound)},
      {"rebuilt from itself", place, rule(place, 0, sound)},
      {"rebuilt from a table", place, rule(first - 1, 0, sound)},
      {"at the fit series", 6, rule(first + 5, 0, sound)},
      {"at the drawn rows as in the data", first + 1, rule(first + 5, 0, sound)},
      {"past the list", place, rule(1000, 0, sound)},
      {"a multiply of 7", place, rule(source, 7, sound)},
      {"a source that is text", place, rule("x", 0, sound)},
      {"factors that are a number", place, rule(source, 0, 1)},
      {"a factor short", place, rule(source, 0, factors(columns - 1, factor))},
      {"a factor too many", place, rule(source, 0, factors(columns + 1, factor))},
  };
  const struct {
    const char* name;
    double value;
  } odd[] = {{"a factor of 0", 0.0},
             {"a factor of -0", -0.0},
             {"a NaN factor", std::numeric_limits<double>::quiet_NaN()},
             {"an infinite factor", inf},
             {"a factor of -inf", -inf},
             {"a negative factor", -factor},
             {"the smallest subnormal factor", 5e-324},
             {"a factor of 1e308", 1e308}};
  for (const auto& o : odd)
    for (int multiply : {0, 1})
      all.push_back({std::string(o.name) + (multiply ? ", multiplied" : ", divided"), place,
                     rule(source, multiply, factorsWith(columns, factor, columns / 2, o.value))});
  return all;
}

// A fuzzer's mutation of a well-formed rule that keeps it a well-formed map
// of a few keys (what a byte-level fuzzer that respects the CBOR finds):
// a key dropped, renamed or added, the source or multiply changed, a factor
// changed to an extreme, the factors cut or grown. `places` is the length of
// the etc list the rule stands in.
inline Value mutatedRule(const Value& sound, std::size_t places, std::mt19937& random) {
  static const char* const keys[] = {"rebuilt_from", "multiply", "by"};
  static const double extremes[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -1.0, 5e-324, 1e308, 0.25, 1e4, 1.0};
  Value out = sound;
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int steps = 1 + pick(3); steps > 0; --steps) {
    switch (pick(7)) {
      case 0: out.remove(Value(keys[pick(3)])); break;
      case 1: {
        const char* key = keys[pick(3)];
        if (!out.contains(Value(key))) break;
        Value v = out.at(Value(key));
        out.remove(Value(key));
        out.insert(Value(QString(key) + "x"), std::move(v));
        break;
      }
      case 2: out.insert(Value(keys[pick(3)]), Value(pick(int(places) + 4) - 2)); break;
      case 3: out.insert(Value("multiply"), Value(pick(4) - 1)); break;
      case 4:
      case 5: {
        if (!out.contains(Value("by")) || out.at(Value("by")).kind() != Value::Kind::Float64Array) break;
        Value::F64 by = out.at(Value("by")).asF64();
        if (by.data.empty()) break;
        by.data[std::size_t(pick(int(by.data.size())))] = extremes[pick(10)];
        out.insert(Value("by"), Value(std::move(by)));
        break;
      }
      case 6: {
        if (!out.contains(Value("by")) || out.at(Value("by")).kind() != Value::Kind::Float64Array) break;
        Value::F64 by = out.at(Value("by")).asF64();
        by.data.resize(std::size_t(std::max(0, int(by.data.size()) + pick(5) - 2)));
        by.shape = {std::int64_t(by.data.size())};
        out.insert(Value("by"), Value(std::move(by)));
        break;
      }
    }
  }
  return out;
}

}  // namespace crafted
