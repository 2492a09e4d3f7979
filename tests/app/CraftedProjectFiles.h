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
  QByteArray out("VELMORA-PROJECT\n", 16);
  char word[8];
  qToBigEndian(quint32(1), word);
  out.append(word, 4);
  qToBigEndian(quint64(payload.size()), word);
  out.append(word, 8);
  out.append(QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
  return out + payload;
}

}  // namespace crafted
