#pragma once
// A CBOR payload as it comes off a device: read in pieces of a fixed size,
// hashed as it passes, and taken apart one item head at a time. Nothing of
// it is ever whole in memory, so its size is bounded by the device alone.

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>

#include "read_budget.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CborSource {
 public:
  // The payload is the next `length` bytes of `device`.
  CborSource(QIODevice* device, quint64 length);

  struct Head {
    int major = 0;     // 0..7
    int minor = 0;     // the additional information; 31 for an open length or, of major 7, the break
    quint64 arg = 0;   // the count, length, value or tag; of major 7 the bits of the float or the simple value
    bool open() const { return minor == 31; }
    bool isBreak() const { return major == 7 && minor == 31; }
  };
  // False at the payload's end, on a read error or on a head no encoder writes.
  bool head(Head& h);
  // Exactly `n` bytes of the payload into `to`; false past its end or on a read error.
  bool bytes(char* to, quint64 n);
  bool skip(quint64 n);

  quint64 left() const { return length_ - consumed_; }
  // Reads what is left of the payload into the hash; false when the device gives less.
  bool drain();
  // The SHA-256 of the payload; meaningful once left() is 0 or drain() succeeded.
  QByteArray hash() { return hash_.result(); }
  // The memory the values read from the payload take, bounded by its length (read_budget.h).
  data_import::ReadBudget& budget() { return budget_; }
  // Counts the bytes read off the device into `progress` as they come, for
  // another thread to show.
  void countInto(std::atomic<quint64>* progress) { progress_ = progress; }

 private:
  bool fill();
  bool fetch(char* to, quint64 n);  // from the device, hashed

  QIODevice* device_;
  quint64 length_;
  quint64 consumed_ = 0;  // taken by the parser
  quint64 fetched_ = 0;   // read from the device
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  QCryptographicHash hash_{QCryptographicHash::Sha256};
  data_import::ReadBudget budget_;
  std::atomic<quint64>* progress_ = nullptr;
};
