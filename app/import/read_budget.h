#pragma once
// The memory a reader of an outside file may spend on what it makes of it.
// A few bytes of a file can stand for much more memory (an empty string, a
// small integer, an empty map each become a value many times their size), so
// every item is counted as it is made, before its memory is taken, and a
// file whose items pass the bound is refused (a project file as damaged, a
// data file as too large) as soon as they do, never by the system's
// out-of-memory end.

#include <QtGlobal>

#include <algorithm>
#include <cstddef>

namespace data_import {

class ReadBudget {
 public:
  explicit ReadBudget(quint64 bound) : bound_(bound) {}

  // Counts `bytes` more; false, and for good, once the total passes the bound.
  bool take(quint64 bytes) {
    taken_ = exceeded() || bytes > bound_ - taken_ ? bound_ + 1 : taken_ + bytes;
    return !exceeded();
  }
  // Raises the bound by what a table just read lets the rest of the file use.
  void allowForTable(quint64 tableBytes) {
    if (!exceeded()) bound_ += std::min<quint64>(tableBytes, quint64(1) << 48) * kSmallItemBytesPerTableByte;
  }
  quint64 taken() const { return taken_; }
  bool exceeded() const { return taken_ > bound_; }

  // The bound of a file of `fileBytes` before it shows a table: its own bytes
  // (a stored array is its bytes) and this much besides, for the values its
  // small items become. A project the program writes without a data table
  // stays far below it.
  static constexpr quint64 kSlackBytes = quint64(64) << 20;
  // What each byte of a data table lets the small items use besides: the
  // per-model records name every column of the table (a few hundred bytes
  // each, in every model), and a column takes 8 bytes a row.
  static constexpr quint64 kSmallItemBytesPerTableByte = 256;

 private:
  quint64 bound_;
  quint64 taken_ = 0;
};

constexpr quint64 readBoundFor(quint64 fileBytes) { return fileBytes + ReadBudget::kSlackBytes; }

}  // namespace data_import
